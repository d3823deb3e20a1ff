# qvr-export: a network as a C header or as an ONNX model, with the encoding of the
# import (qvr_data) where it lies beside the network. The model is built with
# the ONNX project's own library (Debian's libonnx-dev) and its protobuf runtime.
find_package(ONNX REQUIRED)
find_package(Protobuf REQUIRED)
qvr_tool(qvr-export
  ${CMAKE_CURRENT_LIST_DIR}/export/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/layers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_calendar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/c_classify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/features.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/onnx_graph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/onnx_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export/onnx_raw_inputs.cpp)
target_link_libraries(qvr-export PRIVATE qvr_data onnx onnx_proto protobuf::libprotobuf)
