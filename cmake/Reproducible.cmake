# Reproducible builds: one commit gives the same bytes whatever folder it is
# built in and whenever. Compiled code names the source and build folders
# as "." (file names in the debug information, __FILE__); Windows images
# carry no link time stamp; the build RPATH is relative to the program, so
# that its length, which the installed RPATH inherits, does not depend on
# the build folder. The archives' time stamps, and those of the Windows
# images in them, come from SOURCE_DATE_EPOCH (cmake/Packaging.cmake).

# The build folder last: GCC takes the last matching map first, and the
# build folder may lie inside the source folder.
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>)

if(WIN32)
  # Neither the header's TimeDateStamp nor the export directory's: both are
  # left zero. The header checksum then follows from the image's bytes.
  add_link_options(-Wl,--no-insert-timestamp)
else()
  # A build-id from the contents, not a random one, whatever the
  # toolchain's default.
  add_link_options(-Wl,--build-id=sha1)
endif()

set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# objcopy as the build runs it: it writes a Windows image's time stamp anew,
# the current time unless SOURCE_DATE_EPOCH says otherwise, so the build
# fixes it at none (0). Packing (CPack's strip, the installed debug link)
# sets the archives' images to SOURCE_DATE_EPOCH itself.
set(TAVRELO_OBJCOPY ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
