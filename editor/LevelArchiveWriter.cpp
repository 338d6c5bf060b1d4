#include "editor/LevelArchiveWriter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"

namespace {

// Copies of the bytes a write may change, taken before it, and the file's
// length. Reads and writes go through their own unlocked handle, so they work
// while a TRawLGPFile holds the archive's write lock.
class FileSnapshot {
public:
    explicit FileSnapshot(std::string path) : path_(std::move(path))
    {
        TFileStream f(path_, fmOpenRead | fmShareDenyNone);
        size_ = f.Size();
    }

    void Add(int64_t offset, int64_t length)
    {
        offset = std::clamp<int64_t>(offset, 0, size_);
        length = std::clamp<int64_t>(length, 0, size_ - offset);
        if (length == 0)
            return;
        TFileStream f(path_, fmOpenRead | fmShareDenyNone);
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        f.Seek(offset, soBeginning);
        f.ReadBuffer(bytes.data(), length);
        regions_.emplace_back(offset, std::move(bytes));
    }

    // Puts every copied byte back and cuts the file to its old length. Never
    // throws: a failure here is logged, the original error is what matters.
    void Restore() const noexcept
    {
        try {
            TFileStream f(path_, fmOpenReadWrite | fmShareDenyNone);
            for (const auto& [offset, bytes] : regions_) {
                f.Seek(offset, soBeginning);
                f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            }
            f.SetSize(size_);
            f.Flush();
            DebugLogWrite("Archive " + path_ + " restored after a failed write");
        } catch (const std::exception& e) {
            try {
                DebugLogWrite("Archive " + path_ + " could not be restored: " + ExceptionLogLine(e));
            } catch (...) {
            }
        }
    }

private:
    std::string path_;
    int64_t size_ = 0;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> regions_;
};

int64_t TocRecordPos(int32_t tocIndex)
{
    return static_cast<int64_t>(kLGPHeaderSize) + static_cast<int64_t>(kLGPTocEntrySize) * tocIndex;
}

// The end of the last walked data entry: where an appended entry goes; the
// bytes from there to the end of the file are rewritten by an append.
int64_t DataEnd(const TRawLGPFile& archive)
{
    if (archive.DataCount() == 0)
        return 0;
    TLGPDataEntry last;
    archive.GetDataEntry(archive.DataCount() - 1, last);
    return static_cast<int64_t>(last.HeaderPos) + static_cast<int64_t>(kLGPDataHeaderSize) + last.Length;
}

// Brings a raw archive's records back in line with the restored file.
void Rewalk(TRawLGPFile& archive) noexcept
{
    try {
        archive.ReleaseFile();
        archive.ReopenFile();
    } catch (const std::exception& e) {
        try {
            DebugLogWrite(ExceptionLogLine(e));
        } catch (...) {
        }
    }
}

TLGPDataEntry EntryForData(const std::array<char, kLGPNameSize>& name, const TMemoryStream& data)
{
    if (data.Bytes().size() > static_cast<size_t>(kLGPMaxArchiveSize))
        throw ELGPError("The level is too large for an LGP archive");
    TLGPDataEntry entry;
    entry.Name = name;
    entry.Length = static_cast<uint32_t>(data.Bytes().size());
    entry.Data = data.Bytes().data();
    return entry;
}

}  // namespace

ArchiveSaveOutcome SaveEntryIntoRawArchive(TRawLGPFile& archive, int32_t tocIndex, const TMemoryStream& data)
{
    TLGPTocEntry toc;
    archive.GetTocEntry(tocIndex, toc);
    const int32_t dataIndex = archive.IndexOfDataEntry(toc.DataOffset);
    if (dataIndex < 0)
        return ArchiveSaveOutcome::NoDataEntry;
    TLGPDataEntry old;
    archive.GetDataEntry(dataIndex, old);

    FileSnapshot snapshot(archive.FileName());
    const bool last = dataIndex == archive.DataCount() - 1;
    const int64_t headerPos = old.HeaderPos;
    if (last)
        snapshot.Add(headerPos, INT64_MAX / 2);
    else
        snapshot.Add(headerPos, static_cast<int64_t>(kLGPDataHeaderSize) + old.Capacity);
    snapshot.Add(DataEnd(archive), INT64_MAX / 2);
    snapshot.Add(TocRecordPos(tocIndex), static_cast<int64_t>(kLGPTocEntrySize));

    try {
        TLGPDataEntry entry = EntryForData(old.Name, data);
        if (archive.WriteInPlace(dataIndex, entry))
            return ArchiveSaveOutcome::InPlace;
        const int32_t added = archive.AppendDataEntry(entry);
        TLGPDataEntry placed;
        archive.GetDataEntry(added, placed);
        toc.DataOffset = static_cast<uint32_t>(placed.HeaderPos);
        archive.SetTocEntry(tocIndex, toc);
        return ArchiveSaveOutcome::Appended;
    } catch (...) {
        snapshot.Restore();
        Rewalk(archive);
        throw;
    }
}

void SaveEntryByAppend(TLGPFile& archive, int32_t tocIndex, TMemoryStream& data)
{
    // The append rewrites the archive's tail from the end of its data on; the
    // tail is at most the trailer, but the whole region from the entry's old
    // end is not known here, so the last 64 KiB (far more than any trailer)
    // and the TOC record are kept.
    FileSnapshot snapshot(archive.FileName());
    {
        TFileStream f(archive.FileName(), fmOpenRead | fmShareDenyNone);
        const int64_t size = f.Size();
        snapshot.Add(size - 65536, 65536);
    }
    snapshot.Add(TocRecordPos(tocIndex), static_cast<int64_t>(kLGPTocEntrySize));
    try {
        archive.ReplaceEntryByAppend(tocIndex, data);
    } catch (...) {
        snapshot.Restore();
        throw;
    }
}

void MergeEntryIntoRawArchive(TRawLGPFile& target, int32_t tocIndex, const TMemoryStream& data)
{
    TLGPTocEntry toc;
    target.GetTocEntry(tocIndex, toc);
    FileSnapshot snapshot(target.FileName());
    snapshot.Add(DataEnd(target), INT64_MAX / 2);
    snapshot.Add(TocRecordPos(tocIndex), static_cast<int64_t>(kLGPTocEntrySize));
    try {
        // The header carries the chosen entry's name, zero-filled after it.
        TLGPDataEntry entry = EntryForData(LGPNameField(toc.NameText()), data);
        const int32_t added = target.AppendDataEntry(entry);
        TLGPDataEntry placed;
        target.GetDataEntry(added, placed);
        toc.DataOffset = static_cast<uint32_t>(placed.HeaderPos);
        target.SetTocEntry(tocIndex, toc);
    } catch (...) {
        snapshot.Restore();
        Rewalk(target);
        throw;
    }
}

std::string ChangeFileExt(const std::string& path, const std::string& ext)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + ext;
    return path.substr(0, dot) + ext;
}
