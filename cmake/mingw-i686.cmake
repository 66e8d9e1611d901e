# Cross build for 32-bit Windows with MinGW-w64; tests run under Wine.
set(TAVRELO_MINGW_TRIPLET i686-w64-mingw32)
set(TAVRELO_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
