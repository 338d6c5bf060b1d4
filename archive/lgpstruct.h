// LGP archives: the game's archive format (FLEVEL.LGP, MIDI.LGP) and the
// system's own patch files.
//
// File layout (little-endian):
//   0   12 bytes  creator text, right-aligned with zero bytes in front
//   12  u32       N, number of table-of-contents (TOC) records
//   16  27 x N    TOC records (TLGPTocEntry)
//       ...       validation block (opaque; archives written here have none)
//       ...       data entries: 24-byte header (20-byte name, u32 length) and
//                 the data; a gap record (u32 0x5F6A04E8, u32 gap) may follow
//                 an entry that was rewritten shorter in place
//       ...       the end text, the 14 bytes "FINAL FANTASY7"; any other
//                 bytes after the last data entry are free space that the
//                 next write replaces by the end text
//
// Every number read from an archive is outside input: offsets, lengths, counts
// and gaps are checked against the file's size before they are used, and
// nothing is allocated beyond what the file can hold.
//
// How the editor uses the two classes
// -----------------------------------
// Open and list:   TLGPFile lgp(path, false);  lgp.Count(), lgp.GetEntry(i, e)
//                  (or GetEntryByName / IndexOf). TLGPFile keeps no file open.
// Read an entry:   lgp.ExtractEntry(i, stream)  (opens and closes the file), or
//                  ReadLGPEntryData(openStream, entry, memoryStream).
// Fast update:     lgp.ReplaceEntryByAppend(i, data) appends the data after the
//                  last data entry (the end text follows it) and points TOC
//                  record i at it. Nothing is ever overwritten.
// In-place update: TRawLGPFile raw(path) holds the file open and locked
//                  against other writers for its whole life.
//                  raw.ReplaceEntry(tocIndex, data) writes over the old data
//                  when it fits (a gap record marks the room left), else
//                  appends and re-points every TOC record that shared the old
//                  data; it returns false when nothing was written. The
//                  editor's own save does the same in steps: GetTocEntry,
//                  IndexOfDataEntry / GetDataEntry, WriteInPlace, else
//                  AppendDataEntry pointing only its own record.
// Around a tool:   raw.ReleaseFile() before a tool or plug-in that may write
//                  the archive, raw.ReopenFile() afterwards; the reopen reads
//                  the archive's layout again, so the records match whatever
//                  the tool did (for instance a pack).
// Whole archives:  CreateLGP, PackLGP, RepairLGP; ExtractLGPEntryToFile writes
//                  one entry to a file.
//
// Every change is on disk (written to the file) when the call returns, made
// in an order that a killed process cannot tear (see TRawLGPFile). A
// writer refuses an archive in which some TOC record points at no data entry
// that the walk of the data area found (ELGPError), rather than guess where
// the data lies; RepairLGP can re-point such records by name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TStream;
class TMemoryStream;
class TFileStream;
struct LGPLayout;
class LGPFileChange;
class LGPReadCache;

// Progress routine: position and maximum.
using TProgressProc = void (*)(int32_t Position, int32_t Maximum);
// Log routine of the archive unit.
using TLGPLogProc = void (*)(const std::string& Text);

// Progress of TLGPFile loading and of CreateLGP, PackLGP and RepairLGP; empty
// until a client assigns it, called only when assigned.
extern TProgressProc LGPProgress;
// Receives the unit's log messages (the opening time and the validation
// refusal of CreateLGP); empty until assigned.
extern TLGPLogProc LGPLog;

inline constexpr size_t kLGPHeaderSize = 16;
inline constexpr size_t kLGPTocEntrySize = 27;
inline constexpr size_t kLGPDataHeaderSize = 24;
inline constexpr size_t kLGPNameSize = 20;
inline constexpr uint32_t kLGPGapMarker = 0x5F6A04E8;
inline constexpr size_t kLGPGapRecordSize = 8;
inline constexpr uint8_t kLGPDefaultType = 14;
// The trailer this system writes.
inline constexpr std::string_view kLGPEndText = "FINAL FANTASY7";
// The creator field this system writes: two zero bytes and "SQUARESOFT".
inline constexpr std::string_view kLGPCreatorField { "\0\0SQUARESOFT", 12 };
// Capacity of the last data entry: it may grow without bound.
inline constexpr int32_t kLGPUnboundedCapacity = 2147483647;
// Positions are signed 32-bit in the records; no archive may grow past this.
inline constexpr int64_t kLGPMaxArchiveSize = 2147483647;

// The name text of a 20-byte name field: up to its first zero byte.
std::string LGPNameText(const std::array<char, kLGPNameSize>& field);
// A 20-byte name field holding name, cut to 20 characters, zero bytes after it.
std::array<char, kLGPNameSize> LGPNameField(std::string_view name);

// The reader's copy of one TOC record, handed out by value.
struct TLGPEntry {
    std::string Name; // TOC name, at most 20 characters
    int32_t Offset = 0; // position of the data header
    // Data length; -1 not read yet, -2 invalid (the data header or the data
    // would lie outside the archive, or the offset points into the header or TOC).
    int32_t Length = -1;
    uint8_t NameMismatch = 0; // 1 when the data header carries another name (ignoring ASCII case)
};

// One 27-byte TOC record, held exactly as on disk (the name field keeps every
// one of its 20 bytes; type and conflict index pass through unchanged).
struct TLGPTocEntry {
    std::array<char, kLGPNameSize> Name {};
    uint32_t DataOffset = 0;
    uint8_t Type = kLGPDefaultType;
    uint16_t ConflictIndex = 0;

    std::string NameText() const { return LGPNameText(Name); }
    void SetName(std::string_view name) { Name = LGPNameField(name); }
    // Decodes 27 bytes; p must point at 27 readable bytes.
    static TLGPTocEntry Decode(const uint8_t* p);
    // Encodes into 27 bytes at p.
    void Encode(uint8_t* p) const;
};

// One data entry found by walking the data area, or a record handed to the
// write operations (then Data points at Length new bytes).
struct TLGPDataEntry {
    std::array<char, kLGPNameSize> Name {};
    uint32_t Length = 0;
    int32_t HeaderPos = 0;
    const uint8_t* Data = nullptr;
    // Bytes available for data between the end of the header and the next data
    // header (Length plus any gap behind it); kLGPUnboundedCapacity for the last entry.
    int32_t Capacity = 0;

    std::string NameText() const { return LGPNameText(Name); }
    void SetName(std::string_view name) { Name = LGPNameField(name); }
};

// Finds entry names as the archive classes compare them (ignoring ASCII
// letter case) through a hash index instead of a walk of the list per name:
// looking up every entry of one archive in another stays linear in the size
// of a damaged archive's huge table.
class TNameIndex {
public:
    // Adds name with its index; a name already present keeps its first index.
    void Add(const std::string& name, int32_t index);
    // The index added first under name, else -1.
    int32_t Find(const std::string& name) const;
    void Reserve(size_t count) { map_.reserve(count); }
    bool Empty() const { return map_.empty(); }

private:
    std::unordered_map<std::string, int32_t> map_;
};

// The archive reader: header and TOC in memory, no file held open.
class TLGPFile {
public:
    // Create: reads the archive FileName (opened for reading, others may read
    // and write) and keeps FileName for the operations that reopen it. Full
    // also reads every data header and the trailer. Raises EFOpenError when the
    // file cannot be opened, EReadError when it is shorter than its header or
    // TOC, ELGPError for an entry count beyond 2^31 - 1.
    TLGPFile(const std::string& FileName, bool Full);
    // CreateFromStream: reads an archive from Stream's current position. The
    // stream stays the caller's; FileName stays empty, so ExtractEntry,
    // ReplaceEntryByAppend, ReloadOffsets and Validate raise ELGPError.
    TLGPFile(TStream& Stream, bool Full);
    static std::unique_ptr<TLGPFile> Create(const std::string& FileName, bool Full);
    static std::unique_ptr<TLGPFile> CreateFromStream(TStream& Stream, bool Full);
    virtual ~TLGPFile();
    TLGPFile(const TLGPFile&) = delete;
    TLGPFile& operator=(const TLGPFile&) = delete;

    // A copy of entry Index in TOC order; EListError outside 0..Count-1.
    virtual void GetEntry(int32_t Index, TLGPEntry& Entry) const;
    // A copy of the first entry (TOC order) named Name ignoring ASCII case.
    // Returns false and leaves Entry as it was when there is none.
    virtual bool GetEntryByName(const std::string& Name, TLGPEntry& Entry) const;
    // TOC index of the first entry named Name ignoring ASCII case, else -1.
    virtual int32_t IndexOf(const std::string& Name) const;
    // A copy of entry Index in ascending Offset order (entries with equal
    // offsets: the later TOC record first); EListError outside 0..Count-1.
    virtual void GetEntrySortedByOffset(int32_t Index, TLGPEntry& Entry) const;
    // Copies exactly the data length of entry Index's data header into Dest at
    // its position. Raises EReadError when the header or data lie outside the
    // file, EFOpenError when the file cannot be opened.
    virtual void ExtractEntry(int32_t Index, TStream& Dest) const;
    // Writes the whole of Data (from its first byte) as entry Index's new data
    // right behind the last data entry, where the end text stood (free space
    // there is dropped), the end text after it, and then points TOC record
    // Index (only that one) at it. The old data stays as an orphan. Raises
    // EFOpenError while another object holds the archive for writing,
    // ELGPError when a TOC record points at no data entry, the append would
    // hide an entry of a damaged archive, or the archive would pass 2 GB
    // (nothing is written then).
    virtual void ReplaceEntryByAppend(int32_t Index, TStream& Data);
    // Reads the TOC records again: every Offset from the file, Length := -1.
    // Names and the sorted order stay. Raises EFOpenError while another object
    // holds the archive for writing, EReadError when the TOC is no longer there.
    virtual void ReloadOffsets();
    // Reads every entry's data header: Length from it (or -2 when invalid) and
    // NameMismatch := 1 when its name differs (never reset to 0).
    virtual void Validate();

    int32_t Count() const { return Count_; }
    const std::vector<TLGPEntry>& Entries() const { return Entries_; }
    // TOC indexes in ascending Offset order.
    const std::vector<int32_t>& SortedEntries() const { return SortedEntries_; }
    const std::string& FileName() const { return FileName_; }
    const std::string& Creator() const { return Creator_; }
    // The bytes after the last data entry (at most 255); only a full load fills it.
    const std::string& Trailer() const { return Trailer_; }

protected:
    // Reads header, TOC and (Full) the data headers and trailer. Only the constructors call it.
    virtual void LoadFromStream(TStream& Stream, bool Full);

private:
    void RequireFileName() const;
    void CheckIndex(int32_t Index) const;
    void SetEntryLengthFromHeader(TStream& Stream, int64_t StreamSize, TLGPEntry& Entry);

    int32_t Count_ = 0;
    std::vector<TLGPEntry> Entries_;
    std::vector<int32_t> SortedEntries_;
    std::string FileName_;
    std::string Creator_;
    std::string Trailer_;
    int64_t TocEnd_ = 0;
    // The first TOC index of each name: a lookup by name costs the same
    // whatever the size of the table. Built at the first lookup.
    mutable TNameIndex NameIndex_;
};

// Copies the data of Entry (taken from the archive in Source) into Dest from
// position 0; Dest is not emptied first. Raises ELGPError "LGP TOC has invalid
// offset!" when Entry.Length is -2, EReadError when the data lie outside Source.
void ReadLGPEntryData(TStream& Source, const TLGPEntry& Entry, TMemoryStream& Dest);

// The in-place updater: one archive held open for reading and writing, others
// may only read it (an exclusive advisory lock).
//
// Every write (SetTocEntry, ReplaceEntry, WriteInPlace, AppendDataEntry) is
// planned first as a sequence of single writes and cuts of the file, ordered
// so that a process killed after any of them leaves every entry holding its
// old or its new bytes and the data area walkable to its end: an entry that
// TOC records read is never written over while they read it (its new data go
// after the last entry first, the records follow them there, and come back
// once the entry has been rewritten in place). Whatever follows the last data
// entry other than the end text is free space that every write removes.
// Each state on the way is walked in memory before anything is written:
// left-over bytes between the entries of a damaged archive are judged by
// where the file ends and by which headers TOC records name, so a write
// elsewhere can make the walk swallow an entry. A change that would leave a
// record unreadable that read before (or a re-pointed record unreadable at
// its new place) raises ELGPError ("... would hide entry i ...; the archive
// is not changed") and writes nothing. A write that fails on the way is
// undone step by step as far as the file lets it, the layout read again (the
// object then matches the file), and the error passed on.
class TRawLGPFile {
public:
    // Opens FileName and reads its layout (header, TOC, walk of the data area).
    // Raises EFOpenError when it is missing, read-only or held by another
    // writer; EReadError / ELGPError when the header or TOC do not fit in the
    // file or the file is 2 GB or more. An archive whose TOC points at no data
    // entry still opens (so RepairLGP can mend it), but refuses every write of
    // data; see TocConsistent.
    explicit TRawLGPFile(const std::string& FileName);
    ~TRawLGPFile();
    TRawLGPFile(const TRawLGPFile&) = delete;
    TRawLGPFile& operator=(const TRawLGPFile&) = delete;

    // A copy of TOC record Index; EListError outside 0..TocCount-1.
    void GetTocEntry(int32_t Index, TLGPTocEntry& Toc) const;
    // Stores Toc as record Index and writes its 27 bytes at once, then drops
    // free space after the last data entry (unless that would hide an entry).
    // Raises EListError for a bad index, ELGPError when Toc.DataOffset is not
    // the header position of a walked data entry, or when the change would
    // hide an entry (see above); nothing is written then.
    void SetTocEntry(int32_t Index, const TLGPTocEntry& Toc);
    // Stores and writes several records (index, record) as one change, checked
    // as a whole: records may trade places. Same errors as SetTocEntry.
    void SetTocEntries(const std::vector<std::pair<int32_t, TLGPTocEntry>>& Records);
    // A copy of data entry Index in file order (Data is null); EListError.
    void GetDataEntry(int32_t Index, TLGPDataEntry& Entry) const;
    // Index of the data entry whose header starts at HeaderPos, else -1.
    int32_t IndexOfDataEntry(int64_t HeaderPos) const;
    // Copies the data of TOC record TocIndex into Dest at its position.
    // Raises EReadError when the data header or data lie outside the file.
    void ReadEntry(int32_t TocIndex, TStream& Dest);
    // Replaces the data of TOC record TocIndex: finds the data entry at its
    // offset and runs ReplaceDataEntry. Returns false, having written nothing,
    // when no walked data entry starts there. Callers must look at the result.
    [[nodiscard]] bool ReplaceEntry(int32_t TocIndex, TMemoryStream& Data);
    // Writes Data over data entry DataIndex when it fits, else appends it and
    // re-points every TOC record that pointed at the old data (one change,
    // checked as a whole). Returns false for an index outside the data entries
    // (nothing written).
    [[nodiscard]] bool ReplaceDataEntry(int32_t DataIndex, TMemoryStream& Data);
    // Writes NewEntry (name, Length, Data) over data entry DataIndex when the
    // length is unchanged, or leaves a gap of at least 8 bytes, or the entry is
    // the last one; a gap record then marks the room left (after the last entry
    // the end text follows and the file ends). Returns false, having written
    // nothing, when it does not fit. EListError for a bad index. On the way the
    // archive holds a copy of the new data after its last entry (see above),
    // so it needs that much free disk space for a while.
    [[nodiscard]] bool WriteInPlace(int32_t DataIndex, const TLGPDataEntry& NewEntry);
    // Writes NewEntry as the new last data entry where the end text stood,
    // the end text after it, then points the TOC records Records (none by
    // default) at it, as one change; returns its index. EListError when the
    // archive has no data entry or for a bad record index.
    int32_t AppendDataEntry(const TLGPDataEntry& NewEntry, const std::vector<int32_t>& Records = {});
    // Ends the file with the end text right behind the last data entry, when
    // free space stands there instead (every other write does this too).
    // Returns false, having written nothing, when that would hide an entry of
    // a damaged archive (whose walk depends on where the file ends).
    bool DropFreeSpace();
    // Closes the file for a while (counted; only the first of nested calls closes).
    void ReleaseFile();
    // Matches a ReleaseFile; the last one opens the file again and reads its
    // layout anew. Raises EFOpenError when it cannot be opened for writing (the
    // object then stays released and ReopenFile may be tried again).
    void ReopenFile();

    int32_t TocCount() const;
    int32_t DataCount() const;
    const std::string& FileName() const;
    const std::string& Creator() const;
    // What follows the last data entry: the end text. (Anything else that
    // stands there is free space; see TailIsFreeSpace.) Without data entries,
    // every byte after the walk.
    const std::string& Trailer() const;
    // Something other than exactly the end text follows the last data entry:
    // free space that the next write (and every pack) replaces by the end text.
    bool TailIsFreeSpace() const;
    // The bytes between the end of the TOC and the first data entry (empty when none).
    const std::vector<uint8_t>& ValidationBlock() const;
    int32_t ReleaseCount() const { return ReleaseCount_; }
    // The open file, or null while released.
    TFileStream* Stream() const { return Stream_.get(); }
    // True when every TOC record points at a walked data entry, the condition
    // for any write of data.
    bool TocConsistent() const { return BadTocCount_ == 0; }
    // First TOC index that points at no walked data entry, else -1.
    int32_t FirstInconsistentToc() const;

private:
    // Reads the layout of File (the held file, or the one about to be held).
    void Adopt(TFileStream& File);
    TFileStream& Open() const;
    void RequireConsistent() const;
    void CheckDataIndex(int32_t Index) const;
    bool IsWalkedHeader(int64_t Pos) const;
    void CountBadToc();
    // Plans a change (plan(change, way) fills it, in one of Ways ways, the
    // first preferred) and writes the first way in which no state on the way
    // would hide a record (LGPFirstHiddenOnTheWay against the held layout).
    // The held layout then becomes the walk of the written file. When every
    // way would hide one, raises ELGPError naming What, or returns false
    // when What is empty; nothing is written then.
    template <class Plan> bool Commit(const Plan& plan, int Ways, const std::string& What, bool PackFirst);

    std::unique_ptr<LGPLayout> Layout_;
    std::unique_ptr<TFileStream> Stream_;
    std::string FileName_;
    int32_t ReleaseCount_ = 0;
    int32_t BadTocCount_ = 0;
    // What the checks of planned changes read of the held file.
    std::unique_ptr<LGPReadCache> Cache_;
};

// Builds a new archive at Output from every file of Folder (no subfolders, no
// hidden files, never Output itself), sorted by name ignoring letter case with
// the locale's collation, each name cut to 20 characters. The archive is
// written to a temporary file and renamed over Output when complete; only then,
// with DeleteSources, are the source files deleted. UseValidation cannot be
// honoured (no validation data exists): LGPLog gets the reason and false is
// returned with nothing written or deleted. Otherwise returns true. Raises
// ELGPError for an empty Folder, two names that are equal when cut to 20
// characters (ignoring ASCII case), a source that vanished ("Couldn't find a
// file that exists. AARRRRGH.") or changed size while the archive was written,
// or an archive that would pass 2 GB; the platform's file errors otherwise. On
// any error Output and every source file are left as they were.
bool CreateLGP(const std::string& Folder, const std::string& Output, bool DeleteSources, bool UseValidation);

// Removes orphaned data, gap records, left-over bytes and free space after
// the last entry: live entries keep their order and move towards the start;
// header, TOC order and any validation block stay, and the end text ends the
// file. The packed archive is written to a temporary file
// and renamed over the archive, so a failure leaves it as it was; an archive
// that is already packed is not written at all. Raises EFOpenError while
// another object holds it for writing, ELGPError when a TOC record points at no
// data entry.
void PackLGP(const std::string& Archive);

// Points every TOC record whose current data entry does not carry its name
// (ignoring ASCII case) at the first data entry in file order that does. A
// record already at an entry of its name, or whose name no entry carries, is
// left alone. The re-pointings are written only when the walk of the
// repaired archive still finds every entry that read before and every
// re-pointed one: otherwise ELGPError ("... repairing it would hide entry i
// ...; the archive is not changed") and nothing is written (see
// PlanLGPRepair). Free space after the last data entry is replaced by the end
// text. When records still point at no data entry afterwards (no data entry
// carries their names), raises ELGPError naming them, after writing what it
// could. Raises EFOpenError while another object holds it for writing.
void RepairLGP(const std::string& Archive);

// Writes Entry's data (Entry taken from the archive in Source) to FileName,
// replacing that file through a temporary file. Raises ELGPError "LGP TOC has
// invalid offset!" for an entry marked -2, EReadError when the data lie outside
// Source; FileName is then left as it was.
void ExtractLGPEntryToFile(TStream& Source, const TLGPEntry& Entry, const std::string& FileName);

// The path of a file named after an archive entry inside Folder. Raises
// ELGPError when the name could leave the folder (empty, ".", "..", or holding
// "/", "\" or a zero byte).
std::string LGPEntryFilePath(const std::string& Folder, const std::string& EntryName);
