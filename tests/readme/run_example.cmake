# cmake -DPROGRAM=... -DEXPECTED=... -P run_example.cmake: runs the program;
# it must exit with 0 and print exactly the expected line.
execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the README's example exited with ${status}: ${errors}")
endif()
if(NOT output STREQUAL "${EXPECTED}\n")
  message(FATAL_ERROR "the README's example printed [${output}], not [${EXPECTED}]")
endif()
message(STATUS "the README's example printed: ${EXPECTED}")
