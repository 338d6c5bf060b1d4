# A generator of demo data for trying the editor by hand (not run by ctest).
# Built by the test build and, through tests/demo, by a build without tests.
add_executable(vell_demo_data ${CMAKE_CURRENT_LIST_DIR}/demo_data.cpp)
set_target_properties(vell_demo_data PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELL_TEST_BIN_DIR})
target_link_libraries(vell_demo_data PRIVATE vellfixtures vell_debuglog)
