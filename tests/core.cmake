# Tests of the numeric core: containers, neurons, network, training loop, file,
# and how numbers are written.
add_executable(core_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/format_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/array_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/neu_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/net_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/netfile_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_replace_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/word_reader_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/decimal_float_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/value_text_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/memory_budget_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/work_meter_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tile_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tiny_tally_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/transpose_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/neuron_lanes_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/vector_kernels_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/train_options_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/adam_lanes_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/workers_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/side_by_side_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/evaluation_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ensemble_test.cpp)
target_link_libraries(core_tests PRIVATE qvr_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(core_tests)

# The same training run built at -O0 and at -O3 -march=native must write the same
# network file, byte for byte: float arithmetic is part of the contract.
if(QVR_LEVEL_TESTS)
  foreach(level o0 o3)
    add_executable(train_dump_${level} ${CMAKE_CURRENT_SOURCE_DIR}/train_dump.cpp)
    target_link_libraries(train_dump_${level} PRIVATE qvr_core_${level})
    add_test(NAME train_dump_${level}
      COMMAND train_dump_${level} ${CMAKE_CURRENT_BINARY_DIR}/trained_${level}.txt)
    set_tests_properties(train_dump_${level} PROPERTIES FIXTURES_SETUP trained_${level})
  endforeach()
  target_compile_options(train_dump_o0 PRIVATE -O0)
  target_compile_options(train_dump_o3 PRIVATE -O3 -march=native)
  add_test(NAME optimisation_levels_train_alike
    COMMAND ${CMAKE_COMMAND} -E compare_files
      ${CMAKE_CURRENT_BINARY_DIR}/trained_o0.txt ${CMAKE_CURRENT_BINARY_DIR}/trained_o3.txt)
  set_tests_properties(optimisation_levels_train_alike PROPERTIES FIXTURES_REQUIRED "trained_o0;trained_o3")
endif()

# Every float through the block exponential, against the C library; threads keep it
# to seconds, so it runs on its own beside the other tests, in the full tier only.
add_executable(exp_block_tests ${CMAKE_CURRENT_SOURCE_DIR}/exp_block_test.cpp)
target_link_libraries(exp_block_tests PRIVATE qvr_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(exp_block_tests PROPERTIES TIMEOUT 900 LABELS full)

# No fused multiply-add in the core of any build: one would round once where the
# neuron step rounds twice. The control is compiled with contraction allowed and must
# show one, so that the check is known to see them.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(OBJDUMP NAMES objdump REQUIRED)
add_library(fused_control STATIC ${CMAKE_CURRENT_SOURCE_DIR}/exactness/fused_control.cpp)
target_compile_options(fused_control PRIVATE -O2 -ffp-contract=fast)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  target_compile_options(fused_control PRIVATE -mfma)
endif()
set(qvr_core_builds $<TARGET_FILE:qvr_core>)
if(QVR_LEVEL_TESTS)
  list(APPEND qvr_core_builds $<TARGET_FILE:qvr_core_o0> $<TARGET_FILE:qvr_core_o3>)
endif()
add_test(NAME core_has_no_fused_multiply_add
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/exactness/no_fused_multiply_add.py ${OBJDUMP}
    $<TARGET_FILE:fused_control> ${qvr_core_builds})
