qvr_tool(qvr-eval src/tools/qvr-eval.cpp)
