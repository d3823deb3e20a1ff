qvr_tool(qvr-eval src/tools/qvr-eval.cpp src/tools/baseline_note.cpp)
target_link_libraries(qvr-eval PRIVATE qvr_data)
