# What the scripts that check a built binary's tables share: their -D
# arguments, the listing a binary tool prints, and every problem reported at
# once so that one run shows all of them.

# Fails unless each named variable was given.
function(tavrelo_require_variables)
  foreach(variable IN LISTS ARGN)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "${variable} is not set")
    endif()
  endforeach()
endfunction()

# Runs COMMAND... on `file` and sets `out_var` to what it prints, a list item
# a line. Semicolons become "<semicolon>", and square brackets < and >, which
# CMake would otherwise read as list syntax.
function(tavrelo_listing out_var file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no such file: ${file}")
  endif()
  execute_process(COMMAND ${ARGN} "${file}"
    OUTPUT_VARIABLE dump ERROR_VARIABLE dump_errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(GET ARGN 0 tool)
    message(FATAL_ERROR "${tool} failed (${status}): ${dump_errors}")
  endif()
  string(REPLACE ";" "<semicolon>" dump "${dump}")
  string(REPLACE "[" "<" dump "${dump}")
  string(REPLACE "]" ">" dump "${dump}")
  string(REPLACE "\n" ";" dump "${dump}")
  set(${out_var} "${dump}" PARENT_SCOPE)
endfunction()

set(problems "")

# Records one problem, the arguments joined.
function(problem)
  string(CONCAT text ${ARGN})
  set(problems ${problems} "${text}" PARENT_SCOPE)
endfunction()

# Records "unexpected <what> <item><suffix>" for each item of the list
# variable `found` that the list variable `expected` lacks, and "missing ..."
# for each the other way round. A macro: problem() must reach the script.
macro(tavrelo_compare_lists found expected what suffix)
  foreach(_tavrelo_item IN LISTS ${found})
    if(NOT _tavrelo_item IN_LIST ${expected})
      problem("unexpected ${what} ${_tavrelo_item}${suffix}")
    endif()
  endforeach()
  foreach(_tavrelo_item IN LISTS ${expected})
    if(NOT _tavrelo_item IN_LIST ${found})
      problem("missing ${what} ${_tavrelo_item}${suffix}")
    endif()
  endforeach()
endmacro()

# Fails, listing every problem recorded about `subject`, if there is one.
function(tavrelo_fail_on_problems subject)
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${subject}:\n  ${text}")
  endif()
endfunction()
