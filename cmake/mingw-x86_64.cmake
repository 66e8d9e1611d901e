# Cross build for 64-bit Windows with MinGW-w64; tests run under Wine.
set(TAVRELO_MINGW_TRIPLET x86_64-w64-mingw32)
set(TAVRELO_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
