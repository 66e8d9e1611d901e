# Checks that only the OS seam's backends include an operating system's
# headers: everywhere else in src/, and in platform/platform.h, the seam's
# own declarations, an include in angle brackets names a standard library
# header (a bare name: <string>, <cstdint>) or a compiler's intrinsics
# (<emmintrin.h>, <immintrin.h>), never <windows.h>, <unistd.h>,
# <sys/stat.h> and the like.
#
# cmake -DSOURCE_DIR=<the sources' src folder> -P check_system_headers.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/table_checks.cmake)

tavrelo_require_variables(SOURCE_DIR)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h
     ${SOURCE_DIR}/*.cpp)
set(portable_files "")
foreach(file IN LISTS files)
  if(NOT file MATCHES "^platform/" OR file STREQUAL "platform/platform.h")
    list(APPEND portable_files ${file})
  endif()
endforeach()
# A wrong folder would otherwise pass with nothing checked.
if(NOT "platform/platform.h" IN_LIST portable_files OR
   NOT "store/entry_file.h" IN_LIST portable_files)
  message(FATAL_ERROR "${SOURCE_DIR} is not the sources' src folder")
endif()

foreach(file IN LISTS portable_files)
  file(STRINGS ${SOURCE_DIR}/${file} includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1"
           header "${line}")
    if(NOT header MATCHES "^[a-z_]+$" AND
       NOT header MATCHES "^[a-z0-9]*intrin\\.h$")
      problem("${file} includes <${header}>")
    endif()
  endforeach()
endforeach()

tavrelo_fail_on_problems("system headers outside the OS seam")
