# The layout of the sources: every include line against the table of src/README.md.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME include_rule
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/layout/include_rule.py ${PROJECT_SOURCE_DIR})
# The programs over the C library alone include none of the library's insides.
add_test(NAME over_the_library
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/layout/over_the_library.py ${PROJECT_SOURCE_DIR})
