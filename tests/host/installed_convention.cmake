# Installs the build into a scratch prefix and compiles a host against the
# installed header alone, with the flags of the installed pkg-config file:
# the function pointers must have the build's convention (CONVENTION, the
# file of that name in SOURCE_DIR compiles) and not the other one. Neither
# the pkg-config file nor the CMake package may define the convention
# themselves: the generated QXEncodeCliConfig.h records it.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()
if(NOT EXISTS "${prefix}/include/QXEncodeCliConfig.h")
  message(FATAL_ERROR "QXEncodeCliConfig.h is not installed beside QXEncodeCli.h")
endif()

set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/lib/pkgconfig")
execute_process(COMMAND "${PKG_CONFIG}" --cflags QXEncodeCli OUTPUT_VARIABLE cflags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know the installed QXEncodeCli")
endif()
if(cflags MATCHES "-D")
  message(FATAL_ERROR "the pkg-config file defines macros itself: ${cflags}")
endif()
file(READ "${prefix}/lib/cmake/QXEncodeCli/QXEncodeCliTargets.cmake" targets)
if(targets MATCHES "STDCALL")
  message(FATAL_ERROR "the CMake package defines the calling convention itself")
endif()
separate_arguments(cflags UNIX_COMMAND "${cflags}")

if(CONVENTION STREQUAL "stdcall")
  set(other cdecl)
else()
  set(other stdcall)
endif()
foreach(check ${CONVENTION} ${other})
  execute_process(COMMAND "${C_COMPILER}" -std=c11 -Wall -Wextra -Werror ${cflags}
                          -c "${SOURCE_DIR}/${check}.c" -o "${WORK_DIR}/${check}.o"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(check STREQUAL CONVENTION AND NOT rc EQUAL 0)
    message(FATAL_ERROR "a host of this ${CONVENTION} build does not compile ${check}.c:\n${err}")
  elseif(NOT check STREQUAL CONVENTION AND (rc EQUAL 0 OR NOT err MATCHES "is not __${check}"))
    message(FATAL_ERROR "${check}.c is not refused by its pointer type check:\n${err}")
  endif()
endforeach()
message(STATUS "installed header: ${CONVENTION} function pointers, nothing defined by the host")
