# The public C library, libqvr.a and libqvr.so: the core's objects of the programs
# (qvr_core_objects, position-independent) and the C interface over them
# (include/qvr.h), compiled once for both. The shell and the tools stay on qvr_core.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/qvr.h QVR_API_VERSION REGEX "^#define QVR_VERSION \"")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QVR_API_VERSION "${QVR_API_VERSION}")
string(REGEX REPLACE "\\..*" "" QVR_API_MAJOR "${QVR_API_VERSION}")

add_library(qvr_api_objects OBJECT ${CMAKE_CURRENT_LIST_DIR}/qvr.cpp)
set_target_properties(qvr_api_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(qvr_api_objects PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}/src")
target_include_directories(qvr_api_objects PUBLIC ${PROJECT_SOURCE_DIR}/include)

add_library(qvr_api_static STATIC $<TARGET_OBJECTS:qvr_core_objects> $<TARGET_OBJECTS:qvr_api_objects>)
add_library(qvr_api_shared SHARED $<TARGET_OBJECTS:qvr_core_objects> $<TARGET_OBJECTS:qvr_api_objects>)
foreach(library qvr_api_static qvr_api_shared)
  set_target_properties(${library} PROPERTIES OUTPUT_NAME qvr LINKER_LANGUAGE CXX)
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${library} PUBLIC Threads::Threads)
endforeach()
# Only the qvr_ functions are the shared library's: the core's C++ stays inside it.
set_target_properties(qvr_api_shared PROPERTIES VERSION ${QVR_API_VERSION} SOVERSION ${QVR_API_MAJOR}
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qvr.map)
target_link_options(qvr_api_shared PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/qvr.map -Wl,--no-undefined)

# The pkg-config file finds the header and the libraries from where it lies, so that
# it serves any --prefix and a staged DESTDIR alike.
file(RELATIVE_PATH QVR_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qvr.pc.in ${PROJECT_BINARY_DIR}/qvr.pc @ONLY)

install(TARGETS qvr_api_static qvr_api_shared
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qvr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/qvr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/doc/qvr.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
