// Writing a saved level into an archive entry, the three ways the main window
// does it: the in-place-or-append rule on an archive held open for in-place
// updates, the fast append, and the merge into another archive. Each is one
// change made by the archive classes (an append together with pointing its
// record at it), which either completes or leaves the archive file as it was:
// what a failed write wrote is put back through the handle that holds the
// archive's write lock before the error is passed on. A write that does not
// hold the lock (a released archive, one held by another program) writes
// nothing at all. The archive classes order each change so that a process
// killed on the way leaves every entry holding its old or its new data (an
// append not yet pointed at is an orphan).
#pragma once

#include <cstdint>
#include <string>

class TLGPFile;
class TMemoryStream;
class TRawLGPFile;

enum class ArchiveSaveOutcome {
    InPlace,      // written over the entry's old data (a gap record may follow it)
    Appended,     // written after the last data entry and the TOC record re-pointed
    NoDataEntry,  // no data entry starts at the TOC record's offset: nothing written
};

// The editor's save rule for TOC record tocIndex of archive: find the data
// entry at the record's offset; write data over it when it fits
// (TRawLGPFile::WriteInPlace), else append it and point only this TOC record
// at it. Raises the archive's errors (EListError, ELGPError, stream errors)
// after restoring the file; the archive object then matches the file again.
ArchiveSaveOutcome SaveEntryIntoRawArchive(TRawLGPFile& archive, int32_t tocIndex, const TMemoryStream& data);

// The fast update: TLGPFile::ReplaceEntryByAppend, which holds the archive
// exclusively while it appends and restores what it wrote when it fails.
void SaveEntryByAppend(TLGPFile& archive, int32_t tocIndex, TMemoryStream& data);

// The merge: appends data as a new data entry named after TOC record tocIndex
// of target (never in place) and points that record at it. Raises after
// restoring the file.
void MergeEntryIntoRawArchive(TRawLGPFile& target, int32_t tocIndex, const TMemoryStream& data);

// "path" with the extension of its file name replaced by ext (".NEW"); a name
// without extension gets ext appended.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
