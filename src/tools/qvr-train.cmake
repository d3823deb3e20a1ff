# qvr-train trains through the C library alone (qvr.h), linked from its static
# archive, so that the program stays one file that needs no library installed beside it.
qvr_tool(qvr-train src/tools/qvr-train.cpp src/tools/train_option_names.cpp src/tools/output_paths.cpp
  src/tools/baseline_note.cpp)
target_link_libraries(qvr-train PRIVATE qvr_api_static qvr_data)
