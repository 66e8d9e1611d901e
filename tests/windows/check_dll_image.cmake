# Checks how a DLL ships, as objdump prints its headers: no debug sections
# (they lie in a separate file, named by a debug link), and the Windows
# version it requires.
#
# cmake -DOBJDUMP=<objdump> -DDLL=<file> -DOS_VERSION=<major>.<minor>
#       -P check_dll_image.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/table_checks.cmake)

tavrelo_require_variables(OBJDUMP DLL OS_VERSION)
string(REPLACE "." ";" wanted "${OS_VERSION}")
list(GET wanted 0 wanted_major)
list(GET wanted 1 wanted_minor)

tavrelo_listing(headers "${DLL}" "${OBJDUMP}" -h)
set(debug_link FALSE)
foreach(line IN LISTS headers)
  if(line MATCHES "^ *[0-9]+ (\\.debug_[a-z_]+)")
    problem("debug section ${CMAKE_MATCH_1} is still in the DLL")
  elseif(line MATCHES "^ *[0-9]+ \\.gnu_debuglink ")
    set(debug_link TRUE)
  endif()
endforeach()
if(NOT debug_link)
  problem("no debug link names the separate debug file")
endif()
if(NOT EXISTS "${DLL}.debug")
  problem("no debug file ${DLL}.debug")
endif()

tavrelo_listing(private "${DLL}" "${OBJDUMP}" -p)
foreach(field IN ITEMS OSystem Subsystem)
  set(major "")
  set(minor "")
  foreach(line IN LISTS private)
    if(line MATCHES "^Major${field}Version[ \t]+([0-9]+)")
      set(major "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Minor${field}Version[ \t]+([0-9]+)")
      set(minor "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT "${major}.${minor}" STREQUAL "${wanted_major}.${wanted_minor}")
    problem("${field} version is '${major}.${minor}', expected ${OS_VERSION}")
  endif()
endforeach()

tavrelo_fail_on_problems("${DLL}")
