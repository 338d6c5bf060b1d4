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
    // Where the trailer begins (the end of the last walked data entry) and
    // its bytes (to the end of the file).
    int64_t TrailerStart = 0;
    std::string Trailer;
    // The bytes from TrailerStart on are not exactly the end text: a cut-off
    // append, the rest of an interrupted write, nothing at all. They are free
    // space, which the next write removes: Trailer then holds the end text
    // that belongs there instead.
    bool TailIsFreeSpace = false;
    // The walk went from header to header (and over gap records) by the
    // format alone: it began where the format has the data begin, stepped
    // over no end text between entries and skipped no left-over bytes to a
    // header that a TOC record names. Where TOC records point then changes
    // the walk only in where it begins.
    bool Regular = true;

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
// The walk starts at the end of the TOC when a well-formed data header stands
// there (a plausible name, data inside the file) from which the entries lead
// header by header to a header that a TOC record names, or to the end text:
// one damaged offset (into the TOC, past the next entry, past the end of the
// file) then cannot hide the first entry. Otherwise it starts at the lowest
// TOC offset, and what lies in front of it is the validation block (or, when
// no header stands there, at the first TOC offset that holds one). It goes
// header by header: at each position a gap record (marker 0x5F6A04E8, gap of
// at least 8 that stays inside the file) or a data header whose data end
// inside the file. TOC offsets are not trusted to find headers; they are
// checked against what the walk found. The end text "FINAL FANTASY7" that
// older tools left between entries is stepped over when a data header follows
// it that a TOC record names or that has a plausible name. Bytes that are
// neither end the walk, unless a TOC record names a header further on: then
// they are left-over bytes, counted as room behind the entry before them, and
// the walk resumes there. Whatever follows the last walked entry other than
// exactly the end text is free space (TailIsFreeSpace). A table without
// records makes everything after it the validation block.
LGPLayout ReadLGPLayout(TStream& s, const std::string& fileName);

// "LGP archive "name": entry i ("toc name") points at offset n, where no data entry starts"
std::string LGPInconsistentMessage(const std::string& fileName, int32_t index, const TLGPTocEntry& toc);

// The refusal of a change that would hide entry index: "LGP archive "name" is
// damaged: <what> would hide entry i ("toc name") from the updater; the
// archive is not changed", with " (pack it first)" when packing would help.
std::string LGPHiddenMessage(const std::string& fileName, const std::string& what, int32_t index,
    const TLGPTocEntry& toc, bool packFirst);

// A planned change of an archive file: a sequence of steps, each one write
// of bytes at a position or one change of the file's size (cut, or grown with
// zero bytes), made in that order. Planning writes nothing: the layout the
// file would have after any number of steps can be read first
// (ReadLGPLayoutAfter), so that a writer refuses a change before it touches
// the file when a process killed after some step would leave an entry
// unreadable.
class LGPFileChange {
public:
    static constexpr size_t kAll = static_cast<size_t>(-1);

    // A change of a file of fileSize bytes.
    explicit LGPFileChange(int64_t fileSize);

    // One write of bytes at pos; the change keeps its own copy.
    void Write(int64_t pos, std::string bytes);
    // One write of count bytes at pos that stay the caller's and must live
    // until the change has been applied.
    void WriteBorrowed(int64_t pos, const uint8_t* bytes, int64_t count);
    // The file cut or grown to size (nothing when it has that size by then).
    void SetSize(int64_t size);
    // The last step completes a data entry: its header at headerPos with
    // length bytes of data behind it, as the change means them to be read.
    void MarkEntryWritten(int64_t headerPos, int64_t length);

    size_t Steps() const { return steps_.size(); }
    int64_t OldSize() const { return oldSize_; }
    // The file's size after the first steps steps.
    int64_t NewSize(size_t steps = kAll) const;
    // Whether the first steps steps write any byte in [from, to) or cut it off.
    bool Touches(int64_t from, int64_t to, size_t steps = kAll) const;
    // Lays the first steps steps over count bytes that stood at pos before
    // (bytes that a step cut off read as zero, as they do when the file grows
    // again).
    void Overlay(int64_t pos, uint8_t* bytes, int64_t count, size_t steps = kAll) const;
    // Header position and data length of every entry completed by the first
    // steps steps.
    std::vector<std::pair<int64_t, int64_t>> EntriesWritten(size_t steps = kAll) const;

    // Makes the steps in order in file (the file it was planned on). When one
    // fails, the steps made are undone in reverse order (as far as the file
    // lets them), so that the file passes back through the same states, and
    // the error is passed on.
    void Apply(TStream& file) const;

private:
    struct Step {
        int64_t pos = 0; // a write: where; a size change: the new size
        const uint8_t* bytes = nullptr; // null for a size change
        int64_t count = 0;
        int64_t sizeBefore = 0;
        int64_t sizeAfter = 0;
        int64_t entryPos = -1;
        int64_t entryLength = 0;
    };
    // The bytes the file held before step i in [pos, pos + count), from the
    // original bytes saved before the change was made.
    void StateBefore(size_t i, int64_t pos, uint8_t* out, int64_t count,
        const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& saved) const;

    int64_t oldSize_;
    std::vector<Step> steps_;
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

// The layout the archive in file would have after the first steps steps of
// change (file itself is only read; through cache when one is given).
LGPLayout ReadLGPLayoutAfter(TStream& file, const LGPFileChange& change, const std::string& fileName,
    LGPReadCache* cache = nullptr, size_t steps = LGPFileChange::kAll);

// The first TOC record that a change would leave unreadable, else -1.
// before: the layout the change was planned on (its TOC and walked entries);
// after: the layout of the file after the first steps steps of change, whose
// TOC holds any new offsets. A record must read after those steps when it
// read before (its offset was a walked header) or when they re-point it: its
// offset is then a walked header, and the entry there either is one the
// steps completed (LGPFileChange::MarkEntryWritten), with the length written,
// or holds the same header and data as before, bytes the steps do not touch.
int32_t LGPFirstHiddenRecord(
    const LGPLayout& before, const LGPLayout& after, const LGPFileChange& change, size_t steps = LGPFileChange::kAll);

// Checks every state that change passes through, from the first step to the
// last: returns the first TOC record that some state would leave unreadable
// (see LGPFirstHiddenRecord), else -1. layoutAfter receives the layout of the
// finished change. For a regular layout (LGPLayout::Regular) only the
// finished change is walked: the planners below keep every state on the way
// walkable by the format alone, so no record can lose its entry there.
int32_t LGPFirstHiddenOnTheWay(TStream& file, const LGPLayout& before, const LGPFileChange& change,
    const std::string& fileName, LGPReadCache* cache, LGPLayout* layoutAfter = nullptr);

// Planners of the writers. Each adds to change the steps of one write,
// ordered so that a process killed after any step leaves every entry holding
// its old or its new bytes, every record pointing at a walked entry, and
// nothing but free space after the last one. Each also drops whatever free
// space follows the last data entry, so that the file ends with the end text.
// TOC records are written one write each, or, with together, in one write
// that spans them all: for the damaged archive in which a record that moves
// alone would change the walk so that it hides an entry.

// A new data entry (name, length bytes of data) where the data area ends:
// header, data and end text in one write, the file cut behind them; then
// every TOC record of records pointed at it. Returns its header position.
// Raises ELGPError when the archive would pass 2 GB.
int64_t LGPPlanAppend(const LGPLayout& layout, const std::array<char, kLGPNameSize>& name, const uint8_t* data,
    int64_t length, const std::vector<int32_t>& records, LGPFileChange& change, const std::string& fileName,
    bool together = false);

// Data entry index rewritten where it stands with name and length bytes of
// data, in the layout the in-place rule gives (a gap record behind a
// shortened entry; behind the last one the end text, the file ending there);
// the caller has checked that the rule allows it. While TOC records read the
// entry, its new data are first written after the last entry and the records
// pointed there, so that no record reads the entry's bytes while they are
// rewritten; then the records come back and the copy is cut off.
// Raises ELGPError when the archive would pass 2 GB on the way.
void LGPPlanRewrite(const LGPLayout& layout, int32_t index, const std::array<char, kLGPNameSize>& name,
    const uint8_t* data, int64_t length, LGPFileChange& change, const std::string& fileName, bool together = false);

// TOC records (index, record) written (a later record of the same index
// wins) in one of kLGPTocWriteWays ways, tried in their order by a writer
// until one hides no entry: one write each, or together; first with the free
// space after the last data entry dropped, then with it left (a damaged
// archive may need it left, when dropping it would hide an entry).
inline constexpr int kLGPTocWriteWays = 4;
void LGPPlanTocWrites(const LGPLayout& layout, const std::vector<std::pair<int32_t, TLGPTocEntry>>& records,
    LGPFileChange& change, int way = 0);

// The free space after the last data entry cut off and the end text written
// there, when the file does not end that way already.
void LGPPlanDropFreeSpace(const LGPLayout& layout, LGPFileChange& change);

// What a repair of an archive would do: every TOC record whose offset is not a
// walked entry of its own name (ignoring ASCII case) goes to the first walked
// entry in file order that carries its name; a record at an entry of its own
// name, or whose name no walked entry carries, stays.
struct LGPRepairPlan {
    // The records to re-point, in TOC order, each with its new offset.
    std::vector<std::pair<int32_t, uint32_t>> Moves;
    // The first record that the re-pointings would leave unreadable at some
    // step (see LGPFirstHiddenOnTheWay), else -1: such a repair must not be
    // written.
    int32_t Hidden = -1;
    // The records that point at no walked entry once the re-pointings are
    // made (those whose name no walked entry carries).
    std::vector<int32_t> Unreadable;
};
// file holds the archive whose layout is given (it is only read).
LGPRepairPlan PlanLGPRepair(TStream& file, const LGPLayout& layout, const std::string& fileName);
