# The archive save test kills the editor's writers at every write they make
# (tests/fixtures/writekill).
if(TARGET editor_archive_save_test)
  target_sources(editor_archive_save_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/writekill/WriteKill.cpp)
endif()
