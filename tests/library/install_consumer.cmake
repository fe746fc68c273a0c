# Installs the build into a scratch prefix, then builds and runs a C99
# consumer through find_package and through pkg-config; both must work.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# Through the CMake package.
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/consumer" -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_C_COMPILER=${C_COMPILER})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/consumer")
if(NOT last_output MATCHES "round trip ok")
  message(FATAL_ERROR "consumer (CMake package) said: ${last_output}")
endif()

# Through pkg-config (PKG_CONFIG, required: a missing one fails the test).
if(NOT PKG_CONFIG OR NOT EXISTS "${PKG_CONFIG}")
  message(FATAL_ERROR "no pkg-config program given (PKG_CONFIG=${PKG_CONFIG})")
endif()
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs QXEncodeCli
                OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know QXEncodeCli")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run("${C_COMPILER}" -std=c99 -pedantic -Wall -Werror "${CONSUMER_DIR}/consumer.c" ${flags}
    -o "${WORK_DIR}/consumer-pc")
string(REGEX MATCH "-L([^ ;]+)" _ "${flags}")
set(ENV{LD_LIBRARY_PATH} "${CMAKE_MATCH_1}")
run("${WORK_DIR}/consumer-pc")
if(NOT last_output MATCHES "round trip ok")
  message(FATAL_ERROR "consumer (pkg-config) said: ${last_output}")
endif()
message(STATUS "install consumer: ok")
