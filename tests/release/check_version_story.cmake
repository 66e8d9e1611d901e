# One version for the release: the top section of CHANGELOG.md is the
# project's version (no "Unreleased" or older section above it), and every
# release archive README.md names is of that version.
#
# cmake -DVERSION=<x.y.z> -DCHANGELOG=<file> -DREADME=<file>
#       -P check_version_story.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${CHANGELOG} headings REGEX "^## ")
list(GET headings 0 top)
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT top MATCHES "^## ${version_pattern}( |$)")
  message(FATAL_ERROR "${CHANGELOG}: the top section is '${top}', expected "
                      "'## ${VERSION}', the version in project()")
endif()

file(READ ${README} readme)
string(REGEX MATCHALL "tavrelo-[0-9]+\\.[0-9]+\\.[0-9]+" archives "${readme}")
list(REMOVE_DUPLICATES archives)
list(REMOVE_ITEM archives tavrelo-${VERSION})
if(archives)
  message(FATAL_ERROR "${README} names archives of another version: ${archives}")
endif()
