// The layout of an LGP archive as found on disk: header, TOC, validation
// block, the data entries found by walking the data area, and the trailer.
// Shared by the in-place updater, the fast append and the whole-archive
// routines; not part of the unit's public face.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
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

// The refusal of a change that would hide entry index: "LGP archive "name" is
// damaged: <what> would hide entry i ("toc name") from the updater; the
// archive is not changed", with " (pack it first)" when packing would help.
std::string LGPHiddenMessage(const std::string& fileName, const std::string& what, int32_t index,
    const TLGPTocEntry& toc, bool packFirst);

// A planned change of an archive file: runs of bytes written in order, then
// the file cut or grown to its new size (grown with zero bytes). Planning a
// change writes nothing: the layout the file would have afterwards can be
// read first (ReadLGPLayoutAfter), so that a writer refuses a change that
// would hide an entry before it touches the file.
class LGPFileChange {
public:
    // A change of a file of fileSize bytes; it keeps that size until SetSize.
    explicit LGPFileChange(int64_t fileSize);

    // Bytes written at pos; the change keeps its own copy.
    void Write(int64_t pos, std::string bytes);
    // count bytes at pos that stay the caller's and must live until the
    // change has been applied.
    void WriteBorrowed(int64_t pos, const uint8_t* bytes, int64_t count);
    // The file's size once every run is written.
    void SetSize(int64_t size) { size_ = size; }

    int64_t OldSize() const { return oldSize_; }
    int64_t NewSize() const { return size_; }
    // Whether the change writes any byte in [from, to) or cuts it off.
    bool Touches(int64_t from, int64_t to) const;
    // Lays the written runs over count bytes that stood at pos before.
    void Overlay(int64_t pos, uint8_t* bytes, int64_t count) const;

    // Writes the change into file (the file it was planned on). When a write
    // fails, the bytes written over and the old size are put back (as far as
    // the file lets them) and the error is passed on.
    void Apply(TStream& file) const;

private:
    struct Run {
        int64_t pos;
        const uint8_t* bytes;
        int64_t count;
    };
    int64_t oldSize_;
    int64_t size_;
    std::vector<Run> runs_;
    std::deque<std::string> owned_;
};

// The small reads of a walk (data headers, gap records) of one archive file,
// kept so that walking the file again after a planned change costs no reads
// of the file. Valid only while nobody else writes the file (the in-place
// updater holds it against other writers): its holder forgets it whenever the
// file may have changed otherwise.
class LGPReadCache {
public:
    void Forget() { reads_.clear(); }
    // The file now holds change (written completely).
    void Follow(const LGPFileChange& change);
    // count bytes at pos of file, from the cache when they were read before.
    void Read(TStream& file, int64_t pos, uint8_t* out, int64_t count);

private:
    std::unordered_map<int64_t, std::vector<uint8_t>> reads_;
};

// The layout the archive in file would have after change (file itself is
// only read; through cache when one is given).
LGPLayout ReadLGPLayoutAfter(
    TStream& file, const LGPFileChange& change, const std::string& fileName, LGPReadCache* cache = nullptr);

// The first TOC record that a change would leave unreadable, else -1.
// before: the layout the change was planned on (its TOC and walked entries);
// after: the layout of the changed file, whose TOC holds any new offsets.
// newData: header position and data length of every entry the change writes
// (rewritten in place or appended). A record must read after the change when
// it read before (its offset was a walked header) or when the change
// re-points it: its offset is then a walked header of the changed file, and
// the entry there either is one the change wrote, with the length written, or
// holds the same header and data as before, bytes the change does not touch.
int32_t LGPFirstHiddenRecord(const LGPLayout& before, const LGPLayout& after, const LGPFileChange& change,
    const std::vector<std::pair<int64_t, int64_t>>& newData);

// What a repair of an archive would do: every TOC record whose offset is not a
// walked entry of its own name (ignoring ASCII case) goes to the first walked
// entry in file order that carries its name; a record at an entry of its own
// name, or whose name no walked entry carries, stays.
struct LGPRepairPlan {
    // The records to re-point, in TOC order, each with its new offset.
    std::vector<std::pair<int32_t, uint32_t>> Moves;
    // The first record that the re-pointings together would leave unreadable
    // (see LGPFirstHiddenRecord), else -1: such a repair must not be written.
    int32_t Hidden = -1;
};
// file holds the archive whose layout is given (it is only read).
LGPRepairPlan PlanLGPRepair(TStream& file, const LGPLayout& layout, const std::string& fileName);
