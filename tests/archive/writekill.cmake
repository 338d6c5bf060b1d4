# The tests that kill a writer at every write it makes carry the shim that
# stands between them and write()/ftruncate() (tests/fixtures/writekill).
if(TARGET archive_lgp_kill_test)
  target_sources(archive_lgp_kill_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/writekill/WriteKill.cpp)
endif()
