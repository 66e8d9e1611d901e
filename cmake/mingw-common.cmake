# What both MinGW-w64 toolchain files share.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAVRELO_MINGW_TRIPLET})

# The -posix variants have std::thread and std::mutex; the unsuffixed names
# follow update-alternatives and differ between machines.
set(CMAKE_C_COMPILER ${TAVRELO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRELO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRELO_MINGW_TRIPLET}-windres)
set(TAVRELO_DLLTOOL ${TAVRELO_MINGW_TRIPLET}-dlltool)
set(TAVRELO_OBJDUMP ${TAVRELO_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVRELO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only with -static do the binaries import nothing but KERNEL32 and msvcrt
# (the posix runtime would otherwise pull in libwinpthread-1.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Programs built here run under Wine; the project replaces this with a
# wrapper of its build folder (cmake/Wine.cmake).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
