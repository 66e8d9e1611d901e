# Runs "tavrelo --version" and requires exit status 0 and exactly the line
# "tavrelo VERSION" on stdout (CR LF under Wine), nothing on stderr.
#
# cmake -DTOOL=<program> -DEMULATOR=<empty natively> -DVERSION=<x.y.z>
#       -P check_tool_version.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${TOOL} --version
                RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status EQUAL 0 OR NOT output STREQUAL "tavrelo ${VERSION}\n" OR errors)
  message(FATAL_ERROR "tavrelo --version: status ${status}, stdout "
                      "'${output}', stderr '${errors}'; expected status 0 and "
                      "'tavrelo ${VERSION}'")
endif()
