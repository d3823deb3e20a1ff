# The data library: CSV reading (libcsv) and the encoding of columns into a network's
# inputs and outputs, shared by the tools that bring data in and out.
add_library(qvr_data STATIC
  ${CMAKE_CURRENT_LIST_DIR}/column_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/column_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/float_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/separator.cpp)
target_link_libraries(qvr_data PUBLIC qvr_core csv)
