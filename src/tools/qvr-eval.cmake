qvr_tool(qvr-eval src/tools/qvr-eval.cpp)
target_link_libraries(qvr-eval PRIVATE qvr_data)
