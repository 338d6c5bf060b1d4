# The console tests run from a program folder of their own that holds the
# utility library and the console library (links to the built files), as the
# editor's folder does: the console library binds its utility functions and
# scans its libraries there. The programs export their own test executers.
set(VELL_CONSOLE_TEST_DIR ${CMAKE_BINARY_DIR}/testlibs/console)
add_custom_target(vell_console_testdir
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELL_CONSOLE_TEST_DIR}
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vellamor> ${VELL_CONSOLE_TEST_DIR}/libvellamor.so
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:vellconsole> ${VELL_CONSOLE_TEST_DIR}/libvellconsole.so
  DEPENDS vellamor vellconsole)
foreach(t console_core_test console_commands_test console_exit_test console_vcl_test console_windows_test)
  if(TARGET ${t})
    add_dependencies(${t} vell_console_testdir)
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELL_CONSOLE_TEST_DIR} ENABLE_EXPORTS ON)
    target_compile_definitions(${t} PRIVATE VELL_CONSOLE_TEST_DIR="${VELL_CONSOLE_TEST_DIR}/")
  endif()
endforeach()
