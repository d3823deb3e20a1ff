add_executable(core_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/array_test.cpp)
target_link_libraries(core_tests PRIVATE qvr_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(core_tests)
