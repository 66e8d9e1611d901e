# Configures tests/release/parent, which adds TAVRELO as a subdirectory,
# builds its client and runs it.
#
# -D: SOURCE_DIR (TAVRELO's), WORK_DIR, GENERATOR, C_COMPILER, CXX_COMPILER
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_command.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/run)
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/release/parent
    -B ${WORK_DIR}/build -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DTAVRELO_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
# CPack's configuration would take the parent's place in its build folder.
if(EXISTS ${WORK_DIR}/build/CPackConfig.cmake)
  message(FATAL_ERROR "the subdirectory wrote CPackConfig.cmake for the parent")
endif()
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build --target parent_client
    -j 2)
run(COMMAND ${WORK_DIR}/build/parent_client WORKING_DIRECTORY ${WORK_DIR}/run
    EXPECT_OUTPUT "all calls as expected")
