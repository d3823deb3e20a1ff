# The C library: its calls through the static library, and the installed header,
# libraries and pkg-config file as a C program builds against them (api/embed.py).
add_executable(api_tests ${CMAKE_CURRENT_SOURCE_DIR}/api/api_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/api/threads_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/api/prediction_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/api/training_test.cpp)
target_link_libraries(api_tests PRIVATE qvr_api_static GTest::gtest GTest::gtest_main)
target_compile_options(api_tests PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}/src"
  "SHELL:-iquote ${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_definitions(api_tests PRIVATE QVR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(api_tests)

# The threads tests once more, with ThreadSanitizer over the library's own sources
# (-O1 keeps them quick): a race between trainings at once, or between runs of one
# network, fails them. ThreadSanitizer cannot join the sanitizers of QVR_SANITIZE,
# and a compiler without its runtime leaves them out.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
check_cxx_source_compiles("int main() { return 0; }" QVR_HAVE_THREAD_SANITIZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT QVR_HAVE_THREAD_SANITIZER)
  message(STATUS "No ThreadSanitizer: the threads tests run in the plain build alone")
endif()
if(NOT QVR_SANITIZE AND QVR_HAVE_THREAD_SANITIZER)
  set(qvr_tsan_sources ${QVR_CORE_SOURCES} ${QVR_API_SOURCES})
  list(TRANSFORM qvr_tsan_sources PREPEND ${PROJECT_SOURCE_DIR}/)
  # The held-out scores of a regression read its encoding.
  get_target_property(qvr_encoding_sources qvr_encoding_objects SOURCES)
  list(APPEND qvr_tsan_sources ${qvr_encoding_sources})
  add_library(qvr_api_tsan STATIC ${qvr_tsan_sources})
  target_compile_options(qvr_api_tsan PUBLIC -fsanitize=thread -O1 -g
    PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}/src")
  target_link_options(qvr_api_tsan PUBLIC -fsanitize=thread)
  target_include_directories(qvr_api_tsan PUBLIC ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(qvr_api_tsan PUBLIC Threads::Threads)
  add_executable(api_threads_tsan ${CMAKE_CURRENT_SOURCE_DIR}/api/threads_test.cpp)
  target_link_libraries(api_threads_tsan PRIVATE qvr_api_tsan GTest::gtest GTest::gtest_main)
  target_compile_options(api_threads_tsan PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}/src"
    "SHELL:-iquote ${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(api_threads_tsan TEST_PREFIX tsan.
    PROPERTIES ENVIRONMENT TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1)
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(qvr_embed_flags)
if(QVR_SANITIZE)
  set(qvr_embed_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
endif()
add_test(NAME c_library_embedded
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/api/embed.py ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR}
    ${PROJECT_SOURCE_DIR} $<TARGET_FILE:qvr> $<TARGET_FILE:qvr-train> ${qvr_embed_flags})
# Both install this build, and cmake --install rewrites the build's manifest.
set_tests_properties(c_library_embedded install_rules PROPERTIES RESOURCE_LOCK install_manifest)
