# TAVRELO.DLL: five exports fixed by the module-definition file, the C++
# runtime linked in statically, and import libraries for GNU and Microsoft
# linkers.
# TAVRELO_DEF and TAVRELO_DECORATED_DEF come from cmake/Exports.cmake.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavrelo-version.rc.in
               ${PROJECT_BINARY_DIR}/tavrelo-version.rc @ONLY)

# The DLL compiles the core and the exports itself, with the -win32
# threading variant of the compilers (see mingw-win32-threads.sh): the
# libraries the tests link keep the -posix runtime they need, and objects of
# the two runtimes are never mixed.
get_target_property(TAVRELO_CORE_SOURCES tavrelo_core SOURCES)
get_target_property(TAVRELO_API_SOURCES tavrelo_api SOURCES)
add_library(tavrelo SHARED ${TAVRELO_DEF} ${TAVRELO_CORE_SOURCES}
                           ${TAVRELO_API_SOURCES}
                           ${PROJECT_SOURCE_DIR}/src/platform/win32/dll_main.cpp
                           ${PROJECT_BINARY_DIR}/tavrelo-version.rc)
target_include_directories(tavrelo PRIVATE ${PROJECT_SOURCE_DIR}/src
                                          ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(tavrelo PRIVATE TAVRELO_BUILDING_LIBRARY
  WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0600)
target_link_libraries(tavrelo PRIVATE tavrelo_warnings)
set(TAVRELO_WIN32_THREADS_LAUNCHER
    ${CMAKE_CURRENT_LIST_DIR}/mingw-win32-threads.sh)
set_target_properties(tavrelo PROPERTIES
  C_COMPILER_LAUNCHER ${TAVRELO_WIN32_THREADS_LAUNCHER}
  CXX_COMPILER_LAUNCHER ${TAVRELO_WIN32_THREADS_LAUNCHER}
  CXX_LINKER_LAUNCHER ${TAVRELO_WIN32_THREADS_LAUNCHER})

# tavrelo_require_windows_7(TARGET): Windows 7 (6.1) as the oldest version
# the image declares it is made for, in the OS and the subsystem fields of
# its header (what the DLL and the tool import is there since Vista).
function(tavrelo_require_windows_7 target)
  target_link_options(${target} PRIVATE
    -Wl,--major-os-version,6,--minor-os-version,1
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,1)
endfunction()
tavrelo_require_windows_7(tavrelo)

# The DLL ships without its debug information, which Windows debuggers
# cannot read anyway; TAVRELO.DLL.debug beside it keeps it for gdb, which
# finds it through the debug link.
set(TAVRELO_DEBUG_FILE $<TARGET_FILE:tavrelo>.debug)
add_custom_command(TARGET tavrelo POST_BUILD
  COMMAND ${TAVRELO_OBJCOPY} --only-keep-debug $<TARGET_FILE:tavrelo>
          ${TAVRELO_DEBUG_FILE}
  COMMAND ${TAVRELO_OBJCOPY} --strip-debug --strip-unneeded
          --add-gnu-debuglink=${TAVRELO_DEBUG_FILE} $<TARGET_FILE:tavrelo>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:tavrelo>
  COMMENT "Keeping TAVRELO.DLL's debug information beside it")
set_target_properties(tavrelo PROPERTIES
  OUTPUT_NAME TAVRELO PREFIX "" SUFFIX ".DLL"
  IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # __stdcall callers reference decorated names (BdcSetOvPrinter@24); the
  # import library that ld writes from the plain names cannot serve them.
  target_link_options(tavrelo PRIVATE -Wl,--enable-stdcall-fixup)
  set_property(TARGET tavrelo APPEND PROPERTY LINK_DEPENDS ${TAVRELO_DECORATED_DEF})
  # Run in the library's folder with its bare name: dlltool names the
  # archive's members after the path it is given, which would carry the
  # build folder into them.
  add_custom_command(TARGET tavrelo POST_BUILD
    COMMAND ${TAVRELO_DLLTOOL} -k -d ${TAVRELO_DECORATED_DEF} -D TAVRELO.DLL
            -l $<TARGET_LINKER_FILE_NAME:tavrelo>
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:tavrelo>
    COMMENT "Writing the decorated 32-bit import library")
  set(TAVRELO_MSVC_MACHINE i386)
  set(TAVRELO_MSVC_DEF ${TAVRELO_DECORATED_DEF})
else()
  set(TAVRELO_MSVC_MACHINE i386:x86-64)
  set(TAVRELO_MSVC_DEF ${TAVRELO_DEF})
endif()

# An import library that the Microsoft linker takes (the GNU one fails there
# on /SAFESEH for x86).
set(TAVRELO_MSVC_IMPORT_LIBRARY_FILE $<TARGET_FILE_DIR:tavrelo>/TAVRELO.lib)
find_program(TAVRELO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
add_custom_command(TARGET tavrelo POST_BUILD
  COMMAND ${TAVRELO_LLVM_DLLTOOL} -m ${TAVRELO_MSVC_MACHINE} -k
          -d ${TAVRELO_MSVC_DEF} -D TAVRELO.DLL
          -l ${TAVRELO_MSVC_IMPORT_LIBRARY_FILE}
  COMMENT "Writing the import library for the Microsoft linker")
