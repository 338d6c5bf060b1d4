# The library list test binds the running program's own exports too.
vell_use_testlibs(base_vellstream_test)
if(TARGET base_vellstream_test)
  set_target_properties(base_vellstream_test PROPERTIES ENABLE_EXPORTS ON)
endif()

# A small program per debug log variant, for the log file at exit.
set(VELL_TEST_HELPER_DIR ${CMAKE_BINARY_DIR}/testlibs/helpers)
foreach(variant debuglog debuglog_null)
  add_executable(vell_logexit_${variant} ${CMAKE_CURRENT_LIST_DIR}/helpers/logexit.cpp)
  target_link_libraries(vell_logexit_${variant} PRIVATE vell_${variant})
  set_target_properties(vell_logexit_${variant} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELL_TEST_HELPER_DIR})
endforeach()
if(TARGET base_debuglog_test)
  add_dependencies(base_debuglog_test vell_logexit_debuglog vell_logexit_debuglog_null)
  target_compile_definitions(base_debuglog_test PRIVATE VELL_TEST_HELPER_DIR="${VELL_TEST_HELPER_DIR}")
endif()
