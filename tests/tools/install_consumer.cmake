# Installs the build into a folder of its own, checks what landed there,
# builds a consumer project against it with find_package (and natively with
# pkg-config), then runs the consumer and the installed tool, under Wine for
# a Windows build.
#
# -D: BUILD_DIR, WORK_DIR, CONSUMER_SOURCE, GENERATOR, LIBDIR, INCLUDEDIR,
# BINDIR, WINDOWS (bool), EMULATOR (empty natively), TOOLCHAIN_FILE (empty
# natively), C_COMPILER, PKG_CONFIG (empty when there is none), DECORATED_DEF
# (bool: a 32-bit Windows build).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_command.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected
  ${INCLUDEDIR}/tavrelo.h
  ${LIBDIR}/cmake/tavrelo/tavreloConfig.cmake
  ${LIBDIR}/cmake/tavrelo/tavreloConfigVersion.cmake)
if(WINDOWS)
  list(APPEND expected ${BINDIR}/TAVRELO.DLL ${BINDIR}/tavrelo.exe
       ${LIBDIR}/libTAVRELO.dll.a ${LIBDIR}/TAVRELO.lib ${LIBDIR}/tavrelo.def)
  if(DECORATED_DEF)
    list(APPEND expected ${LIBDIR}/tavrelo-i686-decorated.def)
  endif()
else()
  list(APPEND expected ${BINDIR}/tavrelo ${LIBDIR}/libtavrelo.so
       ${LIBDIR}/pkgconfig/tavrelo.pc)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installation lacks ${file}")
  endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
else()
  list(APPEND configure -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
run(COMMAND ${configure})
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

set(run_dir ${WORK_DIR}/run)
file(MAKE_DIRECTORY ${run_dir})
if(WINDOWS)
  set(consumer ${WORK_DIR}/build/consumer.exe)
  set(tool ${prefix}/${BINDIR}/tavrelo.exe)
else()
  set(consumer ${WORK_DIR}/build/consumer)
  set(tool ${prefix}/${BINDIR}/tavrelo)
endif()
run(COMMAND ${EMULATOR} ${consumer} WORKING_DIRECTORY ${run_dir}
    EXPECT_OUTPUT "consumer: 1 entry in group G")
# The installed tool finds the installed library by itself.
run(COMMAND ${EMULATOR} ${tool} count . --group G WORKING_DIRECTORY ${run_dir}
    EXPECT_OUTPUT "^1\r?\n$")

if(PKG_CONFIG AND NOT WINDOWS)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tavrelo
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know tavrelo")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(COMMAND ${C_COMPILER} ${CONSUMER_SOURCE}/consumer.c ${flags}
          -o ${WORK_DIR}/consumer-pkg-config)
  file(REMOVE ${run_dir}/mlovrtq.dat)
  run(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
          ${WORK_DIR}/consumer-pkg-config
      WORKING_DIRECTORY ${run_dir} EXPECT_OUTPUT "consumer: 1 entry")
endif()
run(COMMAND ${EMULATOR} ${tool} remove . WORKING_DIRECTORY ${run_dir})
