# What every tool beside the program must do alike: --help, --version, exit 2 on a
# wrong argument, and a manual page that groff renders cleanly and that agrees with
# --help and --version.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
get_property(qvr_tools GLOBAL PROPERTY QVR_TOOLS)
foreach(tool ${qvr_tools})
  add_test(NAME tool_basics_${tool}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/docs/tool_basics.py
      $<TARGET_FILE:${tool}> ${PROJECT_SOURCE_DIR}/doc/${tool}.1)
endforeach()
# The plot tool is a script, not a target, and is checked alike.
add_test(NAME tool_basics_qvr-plot
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/docs/tool_basics.py
    ${PROJECT_SOURCE_DIR}/tools/qvr-plot ${PROJECT_SOURCE_DIR}/doc/qvr-plot.1)

# qvr-train against the shell and the independent model; qvr-eval against the model's
# forward pass.
add_test(NAME qvr_train_against_shell_and_model
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/train_tool.py
    $<TARGET_FILE:qvr-train> $<TARGET_FILE:qvr>)
add_test(NAME qvr_eval_against_model
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/eval_tool.py $<TARGET_FILE:qvr-eval>)
# A numeric target through import, training and evaluation, against hand-worked values.
add_test(NAME regression_road
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/regression_road.py
    $<TARGET_FILE:qvr-import> $<TARGET_FILE:qvr-train> $<TARGET_FILE:qvr-eval>)

# qvr-train keeps its result (outputs checked before training, a failing log, a
# divergence, --encoding), early stopping's best, and the line on a network no better
# than the baseline in qvr-train and qvr-eval.
add_test(NAME kept_results
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/kept_results.py
    $<TARGET_FILE:qvr-train> $<TARGET_FILE:qvr-eval>)

# The time-to-accuracy benchmark's quick mode on iris, so that `make bench` still reads
# the command qvr-import prints and what qvr-train and qvr-eval print. Debian's
# scikit-learn is the system Python's.
find_program(QVR_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QVR_SYSTEM_PYTHON)
  set(QVR_SYSTEM_PYTHON ${Python3_EXECUTABLE})
endif()
add_test(NAME train_bench_quick
  COMMAND ${QVR_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/bench/train_bench.py $<TARGET_FILE_DIR:qvr-train>
    --quick --sets iris --trainers qvr,sklearn)
set_tests_properties(train_bench_quick PROPERTIES LABELS full)

# The peer benchmark's quick mode on two of R's own data sets: the files that Rscript
# writes, the command qvr-import prints, qvr-eval's score and the peers' columns; on one core,
# as thread pools that spin on a machine busy with the other tests can take minutes.
add_test(NAME peer_bench_quick
  COMMAND ${QVR_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/bench/peer_bench.py $<TARGET_FILE_DIR:qvr-train> --quick --one-core)
set_tests_properties(peer_bench_quick PROPERTIES LABELS full)

# Every program with its writes refused: standard output a pipe whose reader has
# gone, and files beyond the file-size limit; a message and the old file, no signal.
add_test(NAME refused_writes
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/refused_writes.py $<TARGET_FILE_DIR:qvr>
    ${PROJECT_SOURCE_DIR})

# Saves into descriptors (a file after >>, a pipe, a FIFO) and inputs refused before
# they cost without end (an encoding without line breaks, a network file declaring
# more than it holds), under limits of time and memory.
set(descriptor_limit_option)
if(QVR_SANITIZE)
  set(descriptor_limit_option --no-address-limit)
endif()
add_test(NAME descriptors_and_bounds
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/descriptors_and_bounds.py ${descriptor_limit_option}
    $<TARGET_FILE_DIR:qvr>)

# qvr-select against qvr-train: the candidates' scores, the folds, the chosen file, the
# same on 1 thread and on 4, the seeded draw and the refusals.
add_test(NAME qvr_select_against_train
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/select_tool.py
    $<TARGET_FILE:qvr-import> $<TARGET_FILE:qvr-train> $<TARGET_FILE:qvr-select>
    ${PROJECT_SOURCE_DIR}/examples/data/iris.csv)
