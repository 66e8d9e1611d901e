# Installation: the header, the library (on Windows the DLL, its GNU and
# Microsoft import libraries and the module-definition files), the tool, a
# CMake package configuration and, natively, a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVRELO_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrelo)

install(FILES ${PROJECT_SOURCE_DIR}/include/tavrelo.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tavrelo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # The DLL goes beside the programs, as Windows looks for it there.
  install(TARGETS tavrelo
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${TAVRELO_MSVC_IMPORT_LIBRARY_FILE} ${TAVRELO_DEF}
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    install(FILES ${TAVRELO_DECORATED_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  set(TAVRELO_LIBRARY_FILE ${CMAKE_INSTALL_BINDIR}/TAVRELO.DLL)
  set(TAVRELO_GNU_IMPORT_LIBRARY
      ${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:tavrelo>)
  set(TAVRELO_MSVC_IMPORT_LIBRARY ${CMAKE_INSTALL_LIBDIR}/TAVRELO.lib)
  set(TAVRELO_IMPORTED_SONAME "")
  set(TAVRELO_PACKAGE_FOR_WINDOWS TRUE)
else()
  install(TARGETS tavrelo LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(TAVRELO_LIBRARY_FILE
      ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tavrelo>)
  set(TAVRELO_GNU_IMPORT_LIBRARY "")
  set(TAVRELO_MSVC_IMPORT_LIBRARY "")
  set(TAVRELO_IMPORTED_SONAME "$<TARGET_SONAME_FILE_NAME:tavrelo>")
  set(TAVRELO_PACKAGE_FOR_WINDOWS FALSE)

  # pkg-config finds the prefix from the file's own place, so that an
  # installed copy can be moved (and installed with --prefix).
  file(RELATIVE_PATH TAVRELO_PC_TO_PREFIX
       /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tavrelo.pc.in
                 ${PROJECT_BINARY_DIR}/tavrelo.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tavrelo.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

# The configuration names files relative to the installed prefix; the
# generator expressions are resolved by file(GENERATE).
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavreloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tavreloConfig.cmake.configured
  INSTALL_DESTINATION ${TAVRELO_CONFIG_DIR})
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tavreloConfig.cmake
     INPUT ${PROJECT_BINARY_DIR}/tavreloConfig.cmake.configured)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavreloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavreloConfig.cmake
              ${PROJECT_BINARY_DIR}/tavreloConfigVersion.cmake
        DESTINATION ${TAVRELO_CONFIG_DIR})
