// The game's text code and the dialogue block extraction.
//
// The game stores texts in a one-byte code of its own, each string ending with
// 0xFF. The editor shows them as 8-bit Windows-1252 text in which every control
// byte is spelled out as a tag ("[Begin]", "[Choice]", "[Code:Red]"...). The
// tables that connect both forms are built once (InitArrays), from a fixed
// character map, built-in named entries and the named stream "control_codes".
// Every routine here builds the tables on first use when start-up has not, so
// a program that loads this library only to call the text functions works.
//
// ExtractRawText finds the dialogue block of a decompressed field file by a
// heuristic (section table, the run of 8-byte names, the first "AKAO" block,
// then a backward scan until the bytes look like the offset table).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/FF7Types.h"

class TStream;
class TMemoryStream;

// The game byte of each Windows-1252 character. Characters without a game
// byte map to 0xD0.
extern const std::array<uint8_t, 256> EncodeMap;

// The display text of each of the 256 game bytes (at most 23 characters).
// Reading an entry builds the tables first when they are not built yet.
class TDecodeTable {
public:
    const std::string& operator[](uint8_t gameByte) const;
};
extern const TDecodeTable DecodeTable;

// The characters that begin a DecodeTable entry longer than one character.
class TLeadChars {
public:
    bool operator[](uint8_t character) const;
    // The set as the characters in ascending order.
    std::string Members() const;
};
extern const TLeadChars LeadChars;

// Rebuilds the tables: the inverted EncodeMap, the built-in named entries, then
// the lines of controlCodes (may be null: the built-in table stands). Line i
// (CR, LF or CR LF end a line) replaces entry i when it is not empty, cut to 23
// characters; only the lines present apply. Reads controlCodes from its
// current position and does not free it. Logs "InitArrays" and "InitArrays
// done". Not safe against text routines running at the same time on another
// thread; it is meant for start-up (and tests).
void InitArrays(TStream* controlCodes);

// The unit's start-up: looks up the named stream "control_codes" (a file
// beside the program, else a resource of a listed library) and runs
// InitArrays with it. Run after the library list exists.
void Du7zeStart();

// Replaces text with the display text of every byte of stream from position 0
// to its end (the end byte 0xFF included). Leaves the stream at its end. Never
// rejects a byte. Raises the stream's read error.
void DecodeText(TStream* stream, std::string& text);

// The game bytes of a display text, in a new memory stream positioned at its
// end; the caller frees it. At each character that begins a longer entry the
// longest entry the text begins with is written (the lowest byte among equal
// lengths); other characters go through EncodeMap. Always consumes at least
// one character per byte written.
TMemoryStream* EncodeText(const std::string& text);

// The kernel-text variant: as EncodeText, but the longest-entry search is made
// only at "[", at a line break, and, right after an FE ("[Code:") match, among
// the colour-code suffix entries (bytes D0 to DF) alone; every other character
// goes through EncodeMap, so "..." stays three bytes, also after "[Code:". A line break (CR LF, or a lone CR or LF) is E7. One 0xFF
// is appended. Caller frees the stream.
TMemoryStream* EncodeTextTerminated(const std::string& text);

// The same conversions over plain byte strings (no stream objects).
std::string DecodeBytes(std::string_view gameBytes);
std::string EncodeBytes(std::string_view text);
std::string EncodeBytesTerminated(std::string_view text);

// Bytes allowed in an 8-byte name: 0x00, 0x20 to 0x5A, "_", 0x61 to 0x7A, 0x81.
extern const std::array<bool, 256> NameChars;

// How far before the found "AKAO" the backward scan begins (default 6); the
// main window may set it from its settings at start-up.
extern int32_t BackSeek;

// Finds the dialogue block of the decompressed field file in stream and
// returns a new memory stream with its string bytes (the last string's end
// byte excluded); offsets is set to a new list (caller frees both): in the
// normal case -(n+2), then each string's offset from the first string. info's
// Threshold is read; the other fields are written as far as the search gets
// (nothing when the section count is below 1).
// A file in which no block can be found gives an empty stream and an empty
// list. A read the file's layout demands beyond its end (section table, name
// run, "AKAO" search) raises EReadError; offsets is then left null. Every
// position is checked before it is read: the data is never read outside.
// Logs "Reading TOC...", "Reading 8-strings...", "Ready to start byte scan...",
// the break position, and "Finished ExtractRawText" on every way out.
TMemoryStream* ExtractRawText(TStream* stream, std::vector<int32_t>*& offsets, TTextSectionInfo& info);
