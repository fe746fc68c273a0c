# Runs the tests labelled unit under `ctest -T memcheck` in BUILD_DIR, QX_JOBS
# (or CTEST_PARALLEL_LEVEL) at a time, and writes their cases as JUnit
# (junit.py memcheck): a test fails on its own failure, a memcheck error or a
# definite or indirect leak.
cmake_minimum_required(VERSION 3.25)
if(DEFINED ENV{QX_JOBS})
  set(jobs $ENV{QX_JOBS})
elseif(DEFINED ENV{CTEST_PARALLEL_LEVEL})
  set(jobs $ENV{CTEST_PARALLEL_LEVEL})
else()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
if(DEFINED ENV{QX_MEMCHECK_JUNIT})
  set(junit "$ENV{QX_MEMCHECK_JUNIT}")
else()
  set(junit "${BUILD_DIR}/memcheck.xml")
endif()
# Only this run's reports count (the folder itself belongs to the ctest that
# runs this script too).
file(GLOB stale "${BUILD_DIR}/Testing/*/DynamicAnalysis*.xml")
if(stale)
  file(REMOVE ${stale})
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BUILD_DIR}" -T memcheck -L "^unit$"
                        -j ${jobs} RESULT_VARIABLE rc)
execute_process(COMMAND "${PYTHON}" "${JUNIT_PY}" memcheck "${BUILD_DIR}/Testing" "${junit}"
                RESULT_VARIABLE converted)
if(NOT rc EQUAL 0 OR NOT converted EQUAL 0)
  message(FATAL_ERROR "memcheck: ctest exit ${rc}, report ${junit} (exit ${converted})")
endif()
