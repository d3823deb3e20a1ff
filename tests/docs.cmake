# Tests of what a user gets besides the program: the example scripts, the plot
# tool, the manual page and the install rules.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(qvr_docs_tests ${CMAKE_CURRENT_SOURCE_DIR}/docs)

add_test(NAME examples_train
  COMMAND Python3::Interpreter ${qvr_docs_tests}/examples.py $<TARGET_FILE:qvr> ${PROJECT_SOURCE_DIR}/examples)
add_test(NAME plot_tool
  COMMAND Python3::Interpreter ${qvr_docs_tests}/plot.py $<TARGET_FILE:qvr> ${PROJECT_SOURCE_DIR}/tools/qvr-plot)
# The plot tool's pictures read back by their pixels, and its following of a log.
add_test(NAME plot_pictures
  COMMAND Python3::Interpreter ${qvr_docs_tests}/plot_pictures.py $<TARGET_FILE:qvr> ${PROJECT_SOURCE_DIR}/tools/qvr-plot)
# The pictures of examples/README.md, drawn again, are those committed.
add_test(NAME plot_examples
  COMMAND Python3::Interpreter ${qvr_docs_tests}/plot_examples.py $<TARGET_FILE:qvr> ${PROJECT_SOURCE_DIR})
add_test(NAME manual_page
  COMMAND Python3::Interpreter ${qvr_docs_tests}/manual.py $<TARGET_FILE:qvr> ${PROJECT_SOURCE_DIR}/doc/qvr.1)
add_test(NAME install_rules
  COMMAND Python3::Interpreter ${qvr_docs_tests}/install.py ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
# A broken example or a stuck tool must not hold up CI; each takes seconds.
set_tests_properties(examples_train plot_tool plot_pictures plot_examples PROPERTIES TIMEOUT 300)

# The worked examples of real data: import, train and evaluate as examples/README.md
# says, each to the held-out accuracy it states. They need the importer and its data.
if(TARGET qvr-import AND EXISTS ${PROJECT_SOURCE_DIR}/examples/data/iris.csv)
  foreach(example iris wine "breast cancer" digits)
    string(REPLACE " " "_" name ${example})
    add_test(NAME example_data_${name}
      COMMAND Python3::Interpreter ${qvr_docs_tests}/examples.py --data $<TARGET_FILE_DIR:qvr-import>
        ${PROJECT_SOURCE_DIR}/examples "${example}")
    set_tests_properties(example_data_${name} PROPERTIES TIMEOUT 120)
  endforeach()
endif()
