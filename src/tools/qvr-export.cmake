# qvr-export: a network as a C header or as an ONNX model, with the encoding of the
# import (qvr_data) where it lies beside the network. The model is built with
# the ONNX project's own library (Debian's libonnx-dev) and its protobuf runtime;
# where they are not found (or QVR_ONNX is off) the tool is built without it and
# refuses --onnx. QVR_ONNX_EXPORT tells the tests which was built.
set(QVR_ONNX_EXPORT OFF)
if(QVR_ONNX)
  find_package(ONNX QUIET)
  find_package(Protobuf QUIET)
  if(TARGET onnx AND TARGET protobuf::libprotobuf)
    set(QVR_ONNX_EXPORT ON)
  else()
    message(WARNING "qvr-export is built without its ONNX export: the ONNX library was not found "
      "(install libonnx-dev and libprotobuf-dev: tools/install-deps test)")
  endif()
endif()
qvr_tool(qvr-export
  ${CMAKE_CURRENT_LIST_DIR}/export/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/layers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_calendar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_classify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/features.cpp)
target_link_libraries(qvr-export PRIVATE qvr_data)
if(QVR_ONNX_EXPORT)
  target_sources(qvr-export PRIVATE ${CMAKE_CURRENT_LIST_DIR}/export/onnx_graph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export/onnx_model.cpp ${CMAKE_CURRENT_LIST_DIR}/export/onnx_raw_inputs.cpp)
  target_link_libraries(qvr-export PRIVATE onnx onnx_proto protobuf::libprotobuf)
else()
  target_sources(qvr-export PRIVATE ${CMAKE_CURRENT_LIST_DIR}/export/onnx_missing.cpp)
endif()
