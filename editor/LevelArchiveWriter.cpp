#include "editor/LevelArchiveWriter.h"

#include <vector>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"

namespace {

// A write path that does not hold the archive's write lock (the archive
// released for a tool) writes nothing at all.
void RequireHeld(const TRawLGPFile& archive)
{
    if (!archive.Stream())
        throw ELGPError("The archive \"" + archive.FileName() + "\" is not held for writing; nothing was written");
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
    RequireHeld(archive);

    // Each is one change of the archive, which puts back what it wrote when
    // it fails: the append includes pointing the record at it.
    const TLGPDataEntry entry = EntryForData(old.Name, data);
    if (archive.WriteInPlace(dataIndex, entry))
        return ArchiveSaveOutcome::InPlace;
    archive.AppendDataEntry(entry, { tocIndex });
    return ArchiveSaveOutcome::Appended;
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
    RequireHeld(target);
    // The header carries the chosen entry's name, zero-filled after it.
    target.AppendDataEntry(EntryForData(LGPNameField(toc.NameText()), data), { tocIndex });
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
