// Text patches: the patch file (an LZS-compressed LGP archive of level diff
// records, one entry per changed level, named like the level's archive
// entry), the self-extracting patch (an applier program's image, the patch
// file and a 68-byte trailer), making a patch from two field archives and
// applying one to a field archive. Shared by the editor's patch tool and the
// two applier programs; free of widgets, so messages and progress go to the
// routines the caller hands in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/lgpstruct.h"

class TMemoryStream;

inline constexpr size_t kPatchTrailerSize = 68;
inline constexpr size_t kPatchNoteSize = 64;

// The last 68 bytes of a self-extracting patch.
struct TPatchTrailer {
    // Size of the applier image: where the patch data begin.
    uint32_t ImageSize = 0;
    // The description, ending with a zero byte; readers stop at the first one.
    std::array<char, kPatchNoteSize> Note {};
};

using TPatchMessageProc = std::function<void(const std::string& text)>;
using TPatchProgressProc = std::function<void(int32_t position, int32_t maximum)>;

// The note field for a description: its first 63 characters, a zero byte,
// zero bytes after it.
std::array<char, kPatchNoteSize> PatchNoteField(const std::string& note);

// A self-extracting patch: the whole image, the whole patch file, the image
// size as u32, then the 64-byte note field.
std::vector<uint8_t> BuildSelfExtractor(
    const std::vector<uint8_t>& image, const std::vector<uint8_t>& patchFile, const std::string& note);

// What a program finds appended to its own file.
struct TSelfPatch {
    std::vector<uint8_t> Patch; // the patch file's bytes, still LZS-compressed
    std::string Note; // up to the note's first zero byte
};

// Reads the trailer and the patch data of a self-extracting patch. Raises
// EFF7Error with a message a player can act on when the file carries no
// patch: shorter than a trailer, an image size that leaves no patch data
// before the trailer, or a note without its zero byte (a program run without
// a patch appended reads so). Raises EFOpenError when the file cannot be read.
TSelfPatch ReadSelfPatch(const std::string& fileName);

// A patch read whole and checked before anything is written: the LZS stream
// (its first four bytes give the length of the bytes that follow), the
// archive inside it (its table within it, every entry's data header inside
// the archive and carrying the entry's name, the end text after the last
// entry) and every diff record on its own (DiffRecordProblem). A patch that
// passes cannot fail half-way through for its own sake: whatever goes wrong
// later lies in the target archive. Records are found by name as
// TLGPFile::IndexOf finds them (first in TOC order, ignoring ASCII case).
class TCheckedPatch {
public:
    // Decompresses a patch file's bytes and checks them; source names the
    // file in messages ("" when it has no name). Raises EFF7Error, with
    // "; nothing was changed." at the end of its message:
    //   "\"source\" is not a patch file (why)" for bytes that are no LZS
    //   stream (random bytes, an archive that is not compressed);
    //   "The patch file \"source\" is damaged (why)" for a stream whose
    //   contents are not a whole patch (a record cut short or past the end,
    //   an item count the record cannot hold, a table past the end...).
    TCheckedPatch(const std::vector<uint8_t>& compressed, const std::string& source);
    // Checks a patch already decompressed (the archive of records).
    static TCheckedPatch FromArchive(std::vector<uint8_t> archive, const std::string& source);

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const std::string& Name(int32_t index) const;
    // TOC index of the first record named name ignoring ASCII case, else -1.
    int32_t IndexOf(const std::string& name) const { return index_.Find(name); }
    // Copies the record of entry index into dest (emptied first), position 0.
    void ReadRecord(int32_t index, TMemoryStream& dest) const;

private:
    TCheckedPatch() = default;
    void Check(const std::string& source);

    struct Entry {
        std::string name;
        size_t at = 0; // the record's first byte in archive_
        size_t length = 0;
    };
    std::vector<uint8_t> archive_;
    std::vector<Entry> entries_;
    TNameIndex index_;
};

// Opens the archive a patch is applied to and makes sure it can be written:
// it opens for writing (not read-only, not held by another writer), reads as
// an archive, and every TOC record points at data (the updater refuses every
// write otherwise). Raises the opening error as it stands (it names the file
// and the cause), or an error whose message names the file and says what is
// wrong with it; nothing is written either way.
std::unique_ptr<TRawLGPFile> OpenPatchTarget(const std::string& Target);

// What a patch run did.
struct TPatchOutcome {
    std::vector<std::string> Patched; // levels changed and written back
    // Levels named by the patch that were left alone: "name: reason".
    std::vector<std::string> Failed;
};

// The closing line of a run: how many levels were patched, and which were not
// and why ("2 levels patched." / "1 level patched; 1 not patched: md1stin
// (this level does not match the patch)").
std::string PatchSummary(const TPatchOutcome& outcome);

// Applies a checked patch to the archive held by target (see
// OpenPatchTarget). For each TOC entry
// of the target that the patch names: "Patching " + name, the level loaded,
// its record applied; only when the record matches the level is the level
// saved ("Updating LGP for " + name) and written back in place or appended.
// A record that does not match, a level that does not load or save, and a
// write that fails are reported through message and listed in Failed; the
// run goes on with the next level. Progress (index, TOC count) after each
// target entry; the summary and "Done!" at the end.
// Loading, applying and saving a level run on threads workers (0: one per
// core; one with the outside compressor selected); the archive is read and
// written on the calling thread in TOC order, and messages, progress and the
// archive's bytes are the same whatever the number of threads.
TPatchOutcome RunPatchLoop(const TCheckedPatch& patch, TRawLGPFile& target, const TPatchMessageProc& message,
    const TPatchProgressProc& progress, unsigned threads = 0);

// The same for a decompressed patch (an LGP archive of diff records, in
// memory) and the archive named Target: the patch is checked whole
// (TCheckedPatch) and then the target opened (OpenPatchTarget); a patch or
// target refused raises, and nothing is written then.
TPatchOutcome RunPatchLoop(const TMemoryStream& patch, const std::string& Target, const TPatchMessageProc& message,
    const TPatchProgressProc& progress, unsigned threads = 0);

// Opens Target (OpenPatchTarget) and runs RunPatchLoop with a checked patch.
TPatchOutcome ApplyPatch(const TCheckedPatch& patch, const std::string& Target, const TPatchMessageProc& message,
    const TPatchProgressProc& progress, unsigned threads = 0);
// Decompresses and checks a patch file's bytes (TCheckedPatch, unnamed), then
// applies them as above.
TPatchOutcome ApplyPatch(const std::vector<uint8_t>& compressedPatch, const std::string& Target,
    const TPatchMessageProc& message, const TPatchProgressProc& progress, unsigned threads = 0);

// Compares the original and the altered archive level by level and writes the
// patch file Output: every level whose texts changed becomes a diff record
// named like the original entry, packed with the bound LGPCreate in a fresh
// private temporary folder (removed afterwards, also after a failure) and
// LZS-compressed with the current method. Messages as the patch tool shows
// them; progress (index, entry count) per original entry and the archive
// build's own progress through LGPProgress, which is put back afterwards.
// Output is replaced only when the whole patch was made. Returns the number
// of records. Raises the archives' and file errors; an entry that cannot be
// read or loaded raises when its turn comes, after the messages of the
// entries before it.
// Loading both versions of a level and comparing them run on threads workers
// (0: one per core); the archives are read and the records written on the
// calling thread in TOC order, so messages, progress and the patch file are
// the same whatever the number of threads.
int MakePatchFile(const std::string& Original, const std::string& Altered, const std::string& Output,
    const TPatchMessageProc& message, const TPatchProgressProc& progress, unsigned threads = 0);
