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
// length. Both the copies and their restoring go through the archive's own
// handle, which holds the archive's write lock: a write path that does not
// hold the lock (the archive released for a tool, or opened by another
// program) writes nothing at all, and a restore only ever puts back bytes
// while no other program can have written there.
class FileSnapshot {
public:
    explicit FileSnapshot(TRawLGPFile& archive) : archive_(archive)
    {
        size_ = Held().Size();
    }

    // A TOC record is put back first, before the file is cut and the other
    // bytes are put back: no record points at bytes on their way back.
    void Add(int64_t offset, int64_t length, bool tocRecord = false)
    {
        offset = std::clamp<int64_t>(offset, 0, size_);
        length = std::clamp<int64_t>(length, 0, size_ - offset);
        if (length == 0)
            return;
        TFileStream& f = Held();
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        f.Seek(offset, soBeginning);
        f.ReadBuffer(bytes.data(), length);
        (tocRecord ? records_ : regions_).emplace_back(offset, std::move(bytes));
    }

    // Puts every copied byte back and cuts the file to its old length. Never
    // throws: a failure here is logged, the original error is what matters.
    // Does nothing when the archive's handle (and with it the lock) is gone.
    void Restore() const noexcept
    {
        const std::string path = archive_.FileName();
        try {
            TFileStream* f = archive_.Stream();
            if (!f) {
                DebugLogWrite("Archive " + path + " was not restored: it is no longer held");
                return;
            }
            for (const auto& [offset, bytes] : records_) {
                f->Seek(offset, soBeginning);
                f->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            }
            f->SetSize(size_);
            for (const auto& [offset, bytes] : regions_) {
                f->Seek(offset, soBeginning);
                f->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            }
            f->Flush();
            DebugLogWrite("Archive " + path + " restored after a failed write");
        } catch (const std::exception& e) {
            try {
                DebugLogWrite("Archive " + path + " could not be restored: " + ExceptionLogLine(e));
            } catch (...) {
            }
        }
    }

private:
    TFileStream& Held() const
    {
        TFileStream* f = archive_.Stream();
        if (!f)
            throw ELGPError("The archive \"" + archive_.FileName() + "\" is not held for writing; nothing was written");
        return *f;
    }

    TRawLGPFile& archive_;
    int64_t size_ = 0;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> records_;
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
        // Read again through the held file: closing and reopening it would
        // let another program take the archive in between.
        if (archive.Stream())
            archive.Rewalk();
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

    // The in-place write puts back what it wrote when it fails; the append
    // and the record are two writes, and the append is taken back when the
    // record cannot follow it.
    FileSnapshot snapshot(archive);
    snapshot.Add(DataEnd(archive), INT64_MAX / 2);
    snapshot.Add(TocRecordPos(tocIndex), static_cast<int64_t>(kLGPTocEntrySize), true);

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
    // The append takes the archive's write lock itself and puts back what it
    // wrote when it fails; when it cannot take the lock it writes nothing.
    archive.ReplaceEntryByAppend(tocIndex, data);
}

void MergeEntryIntoRawArchive(TRawLGPFile& target, int32_t tocIndex, const TMemoryStream& data)
{
    TLGPTocEntry toc;
    target.GetTocEntry(tocIndex, toc);
    FileSnapshot snapshot(target);
    snapshot.Add(DataEnd(target), INT64_MAX / 2);
    snapshot.Add(TocRecordPos(tocIndex), static_cast<int64_t>(kLGPTocEntrySize), true);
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
