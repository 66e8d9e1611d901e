# Configures tests/release/parent, which adds TAVRELO as a subdirectory,
# builds its client and runs it.
#
# -D: SOURCE_DIR (TAVRELO's), WORK_DIR, GENERATOR, C_COMPILER, CXX_COMPILER
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/run)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/release/parent -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release -DTAVRELO_SOURCE_DIR=${SOURCE_DIR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
# CPack's configuration would take the parent's place in its build folder.
if(EXISTS ${WORK_DIR}/build/CPackConfig.cmake)
  message(FATAL_ERROR "the subdirectory wrote CPackConfig.cmake for the parent")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target parent_client -j 2)
execute_process(COMMAND ${WORK_DIR}/build/parent_client
                WORKING_DIRECTORY ${WORK_DIR}/run
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "all calls as expected")
  message(FATAL_ERROR "parent_client (${result}):\n${output}")
endif()
