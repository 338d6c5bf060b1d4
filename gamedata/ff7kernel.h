// The texts of the game's KERNEL2.BIN: once LZS-decompressed, a run of
// sections, each
//   u32  L         bytes that follow for this section
//   u16 x N        offsets of the N texts from the byte after L; the first
//                  offset is 2 x N, which is how N is known
//   ...            the texts in the game text code, each ending with 0xFF
// Text i runs from offset i to offset i + 1; the last text from its offset
// through the first 0xFF after it. A few bytes after the last complete
// section may follow.
//
// Every length and offset is checked before it is used: data that does not
// fit this layout is refused with EFF7Error naming the section and what is
// wrong. Writing back keeps every byte that was not edited: a section with no
// changed item is copied as it was, and unchanged items keep their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The display text the game's kernel texts may begin with (a triangle and a
// double quote); it is hidden in the editor and written back with the text.
inline constexpr std::string_view kKernelQuotePrefix = "[TRIANGLE]\"";

// Save modes of a group.
enum TKernelSaveMode : int {
    ksmCopy = 0,           // the section is written as it was read; edits are not possible
    ksmRebuildAll = 1,     // offsets and texts written anew, one extra 0xFF after the last text
    ksmRebuildChanged = 2  // as 1, but the section's bytes after the last text stay
};

struct TKernelItem {
    std::string Text;      // display text, without Prefix and without the end byte
    std::string Prefix;    // kKernelQuotePrefix when the stored text began with it
    std::string Original;  // the stored bytes: offset i to offset i + 1 (last: through its end byte)
    bool Changed = false;
    // offset i + 1 - offset i as loaded; 0 for the last item.
    uint16_t EncodedLength = 0;
};

struct TKernelSection {
    std::vector<TKernelItem> Items;
    std::string Bytes;       // the L bytes after the length field, as read
    size_t TextsEnd = 0;     // position in Bytes after the last text's end byte
};

struct TKernelData {
    std::vector<TKernelSection> Sections;
    std::string Tail;  // bytes after the last complete section (fewer than 5)
};

// Splits decompressed kernel data into sections and items and decodes every
// text (the text code must be initialised). Raises EFF7Error naming the
// section (counted from 1) when a length, the offset table or an offset does
// not fit, or a last text has no end byte.
TKernelData ParseKernelData(std::string_view data);

// The display text of a text's stored bytes: decoded, without a leading
// kKernelQuotePrefix (returned in prefix) and without the end byte's text.
std::string KernelDisplayText(std::string_view stored, std::string& prefix);

// Progress of BuildKernelData: one call per item handled.
using TKernelProgress = std::function<void()>;

// The decompressed kernel data with every changed item encoded anew. Section
// i is written in modes[i] (ksmCopy for a section beyond modes, or a mode
// other than 0, 1, 2); a section without changed items is copied unchanged in
// every mode. Raises EFF7Error, building nothing, when a section would need
// an offset beyond 65535 or a length beyond what its field holds.
std::string BuildKernelData(const TKernelData& data, const std::vector<int>& modes,
                            const TKernelProgress& progress = {});
