qvr_tool(qvr-train src/tools/qvr-train.cpp)
