# Test libraries of the utility binding and heap tests, built into their own
# folder; each binding test copies what it needs into a fresh program folder.
set(VELL_UTIL_TESTLIBS_DIR ${CMAKE_BINARY_DIR}/testlibs/util)

add_library(utiltest_max SHARED ${CMAKE_CURRENT_LIST_DIR}/baseutil_maxlib.cpp)
set_target_properties(utiltest_max PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VELL_UTIL_TESTLIBS_DIR})

if(TARGET base_baseutil_test)
  add_dependencies(base_baseutil_test vellamor utiltest_max)
  target_compile_definitions(base_baseutil_test PRIVATE VELL_UTIL_TESTLIBS="${VELL_UTIL_TESTLIBS_DIR}")
endif()

# A second module with the heap binding, linked by the heap test, which
# carries the binding itself.
add_library(utiltest_heapside SHARED ${CMAKE_CURRENT_LIST_DIR}/heap_sidelib.cpp $<TARGET_OBJECTS:vellmem>)
target_link_libraries(utiltest_heapside PRIVATE vellamor)
vell_module(utiltest_heapside)
set_target_properties(utiltest_heapside PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VELL_UTIL_TESTLIBS_DIR})

if(TARGET base_heap_test)
  target_sources(base_heap_test PRIVATE $<TARGET_OBJECTS:vellmem>)
  target_link_libraries(base_heap_test PRIVATE utiltest_heapside vellamor)
endif()

# A module with the heap binding always compiled in (the sanitizers' build
# leaves it out of the deliverables), linked by the test that the binding is
# exported and serves the whole process.
add_library(utiltest_heapscope SHARED ${CMAKE_CURRENT_LIST_DIR}/heap_scopelib.cpp ${CMAKE_SOURCE_DIR}/base/VellMem.cpp)
target_compile_options(utiltest_heapscope PRIVATE -UVELL_SANITIZED)
target_link_libraries(utiltest_heapscope PRIVATE vellamor)
vell_module(utiltest_heapscope)
set_target_properties(utiltest_heapscope PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VELL_UTIL_TESTLIBS_DIR})

if(TARGET base_heap_scope_test)
  target_link_libraries(base_heap_scope_test PRIVATE utiltest_heapscope vellamor)
  target_compile_definitions(base_heap_scope_test PRIVATE
    HEAP_SCOPE_LIB="$<TARGET_FILE:utiltest_heapscope>")
endif()
