# The built-in tools' tables, shipped inside the editor's library; a file of
# the same name beside the program overrides each.
vell_add_resources(zarni_lib
  KernelTree ${CMAKE_SOURCE_DIR}/tools/data/KernelTree
  KernelEditor ${CMAKE_SOURCE_DIR}/tools/data/KernelEditor
  Search_Exclusions ${CMAKE_SOURCE_DIR}/tools/data/Search_Exclusions)
