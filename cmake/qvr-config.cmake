# find_package(qvr): the imported targets qvr::qvr (the shared library) and
# qvr::qvr_static, with the header's directory; the static library brings the
# threads and the C++ runtime that it needs.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/qvr-targets.cmake)
