# The MIDI player's tests link the FluidSynth player.
if(TARGET platform_midiplayer_test)
  target_link_libraries(platform_midiplayer_test PRIVATE vellmidi)
endif()
