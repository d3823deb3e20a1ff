# The public C library, libqvr.a and libqvr.so: the core's objects of the programs
# (qvr_core_objects, position-independent) and the C interface over them
# (include/qvr.h), compiled once for both. The shell and the tools stay on qvr_core.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/qvr.h QVR_API_VERSION REGEX "^#define QVR_VERSION \"")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QVR_API_VERSION "${QVR_API_VERSION}")
string(REGEX REPLACE "\\..*" "" QVR_API_MAJOR "${QVR_API_VERSION}")

# The interface's sources, which the threads tests build again with their sanitizer.
set(QVR_API_SOURCES src/api/qvr.cpp
  src/api/options.cpp src/api/training.cpp src/api/networks.cpp
  src/api/held_out_training.cpp src/api/held_out_score.cpp)
list(TRANSFORM QVR_API_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE qvr_api_paths)
add_library(qvr_api_objects OBJECT ${qvr_api_paths})
# Prediction: the encoding of rows (src/data's, without the CSV parser).
target_sources(qvr_api_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/encoding_calls.cpp ${CMAKE_CURRENT_LIST_DIR}/row_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_calls.cpp ${CMAKE_CURRENT_LIST_DIR}/column_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evaluation_calls.cpp)
set_target_properties(qvr_api_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(qvr_api_objects PRIVATE -fno-gnu-unique)
target_compile_options(qvr_api_objects PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}/src")
target_include_directories(qvr_api_objects PUBLIC ${PROJECT_SOURCE_DIR}/include)

# The static library holds one object: the objects linked into one, and every global
# name in it but the qvr_ ones made local, so that the core's C++ names (class_count,
# usable_cpus, ...) never meet a program's own, as the shared library's version
# script keeps them inside it. The instances of templates and inline functions leave
# their groups, which a program's copies would otherwise replace, and no object is
# unique (-fno-gnu-unique), which would keep its name global.
set(QVR_API_OBJECT ${PROJECT_BINARY_DIR}/qvr_api.o)
add_custom_command(OUTPUT ${QVR_API_OBJECT}
  COMMAND ${CMAKE_LINKER} -r --force-group-allocation -o ${QVR_API_OBJECT}
    $<TARGET_OBJECTS:qvr_core_objects> $<TARGET_OBJECTS:qvr_encoding_objects> $<TARGET_OBJECTS:qvr_api_objects>
  COMMAND ${CMAKE_OBJCOPY} --wildcard --keep-global-symbol=qvr_* ${QVR_API_OBJECT}
  DEPENDS $<TARGET_OBJECTS:qvr_core_objects> $<TARGET_OBJECTS:qvr_encoding_objects> $<TARGET_OBJECTS:qvr_api_objects>
  COMMENT "Linking the static library's object, its internal names local"
  COMMAND_EXPAND_LISTS VERBATIM)
set_source_files_properties(${QVR_API_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
add_library(qvr_api_static STATIC ${QVR_API_OBJECT})
add_dependencies(qvr_api_static qvr_core_objects qvr_encoding_objects qvr_api_objects)
add_library(qvr_api_shared SHARED $<TARGET_OBJECTS:qvr_core_objects> $<TARGET_OBJECTS:qvr_encoding_objects>
  $<TARGET_OBJECTS:qvr_api_objects>)
foreach(library qvr_api_static qvr_api_shared)
  set_target_properties(${library} PROPERTIES OUTPUT_NAME qvr LINKER_LANGUAGE CXX)
  target_include_directories(${library} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${library} PUBLIC Threads::Threads)
endforeach()
# A C program links the static library with its C compiler: the C++ runtime comes
# with it, as qvr-static.pc names it.
target_link_libraries(qvr_api_static INTERFACE stdc++ m)
# Only the qvr_ functions are the shared library's: the core's C++ stays inside it.
set_target_properties(qvr_api_shared PROPERTIES VERSION ${QVR_API_VERSION} SOVERSION ${QVR_API_MAJOR}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qvr.map)
target_link_options(qvr_api_shared PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/qvr.map -Wl,--no-undefined)

# The pkg-config files find the header and the libraries from where they lie, so that
# they serve any --prefix and a staged DESTDIR alike: qvr.pc links the shared library,
# qvr-static.pc the static one by its file name (where both lie, -lqvr takes the
# shared one, --static or not).
file(RELATIVE_PATH QVR_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
foreach(pc qvr qvr-static)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The CMake package: find_package(qvr) gives qvr::qvr (the shared library) and
# qvr::qvr_static.
set_target_properties(qvr_api_shared PROPERTIES EXPORT_NAME qvr)
set_target_properties(qvr_api_static PROPERTIES EXPORT_NAME qvr_static)
install(TARGETS qvr_api_static qvr_api_shared EXPORT qvr_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(QVR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qvr)
install(EXPORT qvr_targets NAMESPACE qvr:: FILE qvr-targets.cmake DESTINATION ${QVR_CMAKE_DIR})
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qvr-config-version.cmake VERSION ${QVR_API_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/qvr-config.cmake ${PROJECT_BINARY_DIR}/qvr-config-version.cmake
  DESTINATION ${QVR_CMAKE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qvr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/qvr.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
