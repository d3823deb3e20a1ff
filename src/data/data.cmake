# The data library: CSV reading (libcsv) and the encoding of columns into a network's
# inputs and outputs, shared by the tools that bring data in and out.
#
# The encoding of rows (without the CSV parser) is compiled once, position-independent
# as the core is, for the tools and for the C library (src/api), which encodes rows too.
add_library(qvr_encoding_objects OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/column_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_field.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/float_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/member_encodings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_forms.cpp)
set_target_properties(qvr_encoding_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(qvr_encoding_objects PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}/src"
  -fno-semantic-interposition -fno-gnu-unique)
add_library(qvr_data STATIC
  $<TARGET_OBJECTS:qvr_encoding_objects>
  ${CMAKE_CURRENT_LIST_DIR}/column_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/separator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_word.cpp)
target_link_libraries(qvr_data PUBLIC qvr_core csv)
