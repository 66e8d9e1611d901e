# Separate debug information for what is installed: the DLL keeps its own
# (cmake/WindowsLibrary.cmake); tavrelo_install_debug_info() does the same
# for another target when it is installed. The archives ship the programs
# stripped (CPACK_STRIP_FILES), so the debug files go to the "debug"
# component, beside the file they describe, and the installed file gets a
# debug link naming its debug file, where gdb finds it.

# tavrelo_install_debug_info(TARGET DESTINATION FILE_NAME): TARGET installed
# as DESTINATION/FILE_NAME by an install() rule called before this one.
function(tavrelo_install_debug_info target destination file_name)
  set(debug_file ${PROJECT_BINARY_DIR}/debug-info/${file_name}.debug)
  add_custom_command(OUTPUT ${debug_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debug-info
    COMMAND ${TAVRELO_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
            ${debug_file}
    DEPENDS ${target}
    COMMENT "Keeping the debug information of ${file_name}")
  add_custom_target(${target}_debug_info ALL DEPENDS ${debug_file})
  install(FILES ${debug_file} DESTINATION ${destination} COMPONENT debug)
  # After the install rule of the target itself, which strips it when asked
  # to. An earlier link, from installing over an older copy, is replaced.
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${file_name}")
  install(CODE "
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.gnu_debuglink
                            \"--add-gnu-debuglink=${debug_file}\" \"${installed}\"
                    COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT tavrelo)
endfunction()
