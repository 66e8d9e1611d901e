# Checks that a shared library exports exactly the expected functions.
#
# cmake -DNM=<nm> -DLIBRARY=<file> -DFUNCTIONS=<name>,... -P
#       check_shared_library_symbols.cmake
#
# Reads the dynamic symbol table (nm -D --defined-only). Each expected name
# must be a function in the text section; any other defined symbol fails,
# except the few that the linker itself may define.
cmake_minimum_required(VERSION 3.25)

foreach(variable NM LIBRARY FUNCTIONS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no such file: ${LIBRARY}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE dump ERROR_VARIABLE dump_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed (${status}): ${dump_errors}")
endif()

# Older linkers export these section markers from every shared library.
set(linker_defined _init _fini _edata _end __bss_start)

set(problems "")
string(REPLACE ";" "<semicolon>" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
string(REPLACE "," ";" expected "${FUNCTIONS}")
set(found "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z?]) (.+)$")
    list(APPEND problems "unreadable line: ${line}")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(symbol "${CMAKE_MATCH_2}")
  # A versioned symbol (name@@NODE) is still the name to the loader.
  string(REGEX REPLACE "@.*$" "" name "${symbol}")
  if(name IN_LIST expected)
    list(APPEND found "${name}")
    if(NOT type STREQUAL "T")
      list(APPEND problems "${symbol} has type ${type}, expected T (code)")
    endif()
  elseif(NOT name IN_LIST linker_defined)
    list(APPEND problems "unexpected export ${symbol} (type ${type})")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST found)
    list(APPEND problems "missing export ${name}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
list(JOIN found ", " found_text)
message(STATUS "${LIBRARY}: exports ${found_text}")
