# The text code tests compare the shipped "control_codes" data file with the
# table it describes and with the resource embedded in the editor's library
# (that test skips itself while libzarni.so is not built).
foreach(t gamedata_text_code_test gamedata_text_resource_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE VELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endforeach()
