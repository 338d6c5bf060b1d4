#include "archive/lgpstruct.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "archive/LGPLayout.h"
#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "platform/SafePath.h"

TProgressProc LGPProgress = nullptr;
TLGPLogProc LGPLog = nullptr;

std::string LGPNameText(const std::array<char, kLGPNameSize>& field)
{
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

std::array<char, kLGPNameSize> LGPNameField(std::string_view name)
{
    std::array<char, kLGPNameSize> field {};
    std::copy_n(name.begin(), std::min(name.size(), field.size()), field.begin());
    return field;
}

TLGPTocEntry TLGPTocEntry::Decode(const uint8_t* p)
{
    TLGPTocEntry t;
    std::memcpy(t.Name.data(), p, kLGPNameSize);
    t.DataOffset = GetU32(p + 20);
    t.Type = p[24];
    t.ConflictIndex = GetU16(p + 25);
    return t;
}

void TLGPTocEntry::Encode(uint8_t* p) const
{
    std::memcpy(p, Name.data(), kLGPNameSize);
    PutU32(p + 20, DataOffset);
    p[24] = Type;
    PutU16(p + 25, ConflictIndex);
}

namespace {

[[noreturn]] void ThrowIndexError(int64_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

int32_t SaturatedInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void CallProgress(int64_t position, int64_t maximum)
{
    if (LGPProgress)
        LGPProgress(SaturatedInt32(position), SaturatedInt32(maximum));
}

// Copies count bytes from source's position to dest's position. Unlike
// TStream::CopyFrom, a count of 0 copies nothing.
void CopyBytes(TStream& dest, TStream& source, int64_t count)
{
    if (count > 0)
        dest.CopyFrom(source, count);
}

// Reads the data header at Entry's offset (or trusts Entry.Length when it was
// read before), checks that the data lie inside the stream and leaves the
// stream at the first data byte. Returns the data length.
int64_t LocateEntryData(TStream& source, const TLGPEntry& entry)
{
    if (entry.Length == -2)
        throw ELGPError("LGP TOC has invalid offset!");
    const int64_t size = source.Size();
    const int64_t offset = entry.Offset;
    if (offset < 0 || offset + static_cast<int64_t>(kLGPDataHeaderSize) > size)
        throw EReadError("LGP entry \"" + entry.Name + "\" lies beyond the end of the archive");
    int64_t length = entry.Length;
    source.SetPosition(offset);
    if (length < 0) {
        uint8_t header[kLGPDataHeaderSize];
        source.ReadBuffer(header, sizeof header);
        length = GetU32(header + 20);
    } else {
        source.SetPosition(offset + static_cast<int64_t>(kLGPDataHeaderSize));
    }
    if (length > size - offset - static_cast<int64_t>(kLGPDataHeaderSize))
        throw EReadError("LGP entry \"" + entry.Name + "\" runs past the end of the archive");
    return length;
}

// True when the open file is still the one the path names: a whole-file
// rewrite (create, pack) may have renamed a new file over the path between
// our open and our lock, and a write into the old one would be lost.
bool StillAtPath(int fd, const std::string& fileName)
{
    struct stat held { };
    struct stat named { };
    return ::fstat(fd, &held) == 0 && ::stat(fileName.c_str(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

[[noreturn]] void ThrowInUse(const std::string& fileName)
{
    throw EFOpenError("Cannot open file \"" + fileName + "\". The file is in use by another process");
}

// How long a fast append waits for another writer to finish before it gives up.
constexpr auto kAppendLockWait = std::chrono::milliseconds(2000);

// Opens an archive for reading and writing and takes the lock of lockKind
// (LOCK_SH or LOCK_EX), waiting up to wait for it. An exclusive lock keeps
// every other writer out (a TRawLGPFile, another append, a create or pack
// over the file); readers take no lock and are never blocked. Raises
// EFOpenError when the file cannot be opened or the lock not taken.
std::unique_ptr<TFileStream> OpenLockedWriter(
    const std::string& fileName, int lockKind, std::chrono::milliseconds wait = std::chrono::milliseconds(0))
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto f = std::make_unique<TFileStream>(fileName, fmOpenReadWrite | fmShareDenyNone);
        if (::flock(f->Handle(), lockKind | LOCK_NB) == 0) {
            if (StillAtPath(f->Handle(), fileName))
                return f;
            // Replaced while we waited: open the new file.
        } else if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ThrowInUse(fileName);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (std::chrono::steady_clock::now() >= deadline + std::chrono::milliseconds(200))
            ThrowInUse(fileName);
    }
}

// Opens an archive for writing while others may read and write it, but not
// while a writer holds it exclusively (a TRawLGPFile, an append).
std::unique_ptr<TFileStream> OpenSharedWriter(const std::string& fileName)
{
    return OpenLockedWriter(fileName, LOCK_SH);
}

// Opens an archive the way TRawLGPFile holds it: for reading and writing,
// others may only read. Raises EFOpenError.
std::unique_ptr<TFileStream> OpenRawWriter(const std::string& fileName)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto f = std::make_unique<TFileStream>(fileName, fmOpenReadWrite | fmShareDenyWrite);
        if (StillAtPath(f->Handle(), fileName))
            return f;
    }
    ThrowInUse(fileName);
}

} // namespace

// ---- TNameIndex ----

void TNameIndex::Add(const std::string& name, int32_t index)
{
    map_.emplace(UpperCaseAscii(name), index);
}

int32_t TNameIndex::Find(const std::string& name) const
{
    const auto it = map_.find(UpperCaseAscii(name));
    return it == map_.end() ? -1 : it->second;
}

// ---- TLGPFile ----

TLGPFile::TLGPFile(const std::string& FileName, bool Full)
{
    {
        TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
        LoadFromStream(f, Full);
    }
    FileName_ = FileName;
}

TLGPFile::TLGPFile(TStream& Stream, bool Full)
{
    LoadFromStream(Stream, Full);
}

std::unique_ptr<TLGPFile> TLGPFile::Create(const std::string& FileName, bool Full)
{
    return std::make_unique<TLGPFile>(FileName, Full);
}

std::unique_ptr<TLGPFile> TLGPFile::CreateFromStream(TStream& Stream, bool Full)
{
    return std::make_unique<TLGPFile>(Stream, Full);
}

TLGPFile::~TLGPFile() = default;

void TLGPFile::LoadFromStream(TStream& Stream, bool Full)
{
    const auto started = std::chrono::steady_clock::now();
    Entries_.clear();
    SortedEntries_.clear();
    Creator_.clear();
    Trailer_.clear();

    const int64_t base = Stream.Position();
    const int64_t size = Stream.Size();
    uint8_t header[kLGPHeaderSize];
    Stream.ReadBuffer(header, sizeof header);
    const uint32_t count = GetU32(header + 12);
    if (count > static_cast<uint32_t>(INT32_MAX))
        throw ELGPError("LGP archive has an invalid entry count (" + std::to_string(count) + ")");
    Creator_ = LGPReadCreator(header);
    const int64_t tocBytes = static_cast<int64_t>(count) * static_cast<int64_t>(kLGPTocEntrySize);
    // The TOC must be in the stream before anything is allocated for it.
    if (tocBytes > size - Stream.Position())
        throw EReadError("Stream read error");
    Count_ = static_cast<int32_t>(count);
    TocEnd_ = base + static_cast<int64_t>(kLGPHeaderSize) + tocBytes;

    const int64_t maximum = Full ? 2 * static_cast<int64_t>(Count_) : Count_;
    std::vector<uint8_t> toc(static_cast<size_t>(tocBytes));
    Stream.ReadBuffer(toc.data(), tocBytes);
    const int32_t step = std::max(Count_ / 100, 1);
    int32_t highest = 0;
    Entries_.reserve(static_cast<size_t>(Count_));
    for (int32_t i = 1; i <= Count_; ++i) {
        const TLGPTocEntry t = TLGPTocEntry::Decode(toc.data() + static_cast<size_t>(i - 1) * kLGPTocEntrySize);
        TLGPEntry e;
        e.Name = t.NameText();
        e.Offset = static_cast<int32_t>(t.DataOffset);
        Entries_.push_back(std::move(e));
        highest = std::max(highest, Entries_.back().Offset);
        if (i % step == 1)
            CallProgress(i, maximum);
    }
    toc.clear();

    // Ascending offset; among equal offsets the later TOC record first. A TOC
    // already in offset order is recognised in one pass and not sorted.
    SortedEntries_.resize(static_cast<size_t>(Count_));
    for (int32_t i = 0; i < Count_; ++i)
        SortedEntries_[static_cast<size_t>(i)] = i;
    const auto before = [this](int32_t a, int32_t b) {
        const int32_t oa = Entries_[static_cast<size_t>(a)].Offset;
        const int32_t ob = Entries_[static_cast<size_t>(b)].Offset;
        return oa != ob ? oa < ob : a > b;
    };
    if (!std::is_sorted(SortedEntries_.begin(), SortedEntries_.end(), before))
        std::sort(SortedEntries_.begin(), SortedEntries_.end(), before);
    NameIndex_ = TNameIndex();

    if (Full) {
        bool trailerRead = false;
        for (int32_t i = 0; i < Count_; ++i) {
            TLGPEntry& e = Entries_[static_cast<size_t>(i)];
            SetEntryLengthFromHeader(Stream, size, e);
            if (e.Length == -2)
                continue;
            if (e.Offset == highest && !trailerRead) {
                trailerRead = true;
                const int64_t tail
                    = static_cast<int64_t>(e.Offset) + static_cast<int64_t>(kLGPDataHeaderSize) + e.Length;
                const int64_t n = std::min<int64_t>(255, size - tail);
                if (n > 0) {
                    Stream.SetPosition(tail);
                    Trailer_.resize(static_cast<size_t>(n));
                    Stream.ReadBuffer(Trailer_.data(), n);
                }
            }
            if (i % step == 1)
                CallProgress(static_cast<int64_t>(Count_) + i, maximum);
        }
    }

    const auto elapsed
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (LGPLog)
        LGPLog("Took " + std::to_string(elapsed) + "ms to open file");
    CallProgress(maximum, maximum);
}

void TLGPFile::SetEntryLengthFromHeader(TStream& Stream, int64_t StreamSize, TLGPEntry& Entry)
{
    const int64_t offset = Entry.Offset;
    const int64_t headerEnd = offset + static_cast<int64_t>(kLGPDataHeaderSize);
    // An offset into the header or TOC can only be damage; treat it like one
    // that points past the end.
    if (offset < TocEnd_ || headerEnd > StreamSize) {
        Entry.Length = -2;
        return;
    }
    uint8_t header[kLGPDataHeaderSize];
    Stream.SetPosition(offset);
    Stream.ReadBuffer(header, sizeof header);
    std::array<char, kLGPNameSize> name;
    std::memcpy(name.data(), header, kLGPNameSize);
    if (!SameTextAscii(LGPNameText(name), Entry.Name))
        Entry.NameMismatch = 1;
    const int64_t length = GetU32(header + 20);
    Entry.Length = length > StreamSize - headerEnd ? -2 : static_cast<int32_t>(length);
}

void TLGPFile::RequireFileName() const
{
    if (FileName_.empty())
        throw ELGPError("This LGP archive was read from a stream and has no file");
}

void TLGPFile::CheckIndex(int32_t Index) const
{
    if (Index < 0 || Index >= static_cast<int32_t>(Entries_.size()))
        ThrowIndexError(Index);
}

void TLGPFile::GetEntry(int32_t Index, TLGPEntry& Entry) const
{
    CheckIndex(Index);
    Entry = Entries_[static_cast<size_t>(Index)];
}

bool TLGPFile::GetEntryByName(const std::string& Name, TLGPEntry& Entry) const
{
    const int32_t i = IndexOf(Name);
    if (i < 0)
        return false;
    GetEntry(i, Entry);
    return true;
}

int32_t TLGPFile::IndexOf(const std::string& Name) const
{
    // Names are at most 20 characters: a longer one names no entry.
    if (Name.size() > kLGPNameSize)
        return -1;
    // Built at the first lookup, so that opening and listing do not pay for
    // it; the first record of a name wins.
    if (NameIndex_.Empty() && !Entries_.empty()) {
        NameIndex_.Reserve(Entries_.size());
        for (size_t i = 0; i < Entries_.size(); ++i)
            NameIndex_.Add(Entries_[i].Name, static_cast<int32_t>(i));
    }
    return NameIndex_.Find(Name);
}

void TLGPFile::GetEntrySortedByOffset(int32_t Index, TLGPEntry& Entry) const
{
    if (Index < 0 || Index >= static_cast<int32_t>(SortedEntries_.size()))
        ThrowIndexError(Index);
    Entry = Entries_[static_cast<size_t>(SortedEntries_[static_cast<size_t>(Index)])];
}

void TLGPFile::ExtractEntry(int32_t Index, TStream& Dest) const
{
    RequireFileName();
    CheckIndex(Index);
    TFileStream f(FileName_, fmOpenRead | fmShareDenyNone);
    // The header is always read: the entry's Length may be stale.
    TLGPEntry e = Entries_[static_cast<size_t>(Index)];
    e.Length = -1;
    const int64_t length = LocateEntryData(f, e);
    CopyBytes(Dest, f, length);
}

void TLGPFile::ReplaceEntryByAppend(int32_t Index, TStream& Data)
{
    RequireFileName();
    CheckIndex(Index);
    // Held exclusively from reading where the data end until the TOC record
    // is written: two appends at once would write over each other's data.
    auto f = OpenLockedWriter(FileName_, LOCK_EX, kAppendLockWait);
    // The archive is walked now, not trusted from the load: the new entry must
    // go right behind the last data entry, so that the next walk (in-place
    // update, pack) finds it and everything before it.
    // Walked through a cache: the check of the planned append walks it again.
    LGPReadCache cache;
    const LGPLayout layout = ReadLGPLayoutAfter(*f, LGPFileChange(f->Size()), FileName_, &cache);
    if (Index >= static_cast<int32_t>(layout.Toc.size()))
        throw ELGPError("LGP archive \"" + FileName_ + "\" no longer has entry " + std::to_string(Index));
    layout.RequireConsistent(FileName_);
    const int64_t dataSize = Data.Size();
    if (dataSize > INT32_MAX)
        throw ELGPError("LGP archive \"" + FileName_ + "\" would grow past 2 GB");
    std::vector<uint8_t> bytes(static_cast<size_t>(dataSize));
    Data.SetPosition(0);
    Data.ReadBuffer(bytes.data(), dataSize);

    // Data first, TOC record last: until the record is written the archive
    // reads as before. Left-over bytes between entries of a damaged archive
    // are judged by where the file ends: a header there that ran past the end
    // may hold data once the file is longer and swallow the entries behind
    // it. Such an append is refused before anything is written.
    LGPFileChange change(f->Size());
    const int64_t newOffset = LGPPlanAppend(
        layout, layout.Toc[static_cast<size_t>(Index)].Name, bytes.data(), dataSize, { Index }, change, FileName_);
    const int32_t hidden = LGPFirstHiddenOnTheWay(*f, layout, change, FileName_, &cache);
    if (hidden >= 0)
        throw ELGPError(LGPHiddenMessage(FileName_, "appending entry " + std::to_string(Index), hidden,
            layout.Toc[static_cast<size_t>(hidden)], true));
    change.Apply(*f);

    TLGPEntry& e = Entries_[static_cast<size_t>(Index)];
    e.Offset = static_cast<int32_t>(newOffset);
    e.Length = static_cast<int32_t>(dataSize);
}

void TLGPFile::ReloadOffsets()
{
    RequireFileName();
    auto f = OpenSharedWriter(FileName_);
    const int64_t tocBytes = static_cast<int64_t>(Count_) * static_cast<int64_t>(kLGPTocEntrySize);
    if (static_cast<int64_t>(kLGPHeaderSize) + tocBytes > f->Size())
        throw EReadError("Stream read error");
    std::vector<uint8_t> toc(static_cast<size_t>(tocBytes));
    f->SetPosition(kLGPHeaderSize);
    f->ReadBuffer(toc.data(), tocBytes);
    for (size_t i = 0; i < Entries_.size(); ++i) {
        Entries_[i].Offset = static_cast<int32_t>(GetU32(toc.data() + i * kLGPTocEntrySize + 20));
        Entries_[i].Length = -1;
    }
}

void TLGPFile::Validate()
{
    RequireFileName();
    auto f = OpenSharedWriter(FileName_);
    const int64_t size = f->Size();
    for (TLGPEntry& e : Entries_)
        SetEntryLengthFromHeader(*f, size, e);
}

void ReadLGPEntryData(TStream& Source, const TLGPEntry& Entry, TMemoryStream& Dest)
{
    const int64_t length = LocateEntryData(Source, Entry);
    Dest.SetPosition(0);
    CopyBytes(Dest, Source, length);
}

// ---- TRawLGPFile ----

TRawLGPFile::TRawLGPFile(const std::string& FileName)
    : Layout_(std::make_unique<LGPLayout>())
    , FileName_(FileName)
    , Cache_(std::make_unique<LGPReadCache>())
{
    Stream_ = OpenRawWriter(FileName_);
    Adopt(*Stream_);
}

TRawLGPFile::~TRawLGPFile() = default;

void TRawLGPFile::Adopt(TFileStream& File)
{
    // The file may have changed by other hands. It is walked through the
    // cache, so that the check of the first write walks it from memory.
    Cache_->Forget();
    *Layout_ = ReadLGPLayoutAfter(File, LGPFileChange(File.Size()), FileName_, Cache_.get());
    CountBadToc();
}

int32_t TRawLGPFile::TocCount() const
{
    return static_cast<int32_t>(Layout_->Toc.size());
}

int32_t TRawLGPFile::DataCount() const
{
    return static_cast<int32_t>(Layout_->Data.size());
}

const std::string& TRawLGPFile::FileName() const
{
    return FileName_;
}

const std::string& TRawLGPFile::Creator() const
{
    return Layout_->Creator;
}

const std::string& TRawLGPFile::Trailer() const
{
    return Layout_->Trailer;
}

bool TRawLGPFile::TailIsFreeSpace() const
{
    return Layout_->TailIsFreeSpace;
}

const std::vector<uint8_t>& TRawLGPFile::ValidationBlock() const
{
    return Layout_->ValidationBlock;
}

TFileStream& TRawLGPFile::Open() const
{
    if (!Stream_)
        throw ELGPError("LGP archive \"" + FileName_ + "\" is released");
    return *Stream_;
}

void TRawLGPFile::CountBadToc()
{
    BadTocCount_ = 0;
    for (const TLGPTocEntry& t : Layout_->Toc)
        if (!IsWalkedHeader(t.DataOffset))
            ++BadTocCount_;
}

int32_t TRawLGPFile::FirstInconsistentToc() const
{
    return Layout_->FirstInconsistentToc();
}

void TRawLGPFile::RequireConsistent() const
{
    if (BadTocCount_ == 0)
        return;
    const int32_t i = FirstInconsistentToc();
    throw ELGPError(LGPInconsistentMessage(FileName_, i, Layout_->Toc[static_cast<size_t>(i)]));
}

template <class Plan> bool TRawLGPFile::Commit(const Plan& plan, int Ways, const std::string& What, bool PackFirst)
{
    TFileStream& f = Open();
    int32_t hidden = -1;
    for (int way = 0; way < Ways; ++way) {
        LGPFileChange change(f.Size());
        plan(change, way);
        if (change.Steps() == 0)
            return true;
        LGPLayout after;
        hidden = LGPFirstHiddenOnTheWay(f, *Layout_, change, FileName_, Cache_.get(), &after);
        if (hidden >= 0)
            continue;
        try {
            change.Apply(f);
        } catch (...) {
            // The steps made were undone; the layout is read again in case
            // the file did not let all of them be.
            try {
                Adopt(f);
            } catch (...) {
                Cache_->Forget();
            }
            throw;
        }
        Cache_->Follow(change);
        *Layout_ = std::move(after);
        CountBadToc();
        return true;
    }
    if (What.empty())
        return false;
    throw ELGPError(LGPHiddenMessage(FileName_, What, hidden, Layout_->Toc[static_cast<size_t>(hidden)], PackFirst));
}

bool TRawLGPFile::IsWalkedHeader(int64_t Pos) const
{
    return IndexOfDataEntry(Pos) >= 0;
}

int32_t TRawLGPFile::IndexOfDataEntry(int64_t HeaderPos) const
{
    return Layout_->IndexOfHeader(HeaderPos);
}

void TRawLGPFile::CheckDataIndex(int32_t Index) const
{
    if (Index < 0 || Index >= DataCount())
        ThrowIndexError(Index);
}

void TRawLGPFile::GetTocEntry(int32_t Index, TLGPTocEntry& Toc) const
{
    if (Index < 0 || Index >= TocCount())
        ThrowIndexError(Index);
    Toc = Layout_->Toc[static_cast<size_t>(Index)];
}

void TRawLGPFile::SetTocEntry(int32_t Index, const TLGPTocEntry& Toc)
{
    SetTocEntries({ { Index, Toc } });
}

void TRawLGPFile::SetTocEntries(const std::vector<std::pair<int32_t, TLGPTocEntry>>& Records)
{
    Open();
    for (const auto& [index, toc] : Records) {
        if (index < 0 || index >= TocCount())
            ThrowIndexError(index);
        if (!IsWalkedHeader(toc.DataOffset))
            throw ELGPError("LGP archive \"" + FileName_ + "\": no data entry starts at "
                + std::to_string(toc.DataOffset) + " for entry \"" + toc.NameText() + "\"");
    }
    if (Records.empty())
        return;
    const std::string what = Records.size() == 1
        ? "pointing entry " + std::to_string(Records.front().first) + " at offset "
            + std::to_string(Records.front().second.DataOffset)
        : "re-pointing " + std::to_string(Records.size()) + " entries";
    // The free space after the last entry goes too, unless that alone would
    // hide an entry of a damaged archive (then a pack removes it).
    Commit([&](LGPFileChange& change, int way) { LGPPlanTocWrites(*Layout_, Records, change, way); }, kLGPTocWriteWays,
        what, false);
}

bool TRawLGPFile::DropFreeSpace()
{
    Open();
    return Commit([&](LGPFileChange& change, int) { LGPPlanDropFreeSpace(*Layout_, change); }, 1, "", false);
}

void TRawLGPFile::GetDataEntry(int32_t Index, TLGPDataEntry& Entry) const
{
    CheckDataIndex(Index);
    Entry = Layout_->Data[static_cast<size_t>(Index)];
    Entry.Data = nullptr;
}

void TRawLGPFile::ReadEntry(int32_t TocIndex, TStream& Dest)
{
    if (TocIndex < 0 || TocIndex >= TocCount())
        ThrowIndexError(TocIndex);
    const TLGPTocEntry& t = Layout_->Toc[static_cast<size_t>(TocIndex)];
    TLGPEntry e;
    e.Name = t.NameText();
    e.Offset = SaturatedInt32(t.DataOffset);
    TFileStream& f = Open();
    const int64_t length = LocateEntryData(f, e);
    CopyBytes(Dest, f, length);
}

bool TRawLGPFile::ReplaceEntry(int32_t TocIndex, TMemoryStream& Data)
{
    if (TocIndex < 0 || TocIndex >= TocCount())
        ThrowIndexError(TocIndex);
    const int32_t d = IndexOfDataEntry(Layout_->Toc[static_cast<size_t>(TocIndex)].DataOffset);
    if (d < 0)
        return false;
    return ReplaceDataEntry(d, Data);
}

bool TRawLGPFile::ReplaceDataEntry(int32_t DataIndex, TMemoryStream& Data)
{
    if (DataIndex < 0 || DataIndex >= DataCount())
        return false;
    if (Data.Size() > INT32_MAX)
        throw ELGPError("LGP archive \"" + FileName_ + "\" would grow past 2 GB");
    TLGPDataEntry r = Layout_->Data[static_cast<size_t>(DataIndex)];
    r.Data = Data.Memory();
    r.Length = static_cast<uint32_t>(Data.Size());
    if (WriteInPlace(DataIndex, r))
        return true;
    // The new data, and every TOC record that pointed at the old data
    // re-pointed at them, as one change: a record that leaves its old place
    // changes where the walk of the data area resumes, so the whole change is
    // checked before anything is written.
    std::vector<int32_t> readers;
    for (int32_t i = 0; i < TocCount(); ++i)
        if (Layout_->Toc[static_cast<size_t>(i)].DataOffset == static_cast<uint32_t>(r.HeaderPos))
            readers.push_back(i);
    Commit([&](LGPFileChange& change,
               int way) { LGPPlanAppend(*Layout_, r.Name, r.Data, r.Length, readers, change, FileName_, way != 0); },
        2, "writing \"" + r.NameText() + "\" after the last entry", true);
    return true;
}

bool TRawLGPFile::WriteInPlace(int32_t DataIndex, const TLGPDataEntry& NewEntry)
{
    CheckDataIndex(DataIndex);
    Open();
    RequireConsistent();
    const TLGPDataEntry& e = Layout_->Data[static_cast<size_t>(DataIndex)];
    const bool last = DataIndex == DataCount() - 1;
    const int64_t newLength = NewEntry.Length;
    const int64_t gap = static_cast<int64_t>(e.Capacity) - newLength;
    if (!last) {
        const bool fits = newLength == e.Length || gap >= static_cast<int64_t>(kLGPGapRecordSize);
        // A room of 1 to 7 bytes cannot take a gap record, which would run into
        // the next data header. Well-formed archives never leave one, but
        // left-over bytes between entries (see the walk) may.
        if (!fits || (gap > 0 && gap < static_cast<int64_t>(kLGPGapRecordSize)))
            return false;
    }
    if (newLength > 0 && !NewEntry.Data)
        throw ELGPError("No data given for LGP entry \"" + NewEntry.NameText() + "\"");
    Commit(
        [&](LGPFileChange& change, int way) {
            LGPPlanRewrite(*Layout_, DataIndex, NewEntry.Name, NewEntry.Data, newLength, change, FileName_, way != 0);
        },
        2, "writing \"" + NewEntry.NameText() + "\" in place", true);
    return true;
}

int32_t TRawLGPFile::AppendDataEntry(const TLGPDataEntry& NewEntry, const std::vector<int32_t>& Records)
{
    Open();
    if (Layout_->Data.empty())
        ThrowIndexError(-1);
    for (int32_t index : Records)
        if (index < 0 || index >= TocCount())
            ThrowIndexError(index);
    RequireConsistent();
    if (NewEntry.Length > 0 && !NewEntry.Data)
        throw ELGPError("No data given for LGP entry \"" + NewEntry.NameText() + "\"");
    int64_t pos = 0;
    Commit(
        [&](LGPFileChange& change, int way) {
            pos = LGPPlanAppend(
                *Layout_, NewEntry.Name, NewEntry.Data, NewEntry.Length, Records, change, FileName_, way != 0);
        },
        Records.size() > 1 ? 2 : 1, "writing \"" + NewEntry.NameText() + "\" after the last entry", true);
    return IndexOfDataEntry(pos);
}

void TRawLGPFile::ReleaseFile()
{
    ++ReleaseCount_;
    if (ReleaseCount_ == 1)
        Stream_.reset();
    Cache_->Forget();
}

void TRawLGPFile::ReopenFile()
{
    if (ReleaseCount_ == 0)
        return;
    if (ReleaseCount_ > 1) {
        --ReleaseCount_;
        return;
    }
    // Whoever held the file meanwhile may have changed it (a tool may have
    // packed it): the records of the old layout would now point into the wrong
    // bytes, so the layout is read again. Until that succeeds the object stays
    // released and refuses every operation.
    auto stream = OpenRawWriter(FileName_);
    Adopt(*stream);
    Stream_ = std::move(stream);
    ReleaseCount_ = 0;
}

std::string LGPEntryFilePath(const std::string& Folder, const std::string& EntryName)
{
    std::string path = vellplatform::EntryPathInFolder(Folder, EntryName);
    if (path.empty())
        throw ELGPError("The archive entry name \"" + EntryName + "\" cannot be used as a file name");
    return path;
}
