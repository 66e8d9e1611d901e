# Checks the short import members of a Microsoft-style import library.
#
# cmake -DREADOBJ=<llvm-readobj> -DLIBRARY=<file> -DMODULE_NAME=<dll>
#       -DNAME_TYPE=<name|undecorate|...> -DSYMBOLS=<symbol>,...
#       -P check_import_library.cmake
#
# SYMBOLS lists every symbol that the import members may define (the
# __imp_ pointer and the call thunk of each function), and each must be
# defined. Every member must import code from MODULE_NAME with the given
# name type: with "undecorate" the loader looks up the name without the
# leading underscore and the @n suffix.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/table_checks.cmake)

tavrelo_require_variables(READOBJ LIBRARY MODULE_NAME NAME_TYPE SYMBOLS)
tavrelo_listing(lines "${LIBRARY}" "${READOBJ}")

# One member per "File:" line; an import member is recognised by its format.
set(members 0)
set(defined "")
set(file "")
set(is_import FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^File: (.*)$")
    set(file "${CMAKE_MATCH_1}")
    set(is_import FALSE)
  elseif(line STREQUAL "Format: COFF-import-file")
    set(is_import TRUE)
    math(EXPR members "${members} + 1")
    if(NOT file STREQUAL MODULE_NAME)
      problem("an import member names the DLL '${file}', "
              "expected '${MODULE_NAME}'")
    endif()
  elseif(is_import AND line MATCHES "^Type: (.*)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "code")
      problem("an import member has type '${CMAKE_MATCH_1}', expected code")
    endif()
  elseif(is_import AND line MATCHES "^Name type: (.*)$")
    if(NOT CMAKE_MATCH_1 STREQUAL NAME_TYPE)
      problem("an import member has name type '${CMAKE_MATCH_1}', "
              "expected '${NAME_TYPE}'")
    endif()
  elseif(is_import AND line MATCHES "^Symbol: (.*)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()

string(REPLACE "," ";" expected "${SYMBOLS}")
tavrelo_compare_lists(defined expected "import symbol" "")
list(LENGTH defined defined_count)
math(EXPR expected_members "${defined_count} / 2")
if(members EQUAL 0 OR NOT members EQUAL expected_members)
  problem("${members} import members define ${defined_count} symbols; "
          "each should define its __imp_ pointer and its thunk")
endif()

tavrelo_fail_on_problems("${LIBRARY}")
list(JOIN defined ", " defined_text)
message(STATUS "${LIBRARY}: ${members} imports from ${MODULE_NAME}: ${defined_text}")
