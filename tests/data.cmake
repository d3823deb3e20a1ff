# Tests of the data library: CSV records and the encoding file.
add_executable(data_tests ${CMAKE_CURRENT_SOURCE_DIR}/data_test.cpp)
target_link_libraries(data_tests PRIVATE qvr_data GTest::gtest GTest::gtest_main)
gtest_discover_tests(data_tests)

# qvr-import on a table of CSV files, good and bad, checked against hand-worked values.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME import_csv
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/import_csv.py
    $<TARGET_FILE:qvr-import> $<TARGET_FILE:qvr> $<TARGET_FILE:qvr-train> $<TARGET_FILE:qvr-eval>)
# Identifiers, classes of one row, missing targets and a header that is a row at the
# import, and new rows as R and pandas write them at qvr-eval --predict.
add_test(NAME columns_and_rows
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/columns_and_rows.py
    $<TARGET_FILE:qvr-import> $<TARGET_FILE:qvr-eval>)

# Date columns through qvr-import and qvr-eval, against values worked out with
# Python's datetime and math.
add_test(NAME date_columns
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/date_columns.py
    $<TARGET_FILE:qvr-import> $<TARGET_FILE:qvr-eval>)

# The quantile and piecewise forms of numeric columns and the place of rare
# categories through qvr-import, against the points and inputs worked out in Python.
add_test(NAME column_forms
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/column_forms.py $<TARGET_FILE:qvr-import>)
