qvr_tool(qvr-train src/tools/qvr-train.cpp src/api/held_out_score.cpp src/api/held_out_training.cpp
  src/tools/training_files.cpp src/tools/train_option_names.cpp src/tools/output_paths.cpp
  src/tools/baseline_note.cpp)
# The encoding beside the network tells a regression (qvr_data).
target_link_libraries(qvr-train PRIVATE qvr_data)
