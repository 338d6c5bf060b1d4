// The dialogue model of one field level: the file as stored (LZS), the
// dialogue block found in it, split into text items the editor shows and
// changes, and the file written back, either rebuilding the block with new
// lengths or overwriting changed strings in place. Also the level diff
// records a text patch carries.
//
// The text routines are reached only through the bound editing functions
// (EditingFunctions of gamedata/ZarniUtil.h), so a newer library in the program
// folder can supply them; the prefix tests and Min go through the bound
// utility functions (base/baseutil.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/FF7Types.h"

class TStream;
class TMemoryStream;

// The stop threshold passed to every dialogue extraction (default 13). The
// main window changes it; it is not saved.
extern int32_t TextFactor;

class TFF7Level {
public:
    // An empty level: no items, no streams, FixLengths off.
    TFF7Level();
    ~TFF7Level();
    TFF7Level(const TFF7Level&) = delete;
    TFF7Level& operator=(const TFF7Level&) = delete;

    // A new level loaded from stream (see LoadFromStream).
    static std::unique_ptr<TFF7Level> CreateFromStream(TStream& stream);

    // Frees the items and both streams. The layout fields, Music, OrigMusic,
    // FixLengths and ExtraOffset keep their values.
    void Clear();

    // Replaces the content by the field file in stream, read from its start.
    // Input that is not LZS data (first 32 bits not its size minus 4), or in
    // which no dialogue block is found, gives a level without items; the layout
    // fields then keep their previous values. Errors of the decompressor, the
    // extraction and stream reads reach the caller; the level then holds no items.
    // Raises EMissingFunction when no library supplies the text functions.
    void LoadFromStream(TStream& stream);

    // Writes the field file, LZS-compressed with the current LZSMethod, into
    // stream at its position. Items not changed are written back with their
    // original bytes; only changed items are encoded. In fixed-length mode
    // (FixLengths) changed strings overwrite their old places, cut or padded to
    // their old lengths; otherwise the block is rebuilt and everything after it
    // shifted. Never changes the level. Raises EFF7Error, with stream left
    // untouched, when the level holds no decompressed data, when the block
    // cannot be rebuilt consistently (items not covering it, section table or
    // music offsets not where the layout needs them) or would reach 65536 bytes,
    // and when the file written would not read back with the same items (the
    // same count, every string where it was written, the last text the same
    // as the loader reads it, trailing spaces aside); the message names the
    // text to change.
    void SaveToStream(TStream& stream) const;

    // A copy of item index; EListError ("List index out of bounds (i)") outside the list.
    void GetItem(int index, TFF7TextItem& item) const;
    TFF7TextItem GetItem(int index) const;
    int ItemCount() const { return static_cast<int>(Items.size()); }

    // Stores a copy of item as item index (its Kind, Name and Text; the loaded
    // OrigLength and OrigOffset stay) and marks it changed. With FixLengths its
    // text is adjusted until its encoding is as long as the old item's:
    // characters removed from the start, or spaces appended, one per pass; the
    // adjustment stops after a bounded number of passes or when the text is
    // empty. Runs of passes are taken in steps, so a long text is encoded a
    // few times rather than once per character.
    // EListError outside the list.
    void SetItem(int index, const TFF7TextItem& item);

    // The display text encoded for an item: speech marks, speaker line, the
    // end-of-dialogue line and the marks around screen breaks.
    static std::string ItemToText(const TFF7TextItem& item, bool isLast);

    // A full copy of the decompressed file. EFF7Error when the level holds none.
    std::unique_ptr<TMemoryStream> GetDecompressed() const;

    // The diff record of this (altered) level against base, in a new stream
    // positioned at 0: null when the item counts differ or no item's name or
    // text differs (a changed music byte alone makes no record). EFF7Error for a text of
    // 65535 characters or more, which the record cannot hold.
    std::unique_ptr<TMemoryStream> MakeDiff(const TFF7Level& base) const;

    // Reads one diff record from stream's position and applies it: every item
    // is stored with SetItem. False, with the level untouched, when the record
    // belongs to another level (layout or item count differ). A damaged record
    // (name length over 255, length byte disagreeing) raises EFF7Error and a
    // truncated one EReadError; the level is then untouched as well.
    bool ApplyDiff(TStream& stream);

    // True when the last load found a dialogue block in the decompressed data.
    bool HasTextBlock() const { return blockFound_; }

    std::unique_ptr<TMemoryStream> Decompressed; // the decompressed field file as loaded
    std::unique_ptr<TMemoryStream> RawData; // the stored (compressed) input as loaded
    uint8_t OrigMusic = 255; // music index found at load
    uint8_t Music = 255; // music index to write; 255: leave the file's value
    int32_t TextStart = 0;
    int32_t TextLength = 0;
    int32_t TableStart = 0;
    int32_t NamesEnd = 0;
    bool FixLengths = false; // save changed strings in place, keeping every length
    bool ExtraOffset = false; // the value at NamesEnd is an offset that saving shifts

private:
    void CheckIndex(int index) const;
    std::vector<uint8_t> BuildOutput() const;
    std::vector<uint8_t> BuildFixedLength() const;
    std::vector<uint8_t> BuildRebuilt() const;
    void WriteMusic(std::vector<uint8_t>& out, int64_t from) const;
    void CheckReadsBack(const std::vector<uint8_t>& out) const;

    std::vector<TFF7TextItem> Items;
    bool blockFound_ = false;
};

// Checks that size bytes hold exactly one whole level diff record, on its
// own, before any level is loaded to take it: the 21-byte head, every item
// field the head announces (a name of at most 255 characters whose length
// byte agrees), and nothing after the last one. Returns "" when they do,
// else what is wrong, in words ("cut short in item 3 of 40"). The item count
// is weighed against the bytes before anything is read for it, so a damaged
// count costs no more than the record's own length.
std::string DiffRecordProblem(const uint8_t* data, size_t size);
