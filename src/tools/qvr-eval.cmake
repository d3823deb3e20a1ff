# qvr-eval sits over the C library alone, linked as the static archive so that the
# tool is one file wherever it is installed; the data library gives it the CSV reader.
qvr_tool(qvr-eval src/tools/qvr-eval.cpp src/tools/baseline_note.cpp)
target_link_libraries(qvr-eval PRIVATE qvr_api_static qvr_data)
