// The music preview of the main window's "Midi Control" toolbar: Play
// extracts the selected piece from the game's MIDI archive
// (<game folder>/data/midi/midi.lgp, found without regard to case) into the
// private temporary file MusicTempFile and plays it through the media player
// (vellplatform::MidiPlayerService()).
#pragma once

#include <string>

class TfrmTextView;
class TMemoryStream;

// The message shown when the MIDI archive is missing.
std::string MusicArchiveMissingText(const std::string& path);

// Play: stops and closes the media player (errors ignored), opens the MIDI
// archive on first use (and keeps it in window.MusicArchive), writes the
// entry of the selected id + ".MID" to window.MusicTempFile and plays it.
// A missing archive, no selection, a missing entry and a media player that
// cannot play (no soundfont, no audio output) are each told to the user, and
// nothing is played then. Errors of the archive reader propagate.
void PlaySelectedMusic(TfrmTextView& window);

// Writes data to fileName as a new file of the user's alone (mode 0600). An
// existing file or link of that name is removed first and the new one is
// created exclusively without following links, so nothing planted there can
// redirect the write. Raises EFCreateError or EWriteError; a half-written
// file is removed.
void WriteMusicTempFile(const std::string& fileName, const TMemoryStream& data);

// Stops the media player and ends the program's synthesizer (at exit).
void CloseMusicPlayer();
