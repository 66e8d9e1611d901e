# The Wine prefix of a cross build folder, created once by the build, and the
# wrapper that runs every Windows program of the folder in it.
set(TAVRELO_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(TAVRELO_WINE_PREFIX_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/make-wine-prefix.sh)
set(TAVRELO_WINE_LOCALES ${PROJECT_BINARY_DIR}/wine-locales)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${PROJECT_BINARY_DIR}/wine-run
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_custom_command(OUTPUT ${TAVRELO_WINE_PREFIX}.ready
  COMMAND ${TAVRELO_WINE_PREFIX_SCRIPT} ${TAVRELO_WINE_PREFIX} ${TAVRELO_WINE_ARCH}
  COMMENT "Creating the Wine prefix (once per build folder)")
add_custom_target(wine_prefix ALL DEPENDS ${TAVRELO_WINE_PREFIX}.ready)

# Locales for the tests that run under other ANSI code pages (932, 936, 950).
add_custom_command(OUTPUT ${TAVRELO_WINE_LOCALES}/.ready
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/make-wine-locales.sh ${TAVRELO_WINE_LOCALES}
          ja_JP zh_CN zh_TW
  COMMENT "Generating the locales of the code-page tests")
add_custom_target(wine_locales ALL DEPENDS ${TAVRELO_WINE_LOCALES}/.ready)

# Every test program runs through the wrapper; set here rather than in the
# toolchain file, which cannot know which project's build folder holds it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)
