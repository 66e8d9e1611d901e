# Checks how a Windows image (the DLL or the tool) ships, from its headers:
# the Windows version it requires, no link time: the file header's time
# stamp is TIME_STAMP (0 unless given; the archives' images have
# SOURCE_DATE_EPOCH's), the export directory's (EXPORTS: the image has one)
# is 0; with DEBUG_FILE no
# debug sections, but a debug link and that separate debug file; with
# NOT_IMPORTED no import of the DLL of that name (any case).
#
# cmake -DOBJDUMP=<objdump> -DIMAGE=<file> -DOS_VERSION=<major>.<minor>
#       [-DTIME_STAMP=<seconds>] [-DEXPORTS=ON] [-DDEBUG_FILE=<file>]
#       [-DNOT_IMPORTED=<dll>] -P check_pe_image.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/table_checks.cmake)

tavrelo_require_variables(OBJDUMP IMAGE OS_VERSION)
string(REPLACE "." ";" wanted "${OS_VERSION}")
list(GET wanted 0 wanted_major)
list(GET wanted 1 wanted_minor)

if(DEFINED DEBUG_FILE)
  tavrelo_listing(headers "${IMAGE}" "${OBJDUMP}" -h)
  set(debug_link FALSE)
  foreach(line IN LISTS headers)
    if(line MATCHES "^ *[0-9]+ (\\.debug_[a-z_]+)")
      problem("debug section ${CMAKE_MATCH_1} is still in the image")
    elseif(line MATCHES "^ *[0-9]+ \\.gnu_debuglink ")
      set(debug_link TRUE)
    endif()
  endforeach()
  if(NOT debug_link)
    problem("no debug link names the separate debug file")
  endif()
  if(NOT EXISTS "${DEBUG_FILE}")
    problem("no debug file ${DEBUG_FILE}")
  endif()
endif()

tavrelo_listing(private "${IMAGE}" "${OBJDUMP}" -p)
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

# The file header's TimeDateStamp, read from the bytes (objdump prints it
# in the local time zone): 4 bytes after "PE\0\0" and the machine and
# section count, at the offset that 0x3C gives.
file(READ "${IMAGE}" pe_offset OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" pe_offset "${pe_offset}")
math(EXPR stamp_offset "0x${pe_offset} + 8")
file(READ "${IMAGE}" stamp OFFSET ${stamp_offset} LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" stamp "${stamp}")
math(EXPR stamp "0x${stamp}")
if(NOT DEFINED TIME_STAMP)
  set(TIME_STAMP 0)
endif()
if(NOT stamp EQUAL TIME_STAMP)
  problem("the file header's time stamp is ${stamp}, expected ${TIME_STAMP}")
endif()
set(export_stamp "")
foreach(line IN LISTS private)
  if(line MATCHES "^Time/Date stamp[ \t]+([0-9a-fA-F]+)")
    set(export_stamp ${CMAKE_MATCH_1})
  endif()
endforeach()
if(EXPORTS AND export_stamp STREQUAL "")
  problem("objdump shows no export directory")
elseif(NOT export_stamp MATCHES "^0*$")
  problem("the export directory's time stamp is 0x${export_stamp}, "
          "expected none (0)")
endif()

if(DEFINED NOT_IMPORTED)
  string(TOUPPER "${NOT_IMPORTED}" unwanted)
  set(imported "")
  foreach(line IN LISTS private)
    if(line MATCHES "DLL Name: (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" name)
      list(APPEND imported "${name}")
      string(TOUPPER "${name}" name)
      if(name STREQUAL unwanted)
        problem("the image imports ${NOT_IMPORTED}")
      endif()
    endif()
  endforeach()
  # An image whose import table was not read would pass unseen.
  if(imported STREQUAL "")
    problem("objdump shows no imported DLL at all")
  endif()
endif()

tavrelo_fail_on_problems("${IMAGE}")
