// The layout of an LGP archive as found on disk: header, TOC, validation
// block, the data entries found by walking the data area, and the trailer.
// Shared by the in-place updater, the fast append and the whole-archive
// routines; not part of the unit's public face.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/lgpstruct.h"

class TStream;

struct LGPLayout {
    std::string Creator;
    std::vector<TLGPTocEntry> Toc;
    int64_t FileSize = 0;
    int64_t TocEnd = 0;
    // Bytes from the end of the TOC to where the walk began.
    std::vector<uint8_t> ValidationBlock;
    // Walked data entries in file order, Capacity set, Data null.
    std::vector<TLGPDataEntry> Data;
    // Where the trailer begins and its bytes (to the end of the file).
    int64_t TrailerStart = 0;
    std::string Trailer;
    // The bytes from TrailerStart on are a cut-off append, not a trailer:
    // Trailer then holds the end text that belongs there instead.
    bool TailIsFreeSpace = false;

    // The end of the last walked data entry (where an appended entry goes), or
    // the start of the trailer when there is none.
    int64_t DataEnd() const;
    // Index of the walked entry whose header starts at pos, else -1.
    int32_t IndexOfHeader(int64_t pos) const;
    // First TOC index that points at no walked entry, else -1.
    int32_t FirstInconsistentToc() const;
    // Raises ELGPError naming the first such TOC record.
    void RequireConsistent(const std::string& fileName) const;
};

// The creator text of a 16-byte header: from the first non-zero byte of the
// twelve creator bytes to the twelfth.
std::string LGPReadCreator(const uint8_t* header);

// Reads the layout of the archive in s (from position 0). Raises EReadError
// when the header or TOC do not fit in the file, ELGPError for a file of 2 GB
// or more or an entry count beyond 2^31 - 1.
//
// The walk starts at the lowest TOC offset (or, when no header stands there,
// at the first place where one does: the end of the TOC or a later TOC
// offset) and goes header by header: at each position a gap record (marker
// 0x5F6A04E8, gap of at least 8 that stays inside the file) or a data header
// whose data end inside the file. TOC offsets are not trusted to find
// headers; they are checked against what the walk found. The end text
// "FINAL FANTASY7" that older tools left between entries is stepped over when
// a data header follows it. Bytes that are neither end the walk, unless a TOC
// record names a header further on: then they are left-over bytes, counted as
// room behind the entry before them, and the walk resumes there. A last data
// header whose data run past the end of the file and that no TOC record names
// is an append that was cut off: free space (TailIsFreeSpace). A table
// without records makes everything after it the validation block.
LGPLayout ReadLGPLayout(TStream& s, const std::string& fileName);

// "LGP archive "name": entry i ("toc name") points at offset n, where no data entry starts"
std::string LGPInconsistentMessage(const std::string& fileName, int32_t index, const TLGPTocEntry& toc);
