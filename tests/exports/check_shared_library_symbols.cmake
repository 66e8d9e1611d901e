# Checks that a shared library exports exactly the expected functions.
#
# cmake -DNM=<nm> -DLIBRARY=<file> -DFUNCTIONS=<name>,... -P
#       check_shared_library_symbols.cmake
#
# Reads the dynamic symbol table (nm -D --defined-only). Each expected name
# must be a function in the text section; any other defined symbol fails,
# except the few that the linker itself may define.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/table_checks.cmake)

tavrelo_require_variables(NM LIBRARY FUNCTIONS)
tavrelo_listing(lines "${LIBRARY}" "${NM}" -D --defined-only)

# Older linkers export these section markers from every shared library.
set(linker_defined _init _fini _edata _end __bss_start)

string(REPLACE "," ";" expected "${FUNCTIONS}")
set(found "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z?]) (.+)$")
    problem("unreadable line: ${line}")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(symbol "${CMAKE_MATCH_2}")
  # A versioned symbol (name@@NODE) is still the name to the loader.
  string(REGEX REPLACE "@.*$" "" name "${symbol}")
  if(name IN_LIST expected)
    list(APPEND found "${name}")
    if(NOT type STREQUAL "T")
      problem("${symbol} has type ${type}, expected T (code)")
    endif()
  elseif(NOT name IN_LIST linker_defined)
    problem("unexpected export ${symbol} (type ${type})")
  endif()
endforeach()
foreach(name IN LISTS expected)
  if(NOT name IN_LIST found)
    problem("missing export ${name}")
  endif()
endforeach()

tavrelo_fail_on_problems("${LIBRARY}")
list(JOIN found ", " found_text)
message(STATUS "${LIBRARY}: exports ${found_text}")
