# The patch programs' shared code (and their window) for the patch tests.
target_link_libraries(patch_patch_test PRIVATE vellapplier)
add_dependencies(patch_patch_test mendral mendlet zarni_lib)
