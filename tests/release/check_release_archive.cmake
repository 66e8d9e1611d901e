# Makes this build's release archives with CPack, unpacks each into an empty
# folder, checks that each holds exactly the files it should, that every
# path its READMEs name is there, and from the unpacked folder alone builds
# and runs clients: a CMake project through find_package (which must also
# refuse a version it does not provide), on Windows a client linked by the
# compiler against the unpacked import library, natively the C# and Python
# bindings with their client tests and every shell block of the READMEs as
# printed, and the unpacked tool. Natively the library's soname is checked,
# on Windows the images' headers.
#
# -D: BUILD_DIR, WORK_DIR, CONSUMER_SOURCE, GENERATOR, PACKAGE_NAME (the main
# archive's name without extension), EXTENSION (zip or tar.gz), MAIN_FILES
# and DEBUG_FILES (comma-separated paths inside the top folder), READMES
# (comma-separated README:BASE, see check_shipped_readmes.py), EXAMPLES_DIR
# and LIBDIR (inside the top folder), VERSION, WINDOWS (bool), EMULATOR
# (empty natively), TOOLCHAIN_FILE (empty natively), C_COMPILER, OBJDUMP,
# OBJCOPY, PYTHON, CLIENT_TESTS (the sources' tests/clients); natively
# READELF, MCS, MONO, LIBRARY_FILE and SONAME (the library's file name and
# soname); on Windows PE_CHECK (check_pe_image.cmake) and OS_VERSION.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_command.cmake)

# Unpacks an archive into a new empty folder and compares the files in it
# with the expected list; sets <top>_DIR to the top folder it holds.
function(unpack_and_compare archive folder expected_text)
  file(MAKE_DIRECTORY ${folder})
  run(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${folder})
  file(GLOB top RELATIVE ${folder} ${folder}/*)
  if(NOT top STREQUAL PACKAGE_NAME)
    message(FATAL_ERROR "${archive} unpacks into '${top}', "
                        "expected one folder ${PACKAGE_NAME}")
  endif()
  file(GLOB_RECURSE found RELATIVE ${folder}/${top} ${folder}/${top}/*)
  string(REPLACE "," ";" expected "${expected_text}")
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "${archive}: missing [${missing}], unexpected [${extra}]")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake
            -B ${WORK_DIR}/packages)

set(archive ${WORK_DIR}/packages/${PACKAGE_NAME}.${EXTENSION})
set(debug_archive ${WORK_DIR}/packages/${PACKAGE_NAME}-debug.${EXTENSION})
file(GLOB made RELATIVE ${WORK_DIR}/packages ${WORK_DIR}/packages/*.${EXTENSION})
set(expected_archives ${PACKAGE_NAME}.${EXTENSION}
                      ${PACKAGE_NAME}-debug.${EXTENSION})
list(SORT made)
list(SORT expected_archives)
if(NOT made STREQUAL expected_archives)
  message(FATAL_ERROR "cpack made [${made}], expected [${expected_archives}]")
endif()

unpack_and_compare(${archive} ${WORK_DIR}/unpacked "${MAIN_FILES}")
set(prefix ${WORK_DIR}/unpacked/${PACKAGE_NAME})
unpack_and_compare(${debug_archive} ${WORK_DIR}/unpacked-debug "${DEBUG_FILES}")

# Each binary that has a debug file ships without debug sections and with a
# debug link naming that file; the debug file holds the debug sections.
function(section_names file result)
  execute_process(COMMAND ${OBJDUMP} -h ${file} RESULT_VARIABLE status
                  OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${file} failed:\n${listing}")
  endif()
  string(REGEX MATCHALL "\n +[0-9]+ +[.a-z_]+" names "${listing}")
  string(REGEX REPLACE "\n +[0-9]+ +" "" names "${names}")
  set(${result} ${names} PARENT_SCOPE)
endfunction()
string(REPLACE "," ";" debug_files "${DEBUG_FILES}")
foreach(debug_file IN LISTS debug_files)
  string(REGEX REPLACE "\\.debug$" "" shipped ${debug_file})
  section_names(${prefix}/${shipped} shipped_sections)
  if(".debug_info" IN_LIST shipped_sections OR
     NOT ".gnu_debuglink" IN_LIST shipped_sections)
    message(FATAL_ERROR "${shipped} is not stripped with a debug link: "
                        "sections ${shipped_sections}")
  endif()
  # The link is the debug file's name, zero bytes, and its checksum.
  execute_process(COMMAND ${OBJCOPY}
                    --dump-section .gnu_debuglink=${WORK_DIR}/debuglink
                    ${prefix}/${shipped} ${WORK_DIR}/debuglink-copy
                  COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS ${WORK_DIR}/debuglink link_text LIMIT_COUNT 1)
  get_filename_component(debug_name ${debug_file} NAME)
  if(NOT link_text STREQUAL debug_name)
    message(FATAL_ERROR "${shipped} links to '${link_text}', expected ${debug_name}")
  endif()
  section_names(${WORK_DIR}/unpacked-debug/${PACKAGE_NAME}/${debug_file}
                debug_sections)
  if(NOT ".debug_info" IN_LIST debug_sections)
    message(FATAL_ERROR "${debug_file} holds no debug information: "
                        "sections ${debug_sections}")
  endif()
endforeach()

# Every path the READMEs name, in the archive or in the debug archive laid
# over it; natively, their shell blocks run as printed (the examples' from
# their own folders, with TAVRELO naming the unpacked one).
string(REPLACE "," ";" readmes "${READMES}")
if(WINDOWS)
  set(readme_system --system windows)
else()
  set(readme_system --system posix --run)
endif()
run(COMMAND ${PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/check_shipped_readmes.py
    --top ${prefix} --also ${WORK_DIR}/unpacked-debug/${PACKAGE_NAME}
    ${readme_system} ${readmes})

set(examples ${prefix}/${EXAMPLES_DIR})
if(NOT WINDOWS)
  foreach(program IN ITEMS READELF MCS MONO)
    if(NOT ${program})
      message(FATAL_ERROR "the release's C# client needs mcs and mono "
                          "(Debian: mono-mcs, mono-runtime), and readelf")
    endif()
  endforeach()
  # The library is its versioned file; the soname and the namelink are
  # links to it, not copies. The tool carries its own copy of the store: it
  # loads no libtavrelo and has no search path to find one by.
  set(library_dir ${prefix}/${LIBDIR})
  execute_process(COMMAND ${READELF} -d ${library_dir}/${LIBRARY_FILE}
                  OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dynamic MATCHES "\\(SONAME\\) +Library soname: \\[${SONAME}\\]")
    message(FATAL_ERROR "${LIBRARY_FILE} has no soname ${SONAME}:\n${dynamic}")
  endif()
  file(REAL_PATH ${library_dir}/${LIBRARY_FILE} library_file)
  foreach(link IN ITEMS ${SONAME} libtavrelo.so)
    file(REAL_PATH ${library_dir}/${link} target)
    if(NOT IS_SYMLINK ${library_dir}/${link} OR NOT target STREQUAL library_file)
      message(FATAL_ERROR "${link} is not a link to ${LIBRARY_FILE}")
    endif()
  endforeach()
  execute_process(COMMAND ${READELF} -d ${prefix}/bin/tavrelo
                  OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  if(dynamic MATCHES "\\(NEEDED\\) +Shared library: \\[libtavrelo")
    message(FATAL_ERROR "the tool loads the library:\n${dynamic}")
  endif()
  if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)")
    message(FATAL_ERROR "the tool has a library search path:\n${dynamic}")
  endif()

  # The C# declarations and their map for Mono, compiled with the client
  # test's checks; the Python module, loading the library by its default
  # name; both find only the unpacked library.
  set(csharp_dir ${WORK_DIR}/csharp-client)
  file(MAKE_DIRECTORY ${csharp_dir})
  set(csharp_program ${csharp_dir}/TavreloClientTest.exe)
  run(COMMAND ${MCS} -nologo -warnaserror+ -out:${csharp_program}
          ${examples}/csharp/Tavrelo.cs ${CLIENT_TESTS}/csharp/TavreloClientTest.cs)
  file(COPY_FILE ${examples}/csharp/dllmap.config ${csharp_program}.config)
  set(environment ${CMAKE_COMMAND} -E env --unset=TAVRELO_LIBRARY
      LD_LIBRARY_PATH=${library_dir})
  run(COMMAND ${environment} ${MONO} ${csharp_program}
      EXPECT_OUTPUT "all checks passed")
  run(COMMAND ${environment} PYTHONPATH=${examples}/python
          ${PYTHON} -B ${CLIENT_TESTS}/python/test_tavrelo.py
      EXPECT_OUTPUT "Ran [1-9][0-9]* tests")
else()
  # Both images as they ship: the Windows they require, and as their time
  # stamp SOURCE_DATE_EPOCH, as cpack set it above (the export directory's
  # stays 0); the tool, which carries the store itself, imports no
  # TAVRELO.DLL.
  include(${BUILD_DIR}/CPackProjectConfig.cmake)
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(FATAL_ERROR "no SOURCE_DATE_EPOCH: the archives' time stamps "
                        "are those of the moment they were made")
  endif()
  foreach(image IN ITEMS bin/TAVRELO.DLL:ON: bin/tavrelo.exe:OFF:TAVRELO.DLL)
    string(REPLACE ":" ";" image "${image}")
    list(GET image 0 file)
    list(GET image 1 exports)
    list(GET image 2 not_imported)
    set(import_check "")
    if(not_imported)
      set(import_check -DNOT_IMPORTED=${not_imported})
    endif()
    run(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DIMAGE=${prefix}/${file}
            -DOS_VERSION=${OS_VERSION} -DTIME_STAMP=$ENV{SOURCE_DATE_EPOCH}
            -DEXPORTS=${exports} ${import_check} -P ${PE_CHECK})
  endforeach()
endif()

# find_package from the unpacked folder, once with a version it provides and
# once with the next major version, which it must refuse.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" wanted_version "${VERSION}")
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
math(EXPR next_major "${major} + 1")
set(configure ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
else()
  list(APPEND configure -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
run(COMMAND ${configure} -B ${WORK_DIR}/refused -DWANTED_VERSION=${next_major}.0
    EXPECT_FAILURE EXPECT_OUTPUT "version: ${VERSION}")
run(COMMAND ${configure} -B ${WORK_DIR}/build -DWANTED_VERSION=${wanted_version})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

set(run_dir ${WORK_DIR}/run)
file(MAKE_DIRECTORY ${run_dir})
if(WINDOWS)
  set(suffix .exe)
endif()
run(COMMAND ${EMULATOR} ${WORK_DIR}/build/archive_consumer${suffix}
    WORKING_DIRECTORY ${run_dir} EXPECT_OUTPUT "all calls as expected")

if(WINDOWS)
  # A client linked the plain way, against the unpacked import library, with
  # the unpacked DLL copied beside it.
  set(client_dir ${WORK_DIR}/client)
  file(MAKE_DIRECTORY ${client_dir})
  run(COMMAND ${C_COMPILER} -std=c11 -Wall -Werror -static
          ${CONSUMER_SOURCE}/archive_consumer.c -I ${prefix}/include
          -L ${prefix}/lib -lTAVRELO -o ${client_dir}/client.exe)
  file(COPY ${prefix}/bin/TAVRELO.DLL DESTINATION ${client_dir})
  run(COMMAND ${EMULATOR} ${client_dir}/client.exe WORKING_DIRECTORY ${run_dir}
      EXPECT_OUTPUT "all calls as expected")
  set(tool ${prefix}/bin/tavrelo.exe)
else()
  set(tool ${prefix}/bin/tavrelo)
endif()

# The unpacked tool runs by itself.
run(COMMAND ${EMULATOR} ${tool} --version EXPECT_OUTPUT "^tavrelo ${VERSION}\r?\n$")
run(COMMAND ${EMULATOR} ${tool} add . --name unpacked --group G
    WORKING_DIRECTORY ${run_dir})
run(COMMAND ${EMULATOR} ${tool} count . --group G WORKING_DIRECTORY ${run_dir}
    EXPECT_OUTPUT "^1\r?\n$")
run(COMMAND ${EMULATOR} ${tool} remove . WORKING_DIRECTORY ${run_dir})
