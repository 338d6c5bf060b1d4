# A tool library for the editor's tests, built into a folder of its own (never
# the program folder, which real programs scan); the tests load it from there.
set(EDITOR_TESTPLUGIN_DIR ${CMAKE_BINARY_DIR}/testlibs/editor)
add_library(editor_testplugin SHARED EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/editor_testplugin.cpp)
set_target_properties(editor_testplugin PROPERTIES OUTPUT_NAME zarnitestplugin
  LIBRARY_OUTPUT_DIRECTORY ${EDITOR_TESTPLUGIN_DIR})
target_link_libraries(editor_testplugin PRIVATE vellarchive vell_debuglog_null)
vell_module(editor_testplugin)

foreach(t editor_plugin_test)
  if(TARGET ${t})
    add_dependencies(${t} editor_testplugin)
    target_compile_definitions(${t} PRIVATE
      EDITOR_TESTPLUGIN="${EDITOR_TESTPLUGIN_DIR}/libzarnitestplugin.so")
  endif()
endforeach()
