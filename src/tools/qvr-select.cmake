qvr_tool(qvr-select src/tools/qvr-select.cpp src/tools/candidates.cpp src/tools/folds.cpp src/tools/selection_budget.cpp
  src/api/held_out_score.cpp src/api/held_out_training.cpp src/tools/training_files.cpp
  src/tools/train_option_names.cpp src/tools/output_paths.cpp)
# The encoding beside the network tells a regression (qvr_data).
target_link_libraries(qvr-select PRIVATE qvr_data)
# The named training options are the library's constants (include/qvr.h).
target_include_directories(qvr-select PRIVATE ${PROJECT_SOURCE_DIR}/include)
