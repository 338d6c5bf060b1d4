// The whole-archive routines of unit lgpstruct: CreateLGP, PackLGP,
// RepairLGP and ExtractLGPEntryToFile.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "archive/LGPLayout.h"
#include "archive/lgpstruct.h"
#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"

namespace fs = std::filesystem;

namespace {

void CallProgress(int64_t position, int64_t maximum)
{
    if (LGPProgress)
        LGPProgress(static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX)),
            static_cast<int32_t>(std::min<int64_t>(maximum, INT32_MAX)));
}

// A new archive written beside its target and renamed over it only when
// complete (see vellplatform::ReplacementFile).
class TempFileWriter {
public:
    explicit TempFileWriter(const std::string& target)
        : file_(target)
        , stream_(file_.Handle())
    {
    }
    TStream& Stream() { return stream_; }
    void Commit() { file_.Commit(); }

private:
    vellplatform::ReplacementFile file_;
    THandleStream stream_;
};

// The lock that every archive writer takes (an exclusive advisory lock),
// held on a file that is about to be replaced from the check until the new
// file has been renamed over it: no update can land in the old file while it
// is being replaced, and a writer that holds it makes the replacement refuse.
class ReplaceLock {
public:
    explicit ReplaceLock(const std::string& fileName)
    {
        fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            return; // nothing there yet (or not readable: the rename decides)
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
            throw EFCreateError("Cannot create file \"" + fileName + "\". The file is in use by another process");
        }
    }
    ~ReplaceLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

private:
    int fd_ = -1;
};

// Name order of the folder listing: the locale's collation of the names
// ignoring letter case, the way the system's own listing compares; ties (names
// equal in that order) by ASCII case-insensitive comparison, then by bytes, so
// the order never depends on the listing's own order.
bool NameBefore(const std::string& a, const std::string& b)
{
    const int c = std::strcoll(LowerCaseAscii(a).c_str(), LowerCaseAscii(b).c_str());
    if (c != 0)
        return c < 0;
    const int t = CompareTextAscii(a, b);
    if (t != 0)
        return t < 0;
    return a < b;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec))
        return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

struct SourceFile {
    std::string path;
    std::string name; // the file name
    int64_t size = 0;
};

// Every file of the folder that goes into the archive, in archive order.
std::vector<SourceFile> ListSources(const std::string& folder, const std::string& output)
{
    std::vector<SourceFile> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        throw EFOpenError("Cannot open folder \"" + folder + "\". " + ec.message());
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        // Hidden files, and the temporary files of whole-file rewrites (older
        // versions gave them visible names), are no part of an archive.
        if (name.empty() || name[0] == '.' || vellplatform::IsTemporaryFileName(name))
            continue;
        std::error_code sec;
        if (!fs::is_regular_file(entry.status(sec)))
            continue;
        // The archive may be written into the folder it is made from.
        if (SameFile(entry.path(), output))
            continue;
        files.push_back({ folder + name, name, 0 });
    }
    std::sort(files.begin(), files.end(),
        [](const SourceFile& a, const SourceFile& b) { return NameBefore(a.name, b.name); });
    return files;
}

// Two files whose archive names (cut to 20 characters) are equal ignoring
// ASCII case would make two entries that no lookup can tell apart.
void RequireDistinctNames(const std::vector<SourceFile>& files)
{
    std::vector<std::pair<std::string, const SourceFile*>> keys;
    keys.reserve(files.size());
    for (const SourceFile& f : files)
        keys.emplace_back(UpperCaseAscii(f.name.substr(0, kLGPNameSize)), &f);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].first == keys[i - 1].first)
            throw ELGPError("The files \"" + keys[i - 1].second->name + "\" and \"" + keys[i].second->name
                + "\" would have the same archive entry name \"" + keys[i - 1].second->name.substr(0, kLGPNameSize)
                + "\"");
}

} // namespace

bool CreateLGP(const std::string& Folder, const std::string& Output, bool DeleteSources, bool UseValidation)
{
    DebugLogWrite("LGPCreate: Begin");
    // An empty folder would become "/", the root of the file system.
    if (Folder.empty())
        throw ELGPError("No folder given to make an LGP archive from");
    const std::string folder = vellplatform::WithTrailingSlash(Folder);
    DebugLogWrite("LGPCreate: Scan files");
    std::vector<SourceFile> files = ListSources(folder, Output);
    DebugLogWrite("LGPCreate: Got file list");

    if (UseValidation) {
        // No source of validation data exists, so the request is refused.
        if (LGPLog)
            LGPLog("Couldn't find an appropriate file validation data. Perhaps you are trying to make an LGP with an "
                   "unsupported number of files in it.");
        return false;
    }
    RequireDistinctNames(files);

    DebugLogWrite("LGPCreate: Open output");
    const ReplaceLock lock(Output);
    TempFileWriter out(Output);
    TStream& s = out.Stream();
    const int64_t count = static_cast<int64_t>(files.size());
    if (count > INT32_MAX)
        throw ELGPError("Too many files for one LGP archive");
    std::vector<uint8_t> head;
    ByteWriter w(head);
    w.Bytes(kLGPCreatorField.data(), kLGPCreatorField.size());
    w.U32(static_cast<uint32_t>(count));

    DebugLogWrite("LGPCreate: Begin merge");
    int64_t dataPos = static_cast<int64_t>(kLGPHeaderSize) + count * static_cast<int64_t>(kLGPTocEntrySize);
    for (SourceFile& f : files) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(f.path, ec);
        if (ec)
            throw ELGPError("Couldn't find a file that exists. AARRRRGH.");
        if (size > static_cast<uintmax_t>(kLGPMaxArchiveSize))
            throw ELGPError("The file \"" + f.path + "\" is too large for an LGP archive");
        f.size = static_cast<int64_t>(size);
        TLGPTocEntry t;
        t.SetName(f.name);
        t.DataOffset = static_cast<uint32_t>(dataPos);
        t.Type = kLGPDefaultType;
        t.ConflictIndex = 0;
        uint8_t record[kLGPTocEntrySize];
        t.Encode(record);
        w.Bytes(record, sizeof record);
        dataPos += static_cast<int64_t>(kLGPDataHeaderSize) + f.size;
        if (dataPos + static_cast<int64_t>(kLGPEndText.size()) > kLGPMaxArchiveSize)
            throw ELGPError("The files of \"" + folder + "\" would make an LGP archive of 2 GB or more");
    }
    s.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    DebugLogWrite("LGPCreate: TOC written");
    DebugLogWrite("LGPCreate: CRC written");
    CallProgress(0, count);

    for (int64_t i = 0; i < count; ++i) {
        const SourceFile& f = files[static_cast<size_t>(i)];
        TFileStream src(f.path, fmOpenRead | fmShareDenyNone);
        // The TOC already holds this size; a file that changed since would put
        // every later entry where its TOC record does not point.
        if (src.Size() != f.size)
            throw ELGPError("The file \"" + f.path + "\" changed size while the LGP archive was being made");
        uint8_t header[kLGPDataHeaderSize];
        const auto name = LGPNameField(f.name);
        std::memcpy(header, name.data(), kLGPNameSize);
        PutU32(header + 20, static_cast<uint32_t>(f.size));
        s.WriteBuffer(header, sizeof header);
        if (f.size > 0)
            s.CopyFrom(src, f.size);
        CallProgress(i + 1, count);
    }
    DebugLogWrite("LGPCreate: Data written");
    s.WriteString(std::string(kLGPEndText));
    out.Commit();

    // Only a complete archive may cost the user the files it was made from.
    if (DeleteSources)
        for (const SourceFile& f : files)
            ::unlink(f.path.c_str());
    DebugLogWrite("LGPCreate: Done");
    return true;
}

void PackLGP(const std::string& Archive)
{
    TRawLGPFile raw(Archive);
    const int32_t dataCount = raw.DataCount();
    const int32_t tocCount = raw.TocCount();
    const int32_t bad = raw.FirstInconsistentToc();
    if (bad >= 0) {
        TLGPTocEntry t;
        raw.GetTocEntry(bad, t);
        throw ELGPError(LGPInconsistentMessage(Archive, bad, t));
    }
    if (dataCount == 0) {
        CallProgress(0, 0);
        return;
    }

    // Which TOC records point at each header position.
    std::unordered_map<int64_t, std::vector<int32_t>> users;
    std::vector<TLGPTocEntry> toc(static_cast<size_t>(tocCount));
    for (int32_t i = 0; i < tocCount; ++i) {
        raw.GetTocEntry(i, toc[static_cast<size_t>(i)]);
        users[toc[static_cast<size_t>(i)].DataOffset].push_back(i);
    }
    std::vector<TLGPDataEntry> data(static_cast<size_t>(dataCount));
    for (int32_t i = 0; i < dataCount; ++i)
        raw.GetDataEntry(i, data[static_cast<size_t>(i)]);

    const int64_t firstPos = data.front().HeaderPos;
    std::vector<int64_t> newPos(data.size(), -1);
    int64_t writePos = firstPos;
    bool moved = false;
    for (size_t i = 0; i < data.size(); ++i) {
        if (!users.count(data[i].HeaderPos)) {
            moved = true;
            continue;
        }
        newPos[i] = writePos;
        moved = moved || writePos != data[i].HeaderPos;
        writePos += static_cast<int64_t>(kLGPDataHeaderSize) + data[i].Length;
    }
    TFileStream& src = *raw.Stream();
    const int64_t oldSize = src.Size();
    const int64_t newSize = writePos + static_cast<int64_t>(raw.Trailer().size());
    // Nothing dropped, nothing moved and the end text right behind the last
    // entry: the packed archive would be the same bytes, so the file is not
    // touched.
    if (!moved && newSize == oldSize && !raw.TailIsFreeSpace()) {
        for (int32_t i = 0; i < dataCount; ++i)
            CallProgress(i, dataCount);
        CallProgress(dataCount, dataCount);
        return;
    }

    for (size_t i = 0; i < data.size(); ++i)
        if (newPos[i] >= 0)
            for (int32_t t : users[data[i].HeaderPos])
                toc[static_cast<size_t>(t)].DataOffset = static_cast<uint32_t>(newPos[i]);

    TempFileWriter out(Archive);
    TStream& dst = out.Stream();
    // Header and validation block as they are, the TOC with the new offsets,
    // the live entries and the end text (never free space that stood after
    // the last entry).
    std::vector<uint8_t> buffer(kLGPHeaderSize);
    src.SetPosition(0);
    src.ReadBuffer(buffer.data(), static_cast<int64_t>(kLGPHeaderSize));
    dst.WriteBuffer(buffer.data(), static_cast<int64_t>(kLGPHeaderSize));
    buffer.assign(static_cast<size_t>(tocCount) * kLGPTocEntrySize, 0);
    for (size_t i = 0; i < toc.size(); ++i)
        toc[i].Encode(buffer.data() + i * kLGPTocEntrySize);
    dst.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
    const int64_t tocEnd = static_cast<int64_t>(kLGPHeaderSize) + static_cast<int64_t>(buffer.size());
    src.SetPosition(tocEnd);
    if (firstPos > tocEnd)
        dst.CopyFrom(src, firstPos - tocEnd);

    for (int32_t i = 0; i < dataCount; ++i) {
        CallProgress(i, dataCount);
        const size_t k = static_cast<size_t>(i);
        if (newPos[k] < 0)
            continue;
        const int64_t n = static_cast<int64_t>(kLGPDataHeaderSize) + data[k].Length;
        buffer.resize(static_cast<size_t>(n));
        src.SetPosition(data[k].HeaderPos);
        src.ReadBuffer(buffer.data(), n);
        dst.WriteBuffer(buffer.data(), n);
    }
    dst.WriteString(raw.Trailer());
    out.Commit();
    CallProgress(dataCount, dataCount);
}

void RepairLGP(const std::string& Archive)
{
    TRawLGPFile raw(Archive);
    const int32_t tocCount = raw.TocCount();
    CallProgress(0, tocCount);
    TFileStream& f = *raw.Stream();
    const LGPLayout layout = ReadLGPLayout(f, Archive);
    // Every re-pointing is planned first and checked: a record that leaves a
    // header, or comes to one, changes where the walk of the data area
    // resumes, and the walk may then swallow an entry that no repair touched.
    // Such a repair is refused before anything is written.
    const LGPRepairPlan plan = PlanLGPRepair(f, layout, Archive);
    if (plan.Hidden >= 0)
        throw ELGPError(LGPHiddenMessage(
            Archive, "repairing it", plan.Hidden, layout.Toc[static_cast<size_t>(plan.Hidden)], false));
    std::vector<std::pair<int32_t, TLGPTocEntry>> records;
    for (const auto& [index, offset] : plan.Moves) {
        TLGPTocEntry t = layout.Toc[static_cast<size_t>(index)];
        t.DataOffset = offset;
        records.emplace_back(index, t);
    }
    raw.SetTocEntries(records);
    // Free space after the last entry goes, unless that would hide an entry
    // of this damaged archive (a pack then removes it).
    raw.DropFreeSpace();
    for (int32_t i = 0; i < tocCount; ++i)
        CallProgress(static_cast<int64_t>(i) + 1, tocCount);
    if (plan.Unreadable.empty())
        return;
    // A record that still points at no data is no success: say which.
    constexpr size_t kNamed = 10;
    std::string which;
    for (size_t k = 0; k < plan.Unreadable.size() && k < kNamed; ++k) {
        const int32_t i = plan.Unreadable[k];
        which += (k == 0 ? "" : ", ") + std::string("entry ") + std::to_string(i) + " (\""
            + layout.Toc[static_cast<size_t>(i)].NameText() + "\")";
    }
    if (plan.Unreadable.size() > kNamed)
        which += " and " + std::to_string(plan.Unreadable.size() - kNamed) + " more";
    throw ELGPError("LGP archive \"" + Archive + "\" is not repaired: no data entry carries the name of " + which
        + (plan.Unreadable.size() == 1 ? ", which still points" : ", which still point") + " at no data");
}

void ExtractLGPEntryToFile(TStream& Source, const TLGPEntry& Entry, const std::string& FileName)
{
    TMemoryStream data;
    ReadLGPEntryData(Source, Entry, data);
    const ReplaceLock lock(FileName);
    WriteWholeFile(FileName, data.Memory(), data.Bytes().size());
}
