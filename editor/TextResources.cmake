# The control-code table of the text code, shipped inside the editor's library;
# a "control_codes" file beside the program overrides it.
vell_add_resources(zarni_lib control_codes ${CMAKE_SOURCE_DIR}/gamedata/data/control_codes)
