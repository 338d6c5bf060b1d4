# The tools' tests read the shipped tables from the source tree.
foreach(t tools_kernel_editor_test tools_search_replace_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE VELL_TOOLS_DATA_DIR="${CMAKE_SOURCE_DIR}/tools/data")
  endif()
endforeach()
