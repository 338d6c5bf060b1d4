// What both patch programs (mendral, mendlet) share around the patch itself:
// the start and stop of their units and libraries, the patch appended to
// their own file, the game's field folder, the player's answers (message
// boxes and the file dialog, or the command line), the backup offered before
// the first write, and the run from the command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "patch/PatchFile.h"

// The caption of every message box of the patch programs.
inline constexpr const char* kPatcherCaption = "Zarni Patcher";
// The web page both programs name.
inline constexpr const char* kPatcherWebPage = "https://vellamor.example.org/zarni";

// Starts the units and builds the library list: every library of the
// program's own folder, then those of the installed editor's folder
// ($VELLAMOR_HOME when set, else the folder of the "zarni" program found on
// PATH) when that is another folder. Binds the utility and editing functions
// by name over that list. Returns "" when everything the level code needs is
// bound, else a message naming what is missing and where it was looked for.
std::string StartApplier();
// Everything an applier checks before it touches an archive: the patch
// appended to the program file selfPath (ReadSelfPatch), then StartApplier.
// Returns the patch; raises what ReadSelfPatch raises, or EMissingFunction
// with StartApplier's message when something the level code needs is missing.
TSelfPatch ReadPatchAndStartApplier(const std::string& selfPath);
// Stops what StartApplier started: the editor library's own library list
// first (an explicit stop, since it was only loaded as a library), then this
// program's units and libraries.
void StopApplier();

// The installed editor's folder as StartApplier looks for it ("" when none).
std::string EditorFolder();

// Makes the game's field folder (Wine registry "AppPath" + "data\field",
// found without regard to case) the current folder; returns it, or "" when
// the registry names none or it cannot be entered (the folder then stays).
std::string EnterFieldFolder();

// The name of the backup copy of an archive: archive + ".bak", or + ".bak2",
// ".bak3"... when that name is taken.
std::string BackupName(const std::string& archive);
// Copies the archive to BackupName(archive) (never over an existing file) and
// returns the copy's name. Raises the file errors.
std::string MakeBackup(const std::string& archive);

// The first message box of the small patch program: the texts joined with
// single carriage returns, the note followed directly by the last sentence.
std::string MendletIntroText(const std::string& note);

// The player's side of a patch run, answered by dialogs in a window session
// and replaced by tests.
struct TApplierPrompts {
    std::function<void(const std::string& text)> ShowMessage;
    // True for "yes".
    std::function<bool(const std::string& text)> Ask;
    // False when cancelled.
    std::function<bool(std::string& fileName)> OpenArchive;
};

// The prompts of a window session: Qt message boxes captioned "Zarni Patcher"
// and the open dialog of the field archive (filter "FF7 Level Archive",
// "FF7 Archives", "All files"; the current folder to start in).
TApplierPrompts WindowPrompts();

// The question asked before the first write.
std::string BackupQuestion(const std::string& archive);

// Offers the backup, then applies the patch. Returns the outcome; raises
// what patching raises.
TPatchOutcome ApplyWithBackupOffer(const TSelfPatch& patch, const std::string& archive, const TApplierPrompts& prompts,
    const TPatchMessageProc& message, const TPatchProgressProc& progress);

// Command-line use, for a player working in a terminal:
//   PROGRAM [--backup | --no-backup] ARCHIVE
// patches ARCHIVE without any window or box, messages on standard output.
// Returns -1 when the arguments ask for the window session, else the exit
// code: 0 patched (or nothing to patch), 1 an error (on standard error), 2
// some levels not patched. selfPath is the program's own file.
int RunFromCommandLine(const std::vector<std::string>& args, const std::string& selfPath);
