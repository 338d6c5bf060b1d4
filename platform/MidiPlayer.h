// MIDI playback for the editor's music preview (the media player of the main
// window). The editor talks to a small interface, MidiPlayer; the program's
// own player is FluidSynth with a General MIDI soundfont from Debian, and
// tests install a fake through SetMidiPlayer.
//
// The FluidSynth player starts its synthesizer once, on the first Play, on a
// thread of its own that owns every FluidSynth object; the caller's thread
// only posts requests and waits a bounded time for each answer, so a sound
// system that does not answer is reported, never a hang. The audio driver is
// whatever FluidSynth chooses by default.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/VellExceptions.h"

// A failure of the media player: no soundfont, no audio output, a file the
// synthesizer refuses, a player that stopped answering. The message is a
// complete sentence for the user.
VELL_DECLARE_EXCEPTION(EMCIDeviceError, Exception)

namespace vellplatform {

class MidiPlayer {
public:
    virtual ~MidiPlayer();
    // Starts playing the standard MIDI file fileName from its beginning, in
    // the background; a piece that was playing is dropped first. Raises
    // EMCIDeviceError when nothing can be played.
    virtual void Play(const std::string& fileName) = 0;
    // True while a piece is playing.
    virtual bool Playing() = 0;
    // Stops the piece (its sounding notes end at once). Never throws.
    virtual void Stop() = 0;
    // Drops the piece, keeping the synthesizer for the next Play. Never throws.
    virtual void Close() = 0;
};

// The process-wide player: the replacement set with SetMidiPlayer, else the
// FluidSynth player (created on first use; its synthesizer starts at the
// first Play).
MidiPlayer& MidiPlayerService();
// Installs a replacement (not owned; null restores the FluidSynth player) and
// returns the one installed before.
MidiPlayer* SetMidiPlayer(MidiPlayer* player);
// Ends the FluidSynth player, if it was created: its piece stops, its thread
// ends and the synthesizer and audio output are released. The next use
// creates a fresh one. Called at the main window's destruction.
void ShutdownMidiPlayer();

// The General MIDI soundfonts looked for, best first: fluid-soundfont-gm when
// installed, else timgm6mb-soundfont (Debian's paths).
std::vector<std::string> SoundFontCandidates();
// Replaces the candidates (tests); an empty list restores Debian's paths.
void SetSoundFontCandidates(const std::vector<std::string>& candidates);
// The first candidate that exists, or "" when none does.
std::string FindSoundFont();

// Renders the MIDI file to a 16-bit stereo WAV file at 44100 Hz through
// FluidSynth's file renderer, without any audio device, using the given
// soundfont ("" = FindSoundFont()). At most maxSeconds of the piece are
// rendered, then half a second for the last notes to fade. waveFile is
// replaced through a temporary file. Raises EMCIDeviceError when the soundfont
// or the MIDI file is refused or the WAV file cannot be written.
void RenderMidiToWave(const std::string& midiFile, const std::string& waveFile, const std::string& soundFont = {},
                      int maxSeconds = 3600);

}  // namespace vellplatform
