# The music tables of the MIDI preview, shipped inside the editor's library:
# "MidiData0" (the game's music ids in index order), "MidiData1" (titles) and
# "MidiData2" (descriptions). A file of the same name beside the program
# overrides each of them.
vell_add_resources(zarni_lib
  MidiData0 ${CMAKE_CURRENT_SOURCE_DIR}/data/MidiData0
  MidiData1 ${CMAKE_CURRENT_SOURCE_DIR}/data/MidiData1
  MidiData2 ${CMAKE_CURRENT_SOURCE_DIR}/data/MidiData2)
