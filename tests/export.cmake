# Tests of qvr-export: the C header bit for bit against the library's run on a table
# of networks in every compiler mode, its forms for one and several files and the
# builds it refuses, the ONNX model through the ONNX checker and a real runtime, and
# bad input and hostile network files.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(export_tests ${CMAKE_CURRENT_SOURCE_DIR}/export)

add_executable(export_reference_run ${export_tests}/reference_run.cpp)
target_link_libraries(export_reference_run PRIVATE qvr_data)

add_test(NAME export_c_bit_for_bit
  COMMAND Python3::Interpreter ${export_tests}/c_bits.py $<TARGET_FILE:qvr-export>
    $<TARGET_FILE:export_reference_run> $<TARGET_FILE:qvr> ${PROJECT_SOURCE_DIR}/examples ${export_tests}/driver.c)
set_tests_properties(export_c_bit_for_bit PROPERTIES TIMEOUT 600)

# The ONNX checker of Debian's python3-onnx, which only the system's Python sees.
find_program(QVR_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QVR_SYSTEM_PYTHON)
  set(QVR_SYSTEM_PYTHON ${Python3_EXECUTABLE})
endif()
add_test(NAME export_onnx_runtime
  COMMAND ${QVR_SYSTEM_PYTHON} ${export_tests}/onnx_runtime.py $<TARGET_FILE:qvr-export> $<TARGET_FILE:qvr>
    ${PROJECT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}/tools/install-onnxruntime
    ${CMAKE_BINARY_DIR}/onnxruntime ${export_tests}/onnx_run.js $<TARGET_FILE:qvr-eval>)
# It installs the runtime with npm at its first run: the full tier only.
set_tests_properties(export_onnx_runtime PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77 LABELS full)

add_test(NAME export_bad_input
  COMMAND Python3::Interpreter ${export_tests}/bad_input.py $<TARGET_FILE:qvr-export>
    ${PROJECT_SOURCE_DIR}/fuzz/corpus/net_file ${PROJECT_SOURCE_DIR}/fuzz/regressions/net_file)
set_tests_properties(export_bad_input PROPERTIES TIMEOUT 600)

add_test(NAME export_classify
  COMMAND ${QVR_SYSTEM_PYTHON} ${export_tests}/classify.py $<TARGET_FILE:qvr-export>
    $<TARGET_FILE:export_reference_run> ${export_tests}/driver.c $<TARGET_FILE:qvr-eval>)

# With QVR_CROSS_TEST, also the Cortex-M4 build of the header.
set(qvr_cross_compiler)
if(QVR_CROSS_TEST)
  find_program(QVR_ARM_CC arm-none-eabi-gcc)
  if(NOT QVR_ARM_CC)
    message(FATAL_ERROR "The Cortex-M4 test needs arm-none-eabi-gcc: install gcc-arm-none-eabi and "
      "libnewlib-arm-none-eabi (tools/install-deps check), or configure with -DQVR_CROSS_TEST=OFF")
  endif()
  set(qvr_cross_compiler --cross ${QVR_ARM_CC})
endif()
add_test(NAME export_c_forms
  COMMAND Python3::Interpreter ${export_tests}/c_forms.py $<TARGET_FILE:qvr-export> ${qvr_cross_compiler})

# A qvr-export without its ONNX export (QVR_ONNX off, or the library not found)
# refuses --onnx, so the tests that export a model do not run.
if(NOT QVR_ONNX_EXPORT)
  set_tests_properties(export_onnx_runtime export_bad_input export_classify PROPERTIES DISABLED ON)
endif()

# An ensemble of networks as one model: qvr-eval and the C header against the mean
# worked out independently, bit for bit, and the ensembles refused.
add_test(NAME export_ensembles
  COMMAND ${QVR_SYSTEM_PYTHON} ${export_tests}/ensembles.py $<TARGET_FILE:qvr-export> $<TARGET_FILE:qvr-eval>
    ${export_tests}/driver.c)
set_tests_properties(export_ensembles PROPERTIES TIMEOUT 600)
