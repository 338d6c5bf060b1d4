// Records shared by the dialogue extraction, the level model and every module
// that calls the editing functions across a library boundary.
#pragma once

#include <cstdint>
#include <string>

// Where the dialogue block of a decompressed field file lies, as found by the
// extraction (DU7Ze_ExtractText). The record crosses library boundaries by
// address, so its layout is fixed: 21 bytes, the fields packed in this order.
#pragma pack(push, 1)
struct TTextSectionInfo {
    int32_t Threshold = 0; // in: stop threshold of the backward scan (the text factor)
    int32_t TextStart = 0; // out: position of the first string byte
    int32_t TextLength = 0; // out: string bytes found, without the last string's end byte
    int32_t TableStart = 0; // out: position of the 16-bit string count
    int32_t NamesEnd = 0; // out: just after the run of 8-byte names (first music-block offset)
    uint8_t ExtraOffset = 0; // out: 1 when the value at NamesEnd is an offset inside the file
};
#pragma pack(pop)
static_assert(sizeof(TTextSectionInfo) == 21, "TTextSectionInfo is a 21-byte wire record");

// The kinds of dialogue item a field level holds.
enum TTextItemKind : uint8_t {
    ikMiscText = 0, // plain text, no speech marks
    ikMiscSpeech = 1, // text that opens with "[Begin]"
    ikSpeech = 2, // a speaker line followed by a "[Begin]" text
};

// One dialogue item of a field level, copied by value.
struct TFF7TextItem {
    TTextItemKind Kind = ikMiscText;
    std::string Name; // speaker (ikSpeech only), at most 255 characters
    std::string Text; // lines joined by CR LF, speech marks removed
    bool Changed = false; // set by SetItem, cleared at load
    int32_t OrigLength = 0; // bytes the string had in the loaded file
    int32_t OrigOffset = 0; // position of the string in the loaded file, from TextStart
};

// The fixed head of a level diff record (TLevelDiffRecord): the base level's
// dialogue layout as its fingerprint, the item count and the music byte. The
// item fields follow it.
constexpr int kDiffHeaderSize = 21;
// A name or text field value meaning "unchanged".
constexpr uint16_t kDiffUnchanged = 0xFFFF;
