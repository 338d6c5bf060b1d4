# A generator of a demo sound folder for trying the sound tool by hand (not
# run by ctest).
add_executable(vell_sound_demo ${CMAKE_CURRENT_LIST_DIR}/sound_demo_data.cpp)
set_target_properties(vell_sound_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELL_TEST_BIN_DIR})
target_link_libraries(vell_sound_demo PRIVATE vellfixtures vell_debuglog PkgConfig::SNDFILE)
