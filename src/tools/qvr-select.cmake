qvr_tool(qvr-select src/tools/qvr-select.cpp src/tools/candidates.cpp src/tools/folds.cpp src/tools/selection_budget.cpp
  src/tools/held_out_score.cpp src/tools/held_out_training.cpp src/tools/training_files.cpp
  src/tools/train_option_names.cpp src/tools/output_paths.cpp)
# The encoding beside the network tells a regression (qvr_data).
target_link_libraries(qvr-select PRIVATE qvr_data)
