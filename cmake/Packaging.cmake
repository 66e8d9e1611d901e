# Release archives with CPack, made from an installation of this build:
# tavrelo-VERSION-win32.zip / -win64.zip on Windows, a .tar.gz elsewhere,
# each with everything installed except the separate debug information,
# which gets an archive of its own (-debug). scripts/build.sh collects them.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_COMPONENTS_ALL tavrelo debug)

set(CPACK_PACKAGE_NAME tavrelo)
set(CPACK_PACKAGE_VENDOR "${TAVRELO_COMPANY_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Kept apart: include(CPack) leaves CPACK_PACKAGE_FILE_NAME set to the
# source archive's name.
# TAVRELO_RELEASE_NAME comes from cmake/Install.cmake, whose README names it.
set(TAVRELO_PACKAGE_FILE_NAME ${TAVRELO_RELEASE_NAME})
set(CPACK_PACKAGE_FILE_NAME ${TAVRELO_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_TAVRELO_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
# Both archives unpack into one folder of the release's name, so that the
# debug files land beside the DLL, where gdb looks for them.
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The archives' programs and libraries without their debug information (the
# tool's alone is several megabytes), which the debug archive holds
# (cmake/DebugInfo.cmake).
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
# Reproducible archives: CPack orders the files by name and takes every
# time stamp from SOURCE_DATE_EPOCH, set here from the last commit unless
# the environment sets it.
find_package(Git QUIET)
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in
               ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
# Only the binary archives: the sources are the repository.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
