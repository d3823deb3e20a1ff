# End-to-end tests of the command shell: the built programs run with scripted
# standard input, their output and files compared with expected transcripts.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# Every optimisation level must give the same transcripts, training numbers included.
set(qvr_programs qvr)
if(QVR_LEVEL_TESTS)
  list(APPEND qvr_programs qvr_o0 qvr_o3)
endif()
foreach(program ${qvr_programs})
  add_test(NAME shell_transcripts_${program}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/transcripts.py $<TARGET_FILE:${program}>)
endforeach()

# The builds write the same bytes, NaN included.
if(QVR_LEVEL_TESTS)
  add_test(NAME shell_builds_alike
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/builds_alike.py
      $<TARGET_FILE:qvr> $<TARGET_FILE:qvr_o0> $<TARGET_FILE:qvr_o3>)
endif()

# --help, --version and wrong arguments.
add_test(NAME shell_arguments
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/arguments.py $<TARGET_FILE:qvr>)

# A closed standard output is not taken by the log; a failed write is not success.
add_test(NAME shell_standard_streams
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/standard_streams.py $<TARGET_FILE:qvr>)

# Frames collected for a file are not lost when a signal ends training.
add_test(NAME shell_killed_during_training
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/killed_during_training.py $<TARGET_FILE:qvr>)

# Ctrl-C at the epoch report that pushed leaves the pushed weights.
add_test(NAME shell_stopped_at_a_push
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/stopped_at_a_push.py $<TARGET_FILE:qvr>)

# The same program in a real terminal, driven through tmux; skipped when tmux cannot start.
add_test(NAME shell_terminal
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal.py $<TARGET_FILE:qvr>)
# Label terminal: it drives tmux by time, so make check gives it, and it alone, a second try.
set_tests_properties(shell_terminal PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS terminal)

# The shell run in-process, as a fuzz harness does: twice in a row, and with the
# values that every place writing a float must show alike.
add_executable(shell_tests ${CMAKE_CURRENT_SOURCE_DIR}/shell_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/number_text_test.cpp)
target_link_libraries(shell_tests PRIVATE qvr_shell GTest::gtest GTest::gtest_main)
gtest_discover_tests(shell_tests)
