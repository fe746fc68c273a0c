# Runs a program that prints the stored-form lines (RUN: emulator, program
# and arguments, "|"-separated) and compares its output with the committed
# file (EXPECTED), byte for byte; ACTUAL keeps the output.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${EXPECTED}")
  message(FATAL_ERROR "the committed stored forms are missing: ${EXPECTED}")
endif()
string(REPLACE "|" ";" run "${RUN}")
execute_process(COMMAND ${run} OUTPUT_FILE "${ACTUAL}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the program failed (${rc}); its lines so far: ${ACTUAL}")
endif()
file(READ "${EXPECTED}" want HEX)
file(READ "${ACTUAL}" got HEX)
if(NOT want STREQUAL got)
  execute_process(COMMAND diff -u "${EXPECTED}" "${ACTUAL}")
  message(FATAL_ERROR "stored forms differ from ${EXPECTED} (output: ${ACTUAL})")
endif()
# Counted by their starts: a line of raw bytes may hold list brackets.
file(READ "${ACTUAL}" text)
string(REGEX MATCHALL "(^|\n)QX" calls "${text}")
list(LENGTH calls count)
message(STATUS "${count} calls give the committed stored forms")
