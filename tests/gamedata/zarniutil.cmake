# Test libraries for the editing-function binding, built into a folder of
# their own (never the program folder, which real programs scan); the tests
# copy the ones a case needs into a temporary program folder.
set(ZU_LIB_DIR ${CMAKE_BINARY_DIR}/testlibs/zarniutil)

function(zu_text_library name tag toolBase major minor release build)
  add_library(${name} SHARED EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/zarniutil_textlib.cpp)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZU_LIB_DIR})
  target_compile_definitions(${name} PRIVATE ZU_TAG="${tag}" ZU_TOOL_BASE=${toolBase}
    ZU_MAJOR=${major} ZU_MINOR=${minor} ZU_RELEASE=${release} ZU_BUILD=${build})
  target_link_libraries(${name} PRIVATE vell_debuglog_null)
  vell_module(${name})
  vell_set_version(${name} ${major} ${minor} ${release} ${build})
endfunction()

zu_text_library(zutest_alpha alpha 10 1 2 0 5)
zu_text_library(zutest_beta beta 20 1 10 0 1)

add_library(zutest_hollow SHARED EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/zarniutil_hollowlib.cpp)
set_target_properties(zutest_hollow PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZU_LIB_DIR}
  BUILD_RPATH "\$ORIGIN;${VELL_BIN_DIR}")
target_link_libraries(zutest_hollow PRIVATE zarni_lib)
target_link_options(zutest_hollow PRIVATE -Wl,--no-as-needed)
vell_module(zutest_hollow)

foreach(t gamedata_zarniutil_binding_test gamedata_zarniutil_exports_test)
  if(TARGET ${t})
    add_dependencies(${t} zutest_alpha zutest_beta zutest_hollow zarni_lib vellamor)
    target_compile_definitions(${t} PRIVATE ZU_LIB_DIR="${ZU_LIB_DIR}" ZU_BIN_DIR="${VELL_BIN_DIR}")
  endif()
endforeach()
