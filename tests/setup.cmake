# Tests of the set-up: the README's count of what `make run` installs against the run
# list of tools/install-deps, and a packager's build of the programs alone.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME setup_package_count
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/setup/package_count.py ${PROJECT_SOURCE_DIR})

# It builds the programs once more, on four cores: the full tier, and not again in
# the sanitizer build, which does not change what the build system does.
if(NOT QVR_SANITIZE)
  add_test(NAME setup_programs_alone
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/setup/programs_alone.py ${CMAKE_COMMAND}
      ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/programs_alone ${CMAKE_CXX_COMPILER})
  set_tests_properties(setup_programs_alone PROPERTIES LABELS full PROCESSORS 4 TIMEOUT 900)
endif()
