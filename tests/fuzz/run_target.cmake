# One libFuzzer run of TARGET for SECONDS, from its committed seeds (SEEDS)
# and the working corpus it keeps (CORPUS), so that a later run goes on where
# this one stopped. A crash, leak, timeout or out-of-memory report fails it;
# its input is kept in FINDINGS, emptied first so that only this run's count.
# The run's log is LOG; its last lines are printed, with the statistics.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${FINDINGS}")
file(MAKE_DIRECTORY "${CORPUS}" "${FINDINGS}")
file(GLOB seeds "${SEEDS}/*")
if(seeds)
  file(COPY ${seeds} DESTINATION "${CORPUS}")
endif()
execute_process(
  COMMAND "${TARGET}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${FINDINGS}/ "${CORPUS}"
  RESULT_VARIABLE rc OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}")
file(STRINGS "${LOG}" lines)
list(LENGTH lines count)
math(EXPR from "${count} - 20")
if(from LESS 0)
  set(from 0)
endif()
list(SUBLIST lines ${from} -1 tail)
list(JOIN tail "\n" tail)
message("${tail}")
file(GLOB found "${FINDINGS}/*")
list(LENGTH found found)
if(NOT rc EQUAL 0 OR found GREATER 0)
  message(FATAL_ERROR "${TARGET}: exit ${rc}, ${found} finding(s) in ${FINDINGS}; log ${LOG}")
endif()
