# Test libraries and settings of the utility library's tests. The libraries
# are built into their own folder, not beside the deliverables.
set(VELL_UTIL_TESTLIBS_DIR ${CMAKE_BINARY_DIR}/testlibs/util)

add_library(utiltest_versioned SHARED ${CMAKE_CURRENT_LIST_DIR}/testlib_version.cpp)
vell_set_version(utiltest_versioned 1 2 0 34)
add_library(utiltest_plain SHARED ${CMAKE_CURRENT_LIST_DIR}/testlib_version.cpp)
set_target_properties(utiltest_versioned utiltest_plain PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${VELL_UTIL_TESTLIBS_DIR})

# The version functions read the running program's own record.
vell_set_version(vellamor_appversion_test 1 2 0 34)

foreach(t vellamor_text_test vellamor_system_test vellamor_allocator_test vellamor_exports_test
          vellamor_appversion_test vellamor_appnoversion_test)
  if(TARGET ${t})
    add_dependencies(${t} vellamor utiltest_versioned utiltest_plain)
    target_compile_definitions(${t} PRIVATE VELL_UTIL_TESTLIBS="${VELL_UTIL_TESTLIBS_DIR}")
  endif()
endforeach()
