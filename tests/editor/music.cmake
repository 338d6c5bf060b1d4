# The music test reads the shipped music tables from the source tree.
if(TARGET editor_music_test)
  target_compile_definitions(editor_music_test PRIVATE VELL_MUSIC_TABLES="${CMAKE_SOURCE_DIR}/editor/data")
endif()
