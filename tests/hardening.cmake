# Tests of hostile input: the fuzz corpora and crash inputs replayed, allocation
# failures injected into the network and the commands, failing files and disks,
# and whole program runs under valgrind.
set(QVR_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
include(${QVR_FUZZ_DIR}/epoch_cap.cmake)

# The shell's sources once more, with training stopped after a few epoch reports,
# for the command-stream fuzz target alone; the core is the programs' own.
list(TRANSFORM QVR_SHELL_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE qvr_fuzz_sources)
add_library(qvr_shell_fuzz STATIC ${qvr_fuzz_sources})
target_link_libraries(qvr_shell_fuzz PUBLIC qvr_core qvr_libedit)
target_compile_definitions(qvr_shell_fuzz PRIVATE QVR_FUZZ_MAX_EPOCHS=${QVR_FUZZ_MAX_EPOCHS})

# A fuzz target built with a plain main that runs it once on each stored input,
# so that every build (the sanitizer build included) replays them without libFuzzer.
function(qvr_fuzz_replay name core)
  add_executable(fuzz_${name}_replay
    ${QVR_FUZZ_DIR}/${name}.cpp ${QVR_FUZZ_DIR}/fuzz_util.cpp ${QVR_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_${name}_replay PRIVATE ${core})
  add_test(NAME fuzz_${name}_replay
    COMMAND fuzz_${name}_replay ${QVR_FUZZ_DIR}/corpus/${name} ${QVR_FUZZ_DIR}/regressions/${name})
  # A regression that hangs again fails here instead of holding up the whole run.
  set_tests_properties(fuzz_${name}_replay PROPERTIES TIMEOUT 300)
endfunction()

qvr_fuzz_replay(net_file qvr_core)
qvr_fuzz_replay(engine qvr_core)
# The engine target shares the engine test's scripted report (report_script.h).
target_compile_options(fuzz_engine_replay PRIVATE "SHELL:-iquote ${CMAKE_CURRENT_SOURCE_DIR}")
qvr_fuzz_replay(import qvr_data)
qvr_fuzz_replay(commands qvr_shell_fuzz)

add_executable(hardening_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/hardening_failure_test.cpp)
target_link_libraries(hardening_tests PRIVATE qvr_shell GTest::gtest GTest::gtest_main)
gtest_discover_tests(hardening_tests)

# Whole runs of the program on hostile scripts, files and disks.
# AddressSanitizer needs far more address space than the out-of-memory cases leave.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(address_limit_option)
if(QVR_SANITIZE)
  set(address_limit_option --no-address-limit)
endif()
add_test(NAME hostile_input
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/hardening/hostile_input.py ${address_limit_option}
    $<TARGET_FILE:qvr>)

# The same runs, and the transcript scripts, under valgrind: no memory error and no
# leak. A sanitizer build cannot run under valgrind, and checks itself instead.
find_program(VALGRIND valgrind)
if(VALGRIND AND NOT QVR_SANITIZE)
  add_test(NAME valgrind_hostile_input
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/hardening/hostile_input.py --no-address-limit
      ${CMAKE_CURRENT_SOURCE_DIR}/hardening/valgrind-qvr)
  add_test(NAME valgrind_transcripts
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/transcripts.py
      ${CMAKE_CURRENT_SOURCE_DIR}/hardening/valgrind-qvr)
  set_tests_properties(valgrind_hostile_input valgrind_transcripts
    PROPERTIES ENVIRONMENT QVR_PROGRAM=$<TARGET_FILE:qvr> LABELS full)
endif()

# Saves ended by SIGKILL and SIGTERM at random moments leave the old or the new file
# and nothing else; also on the named-temporary-file path, which the preloaded library
# forces by refusing unnamed files as some file systems do, and in a directory where
# no file can be made: 200 kills and 50 + 50 + 20 terminations, about 45 seconds in
# every build.
add_library(no_unnamed_files SHARED ${CMAKE_CURRENT_SOURCE_DIR}/hardening/no_unnamed_files.cpp)
target_compile_options(no_unnamed_files PRIVATE -fno-sanitize=all)
target_link_options(no_unnamed_files PRIVATE -fno-sanitize=all)
target_link_libraries(no_unnamed_files PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME kill_during_save
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/hardening/kill_during_save.py
    --no-unnamed-files $<TARGET_FILE:no_unnamed_files> $<TARGET_FILE:qvr>)
set_tests_properties(kill_during_save PROPERTIES LABELS full)
