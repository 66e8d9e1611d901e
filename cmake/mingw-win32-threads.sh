#!/bin/sh
# Compiler and linker launcher for TAVRELO.DLL: runs the -win32 threading
# variant of the MinGW-w64 compiler CMake chose (the -posix one, which the
# tests need for std::thread and std::mutex). Only the DLL is built this way,
# so that the static winpthreads runtime, its thread-suspending imports and
# its TLS callbacks stay out of what ships.
compiler=$1
shift
case $compiler in
  *-posix) ;;
  *)
    echo "mingw-win32-threads.sh: expected a -posix compiler, got '$compiler'" >&2
    exit 1
    ;;
esac
exec "${compiler%-posix}-win32" "$@"
