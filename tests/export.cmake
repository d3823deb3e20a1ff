# Tests of qvr-export: the C header bit for bit against the library's run on a table
# of networks, the ONNX model through the ONNX checker and a real runtime, and bad
# input and hostile network files.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(export_tests ${CMAKE_CURRENT_SOURCE_DIR}/export)

add_executable(export_reference_run ${export_tests}/reference_run.cpp)
target_link_libraries(export_reference_run PRIVATE qvr_core)

add_test(NAME export_c_bit_for_bit
  COMMAND Python3::Interpreter ${export_tests}/c_bits.py $<TARGET_FILE:qvr-export>
    $<TARGET_FILE:export_reference_run> $<TARGET_FILE:qvr> ${PROJECT_SOURCE_DIR}/examples ${export_tests}/driver.c)
set_tests_properties(export_c_bit_for_bit PROPERTIES TIMEOUT 600)
