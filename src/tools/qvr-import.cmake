qvr_tool(qvr-import ${CMAKE_CURRENT_LIST_DIR}/qvr-import.cpp)
target_link_libraries(qvr-import PRIVATE qvr_data)
