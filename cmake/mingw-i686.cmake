# Cross build for 32-bit Windows with MinGW-w64; tests run under Wine.
set(TAVRELO_MINGW_TRIPLET i686-w64-mingw32)
set(TAVRELO_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# SSE2, which every processor that runs Windows 7 with its updates of 2018
# and later (and Windows 8 or later at all) has: the line-feed search works
# 16 bytes at a time instead of 8 in two 32-bit halves. Windows promises
# x86 code only a 4-byte aligned stack: a function that keeps SSE values on
# it realigns it first.
set(CMAKE_C_FLAGS_INIT "-msse2 -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mincoming-stack-boundary=2")
