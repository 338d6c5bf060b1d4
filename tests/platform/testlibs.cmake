# Small libraries for the tests of module loading, the library list, named
# streams and function lookup. They go to their own folder, never to the
# program folder of the real deliverables; each test copies what it needs
# into a temporary program folder.
set(VELL_TESTLIB_DIR ${CMAKE_BINARY_DIR}/testlibs/modules)
set(tl ${CMAKE_CURRENT_LIST_DIR}/testlibs)

function(vell_test_library target output dir)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} LIBRARY_OUTPUT_DIRECTORY ${dir})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

vell_test_library(vell_testlib_delta delta ${VELL_TESTLIB_DIR}/deps ${tl}/delta.cpp)
vell_add_resources(vell_testlib_delta Delta_Data ${tl}/delta_data.txt)

vell_test_library(vell_testlib_alpha alpha ${VELL_TESTLIB_DIR} ${tl}/alpha.cpp)
vell_add_resources(vell_testlib_alpha control_codes ${tl}/alpha_control_codes.txt Shared_Data ${tl}/alpha_shared.txt)

vell_test_library(vell_testlib_beta Beta ${VELL_TESTLIB_DIR} ${tl}/beta.cpp)
vell_add_resources(vell_testlib_beta Shared_Data ${tl}/beta_shared.txt)
vell_add_resources(vell_testlib_beta BETA_TABLE ${tl}/beta_table.txt)

vell_test_library(vell_testlib_gamma gamma ${VELL_TESTLIB_DIR} ${tl}/gamma.cpp)
target_link_libraries(vell_testlib_gamma PRIVATE vell_testlib_delta)
# An absolute search path, so a copy of gamma in any folder still finds delta.
set_target_properties(vell_testlib_gamma PROPERTIES BUILD_RPATH ${VELL_TESTLIB_DIR}/deps)

add_custom_target(vell_testlibs DEPENDS vell_testlib_alpha vell_testlib_beta vell_testlib_gamma vell_testlib_delta)

# Tests that use them: depend on the build and know where they are.
function(vell_use_testlibs test)
  if(TARGET ${test})
    add_dependencies(${test} vell_testlibs)
    target_compile_definitions(${test} PRIVATE VELL_TESTLIB_DIR="${VELL_TESTLIB_DIR}")
  endif()
endfunction()

vell_use_testlibs(platform_module_test)
