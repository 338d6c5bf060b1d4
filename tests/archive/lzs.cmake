# Stand-ins for the outside compressor "DRAVOLZS.DLL": the same small source
# built as a well-behaved library, a misbehaving one and one without the
# export, each as libdravolzs.so in a folder of its own that a test makes its
# program folder.
set(VELL_LZS_STANDIN_DIR ${CMAKE_BINARY_DIR}/testlibs/lzs)

set(lzs_standins)
foreach(kind GOOD BAD NOEXPORT)
  string(TOLOWER ${kind} lower)
  set(target vell_lzs_standin_${lower})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/lzs_standin_lib.cpp)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME dravolzs
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${VELL_LZS_STANDIN_DIR}/${lower})
  target_compile_definitions(${target} PRIVATE LZS_STANDIN_${kind})
  list(APPEND lzs_standins ${target})
endforeach()

if(TARGET archive_lzs_external_test)
  add_dependencies(archive_lzs_external_test ${lzs_standins})
  target_compile_definitions(archive_lzs_external_test PRIVATE VELL_LZS_STANDIN_DIR="${VELL_LZS_STANDIN_DIR}")
endif()
