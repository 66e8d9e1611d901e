# Reads exports/exports.txt and writes what the linkers need from it into
# the build folder: the module-definition file (undecorated names with their
# ordinals), the decorated one for 32-bit import libraries, and the Linux
# version script. Sets TAVRELO_EXPORT_NAMES (the names in ordinal order) and
# TAVRELO_EXPORT_TABLE (name:ordinal:bytes), which the tests check against.
set(TAVRELO_EXPORTS_FILE ${PROJECT_SOURCE_DIR}/exports/exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TAVRELO_EXPORTS_FILE})

file(STRINGS ${TAVRELO_EXPORTS_FILE} _tavrelo_export_lines
     REGEX "^[^#]")
set(TAVRELO_EXPORT_NAMES "")
set(TAVRELO_EXPORT_TABLE "")
set(_tavrelo_def_lines "")
set(_tavrelo_decorated_def_lines "")
set(_tavrelo_map_lines "")
set(_tavrelo_next_ordinal 1)
foreach(_tavrelo_line IN LISTS _tavrelo_export_lines)
  if(NOT _tavrelo_line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) +([0-9]+) +([0-9]+) *$")
    message(FATAL_ERROR "${TAVRELO_EXPORTS_FILE}: cannot read '${_tavrelo_line}'")
  endif()
  set(_tavrelo_name ${CMAKE_MATCH_1})
  set(_tavrelo_ordinal ${CMAKE_MATCH_2})
  set(_tavrelo_bytes ${CMAKE_MATCH_3})
  # Applications that import by ordinal rely on 1, 2, 3, ... without gaps.
  if(NOT _tavrelo_ordinal EQUAL _tavrelo_next_ordinal)
    message(FATAL_ERROR "${TAVRELO_EXPORTS_FILE}: ${_tavrelo_name} has "
                        "ordinal ${_tavrelo_ordinal}, expected ${_tavrelo_next_ordinal}")
  endif()
  math(EXPR _tavrelo_next_ordinal "${_tavrelo_next_ordinal} + 1")
  list(APPEND TAVRELO_EXPORT_NAMES ${_tavrelo_name})
  list(APPEND TAVRELO_EXPORT_TABLE ${_tavrelo_name}:${_tavrelo_ordinal}:${_tavrelo_bytes})
  string(APPEND _tavrelo_def_lines "    ${_tavrelo_name} @${_tavrelo_ordinal}\n")
  string(APPEND _tavrelo_decorated_def_lines
         "    ${_tavrelo_name}@${_tavrelo_bytes} @${_tavrelo_ordinal}\n")
  string(APPEND _tavrelo_map_lines "    ${_tavrelo_name};\n")
endforeach()

# An unchanged file is left alone, so that nothing relinks after a configure
# run that changed nothing.
function(_tavrelo_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old_content)
    if(old_content STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

set(TAVRELO_DEF ${PROJECT_BINARY_DIR}/exports/tavrelo.def)
set(TAVRELO_DECORATED_DEF ${PROJECT_BINARY_DIR}/exports/tavrelo-i686-decorated.def)
set(TAVRELO_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/exports/tavrelo.map)
_tavrelo_write_if_changed(${TAVRELO_DEF}
  "LIBRARY TAVRELO.DLL\nEXPORTS\n${_tavrelo_def_lines}")
_tavrelo_write_if_changed(${TAVRELO_DECORATED_DEF}
  "; Decorated __stdcall names for 32-bit import libraries: the number after
; the name's @ is the size of the arguments in bytes.
LIBRARY TAVRELO.DLL\nEXPORTS\n${_tavrelo_decorated_def_lines}")
_tavrelo_write_if_changed(${TAVRELO_VERSION_SCRIPT}
  "/* The native library exports these functions and nothing else. */
{\n  global:\n${_tavrelo_map_lines}  local: *;\n};\n")
