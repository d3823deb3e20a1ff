# Tests of the data library: CSV records and the encoding file.
add_executable(data_tests ${CMAKE_CURRENT_SOURCE_DIR}/data_test.cpp)
target_link_libraries(data_tests PRIVATE qvr_data GTest::gtest GTest::gtest_main)
gtest_discover_tests(data_tests)
