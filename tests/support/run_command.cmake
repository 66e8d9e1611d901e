# run(COMMAND ... [WORKING_DIRECTORY dir] [EXPECT_OUTPUT regex]
#     [EXPECT_FAILURE]) for the scripts that build and run consumers: fails
# the script, with the command's output, when the command fails (or, with
# EXPECT_FAILURE, succeeds) or prints nothing that matches EXPECT_OUTPUT.
# The working directory defaults to WORK_DIR.
function(run)
  cmake_parse_arguments(RUN "EXPECT_FAILURE" "WORKING_DIRECTORY;EXPECT_OUTPUT"
                        "COMMAND" ${ARGN})
  if(NOT RUN_WORKING_DIRECTORY)
    set(RUN_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${RUN_COMMAND}
                  WORKING_DIRECTORY ${RUN_WORKING_DIRECTORY}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(RUN_EXPECT_FAILURE AND result EQUAL 0)
    message(FATAL_ERROR "succeeded, expected a failure: ${RUN_COMMAND}\n${output}")
  elseif(NOT RUN_EXPECT_FAILURE AND NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${RUN_COMMAND}\n${output}")
  endif()
  if(DEFINED RUN_EXPECT_OUTPUT AND NOT output MATCHES "${RUN_EXPECT_OUTPUT}")
    message(FATAL_ERROR "${RUN_COMMAND}: expected \"${RUN_EXPECT_OUTPUT}\", "
                        "got:\n${output}")
  endif()
endfunction()
