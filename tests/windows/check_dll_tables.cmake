# Checks the export and import tables of a DLL as objdump -p prints them.
#
# cmake -DOBJDUMP=<objdump> -DDLL=<file> -DMODULE_NAME=<name>
#       -DEXPORTS=<name>:<ordinal>,... -DIMPORTS_FILE=<file>
#       -P check_dll_tables.cmake
#
# IMPORTS_FILE lists every function the DLL may import, one "<dll> <name>"
# per line (# starts a comment): the import table must hold exactly these.
#
# Every problem found is listed before the script fails, so that one run
# shows all of them.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/table_checks.cmake)

tavrelo_require_variables(OBJDUMP DLL MODULE_NAME EXPORTS IMPORTS_FILE)
tavrelo_listing(lines "${DLL}" "${OBJDUMP}" -p)

set(section "")
set(module_name "")
set(ordinal_base "")
set(address_table_size "")
set(in_counts FALSE)
set(address_entries 0)
set(exported "")
set(imported "")
set(imported_functions "")
set(importing_from "")
foreach(line IN LISTS lines)
  if(line MATCHES "^The Export Tables")
    set(section exports)
  elseif(line MATCHES "^The Import Tables")
    set(section imports)
  elseif(line MATCHES "^The (.*) Tables" OR line MATCHES "^PE File Base")
    # Delay-loaded DLLs are imports too: list them with the others.
    if(line MATCHES "Delay Import")
      set(section imports)
    else()
      set(section "")
    endif()
  elseif(section STREQUAL "exports")
    if(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
      set(module_name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
      set(ordinal_base "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Number in:")
      set(in_counts TRUE)
    elseif(line MATCHES "^Table Addresses")
      set(in_counts FALSE)
    elseif(in_counts AND line MATCHES "^[ \t]+Export Address Table[ \t]+([0-9a-fA-F]+)$")
      # The count is printed in hexadecimal.
      math(EXPR address_table_size "0x${CMAKE_MATCH_1}")
    elseif(line MATCHES "^<Ordinal/Name Pointer> Table")
      set(section names)
    elseif(line MATCHES "^[ \t]+<[ 0-9]+> \\+base<[ 0-9]+> [0-9a-fA-F]+ (.*)$")
      math(EXPR address_entries "${address_entries} + 1")
      if(NOT CMAKE_MATCH_1 MATCHES "^Export RVA")
        problem("an export address table entry is not code in the DLL: ${line}")
      endif()
    endif()
  elseif(section STREQUAL "names")
    if(line MATCHES "^[ \t]+<[ \t]*([0-9]+)> (.+)$")
      # The table shows the ordinal minus the ordinal base.
      math(EXPR ordinal "${CMAKE_MATCH_1} + ${ordinal_base}")
      list(APPEND exported "${CMAKE_MATCH_2}:${ordinal}")
    elseif(line STREQUAL "")
      set(section "")
    endif()
  elseif(section STREQUAL "imports")
    if(line MATCHES "DLL Name: (.+)$")
      list(APPEND imported "${CMAKE_MATCH_1}")
      string(TOLOWER "${CMAKE_MATCH_1}" importing_from)
    elseif(line MATCHES "^\t[0-9a-fA-F]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_@]*)$")
      list(APPEND imported_functions "${importing_from}!${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()

if(NOT module_name STREQUAL MODULE_NAME)
  problem("the DLL name is '${module_name}', expected '${MODULE_NAME}'")
endif()
if(NOT ordinal_base STREQUAL "1")
  problem("the ordinal base is '${ordinal_base}', expected 1")
endif()

string(REPLACE "," ";" expected_exports "${EXPORTS}")
list(LENGTH expected_exports expected_count)
if(NOT address_table_size STREQUAL expected_count OR
   NOT address_entries EQUAL expected_count)
  # An export by ordinal only has no name; the address table still counts it.
  problem("the export address table holds '${address_table_size}' "
          "(${address_entries} listed) entries, expected ${expected_count}")
endif()
tavrelo_compare_lists(exported expected_exports export " (name:ordinal)")

# The loader compares module names without regard to case.
file(STRINGS "${IMPORTS_FILE}" import_lines)
set(expected_functions "")
set(allowed_lower "")
foreach(line IN LISTS import_lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)$")
    message(FATAL_ERROR "${IMPORTS_FILE}: not '<dll> <function>': ${line}")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" dll_lower)
  list(APPEND expected_functions "${dll_lower}!${CMAKE_MATCH_2}")
  list(APPEND allowed_lower "${dll_lower}")
endforeach()
foreach(dll IN LISTS imported)
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST allowed_lower)
    problem("unexpected import of ${dll}")
  endif()
endforeach()
tavrelo_compare_lists(imported_functions expected_functions import "")
if(NOT imported)
  problem("no import table found: the output format may have changed")
endif()

tavrelo_fail_on_problems("${DLL}")
list(JOIN exported ", " exported_text)
list(JOIN imported ", " imported_text)
message(STATUS "${module_name}: exports ${exported_text}; imports ${imported_text}")
