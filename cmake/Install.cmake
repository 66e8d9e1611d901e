# Installation: the header, the library (on Windows the DLL, its GNU and
# Microsoft import libraries and the module-definition files), the tool, a
# CMake package configuration and, natively, a pkg-config file; a README
# for the installed folder, the changelog, and the client examples with the
# C# and Python bindings. Everything belongs to the component "tavrelo",
# except the separate debug information of the library and the tool, which
# is "debug".
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/DebugInfo.cmake)

set(TAVRELO_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrelo)
if(WIN32)
  # A Windows installation is a folder of its own: the notes go at its top.
  set(TAVRELO_INSTALL_DOCDIR .)
  set(TAVRELO_INSTALL_EXAMPLESDIR examples)
else()
  set(TAVRELO_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(TAVRELO_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/tavrelo.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT tavrelo)

# The repository's README is about the sources; the installed folder gets
# one about itself, every path in it true there (tests/release checks).
# TAVRELO_RELEASE_NAME, the release archive's name and top folder, is
# cmake/Packaging.cmake's too.
if(WIN32)
  set(TAVRELO_README_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/archive-README-windows.md.in)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(TAVRELO_PACKAGE_SYSTEM win32)
    set(TAVRELO_WINDOWS_WIDTH 32-bit)
    set(TAVRELO_DOTNET_PLATFORM x86)
    string(CONCAT TAVRELO_DECORATED_DEF_ROW
      "; `lib\\tavrelo-i686-decorated.def`, the decorated names "
      "(`BdcSetOvPrinter@24`) that 32-bit import libraries are made from")
  else()
    set(TAVRELO_PACKAGE_SYSTEM win64)
    set(TAVRELO_WINDOWS_WIDTH 64-bit)
    set(TAVRELO_DOTNET_PLATFORM x64)
    set(TAVRELO_DECORATED_DEF_ROW "")
  endif()
else()
  set(TAVRELO_README_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/archive-README-linux.md.in)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}"
         TAVRELO_PACKAGE_SYSTEM)
endif()
set(TAVRELO_RELEASE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${TAVRELO_PACKAGE_SYSTEM})
configure_file(${TAVRELO_README_TEMPLATE} ${PROJECT_BINARY_DIR}/README.md @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${TAVRELO_INSTALL_DOCDIR} COMPONENT tavrelo)

# The client examples as they are in the sources: the C programs, and the
# C# and Python bindings, each with its README and example.
foreach(_tavrelo_example IN ITEMS
        c-linked/main.c c-loadlibrary/main.c
        csharp/README.md csharp/Tavrelo.cs csharp/Example.cs csharp/dllmap.config
        python/README.md python/tavrelo.py python/tavrelo_example.py)
  get_filename_component(_tavrelo_folder ${_tavrelo_example} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/${_tavrelo_example}
          DESTINATION ${TAVRELO_INSTALL_EXAMPLESDIR}/${_tavrelo_folder}
          COMPONENT tavrelo)
endforeach()
install(TARGETS tavrelo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT tavrelo)
tavrelo_install_debug_info(tavrelo_tool ${CMAKE_INSTALL_BINDIR}
                           tavrelo${CMAKE_EXECUTABLE_SUFFIX})

# The DLL goes beside the programs (bin/), as Windows looks for it there;
# its import library goes to lib/.
install(TARGETS tavrelo EXPORT tavreloTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tavrelo
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tavrelo
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tavrelo)
if(NOT WIN32)
  # The versioned file itself (libtavrelo.so.1.1.0); the soname and the
  # namelink are symbolic links to it.
  tavrelo_install_debug_info(tavrelo ${CMAKE_INSTALL_LIBDIR}
    ${CMAKE_SHARED_LIBRARY_PREFIX}tavrelo${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION})
endif()
install(EXPORT tavreloTargets NAMESPACE tavrelo::
        DESTINATION ${TAVRELO_CONFIG_DIR} COMPONENT tavrelo)

if(WIN32)
  install(FILES ${TAVRELO_MSVC_IMPORT_LIBRARY_FILE} ${TAVRELO_DEF}
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tavrelo)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    install(FILES ${TAVRELO_DECORATED_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT tavrelo)
  endif()
  install(FILES ${TAVRELO_DEBUG_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT debug)
  set(TAVRELO_PACKAGE_FOR_WINDOWS TRUE)
else()
  # pkg-config finds the prefix from the file's own place, so that an
  # installed copy can be moved (and installed with --prefix).
  file(RELATIVE_PATH TAVRELO_PC_TO_PREFIX
       /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tavrelo.pc.in
                 ${PROJECT_BINARY_DIR}/tavrelo.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tavrelo.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT tavrelo)
  set(TAVRELO_PACKAGE_FOR_WINDOWS FALSE)
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavreloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tavreloConfig.cmake
  INSTALL_DESTINATION ${TAVRELO_CONFIG_DIR})
# Same major version; the file also refuses a copy of the other width.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavreloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavreloConfig.cmake
              ${PROJECT_BINARY_DIR}/tavreloConfigVersion.cmake
        DESTINATION ${TAVRELO_CONFIG_DIR} COMPONENT tavrelo)
