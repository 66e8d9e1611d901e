# Passes only if a checker script rejects a wrong binary with every expected complaint.
#
# cmake -DSCRIPT=<checker> -DFORWARD=<VARIABLE>,... -DEXPECT=<text>|...
#       -D<VARIABLE>=... -P expect_rejection.cmake
#
# FORWARD names the variables handed on to the checker; EXPECT lists, with
# | between them, texts that must all appear in its messages.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/table_checks.cmake)

tavrelo_require_variables(SCRIPT FORWARD EXPECT)

set(arguments "")
string(REPLACE "," ";" forward "${FORWARD}")
foreach(variable IN LISTS forward)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is to be forwarded but not set")
  endif()
  list(APPEND arguments "-D${variable}=${${variable}}")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" ${arguments} -P "${SCRIPT}"
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(status EQUAL 0)
  message(FATAL_ERROR "the checker accepted a wrong binary:\n${output}")
endif()
# CMake wraps long messages; compare with the line breaks taken out.
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
string(REPLACE "|" ";" expected "${EXPECT}")
set(missing "")
foreach(text IN LISTS expected)
  string(FIND "${flat}" "${text}" position)
  if(position EQUAL -1)
    list(APPEND missing "${text}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "the checker failed, but did not report:\n  "
                      "${missing_text}\nIts output:\n${output}")
endif()
message(STATUS "rejected as expected: ${EXPECT}")
