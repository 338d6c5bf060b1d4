#include "patch/PatchFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <exception>
#include <memory>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/ByteIO.h"
#include "base/OrderedWorkers.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "platform/Files.h"

namespace {

void Say(const TPatchMessageProc& message, const std::string& text)
{
    if (message)
        message(text);
}

void Report(const TPatchProgressProc& progress, int64_t position, int64_t maximum)
{
    if (progress)
        progress(static_cast<int32_t>(position), static_cast<int32_t>(maximum));
}

// The archive build reports through the plain LGPProgress hook; this routes
// it to the caller's routine for the length of one MakePatchFile, and puts
// the hook back as it was afterwards.
TPatchProgressProc* gBuildProgress = nullptr;

void BuildProgress(int32_t position, int32_t maximum)
{
    if (gBuildProgress && *gBuildProgress)
        (*gBuildProgress)(position, maximum);
}

class ProgressHookScope {
public:
    explicit ProgressHookScope(TPatchProgressProc& progress)
        : savedHook_(LGPProgress)
        , savedTarget_(gBuildProgress)
    {
        gBuildProgress = &progress;
        LGPProgress = BuildProgress;
    }
    ~ProgressHookScope()
    {
        LGPProgress = savedHook_;
        gBuildProgress = savedTarget_;
    }
    ProgressHookScope(const ProgressHookScope&) = delete;
    ProgressHookScope& operator=(const ProgressHookScope&) = delete;

private:
    TProgressProc savedHook_;
    TPatchProgressProc* savedTarget_;
};

// A fresh folder of our own (mode 0700, unique name) in the temporary
// folder, removed with whatever it holds when the object dies.
class PrivateWorkFolder {
public:
    PrivateWorkFolder()
    {
        std::string pattern = vellplatform::TempFolder() + "zarnitmp-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw EFCreateError("Couldn't make folder " + pattern + " - aborting. " + std::strerror(errno));
        path_ = pattern + "/";
    }
    ~PrivateWorkFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Plural(size_t n, const char* word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Workers for a round over the levels: threads 0 means one per core. The
// outside compressor is loaded on first use and stays on the calling thread,
// so a round that compresses runs there when it is selected.
unsigned WorkerCount(unsigned threads, bool compresses)
{
    if (compresses && LZSMethod == LZSMethodExternal)
        return 1;
    (void)DecodeTable[0]; // the text tables are built before other threads read them
    return threads == 0 ? TOrderedWorkers<int>::DefaultThreads() : threads;
}

// One level of the original and its altered version, compared on any thread.
struct DiffJob {
    int32_t index = 0;
    std::string name;
    bool matched = false; // the altered archive holds the level
    TMemoryStream before; // stored bytes of both versions, freed once compared
    TMemoryStream after;
    std::unique_ptr<TMemoryStream> diff; // the record, when the texts differ
    std::exception_ptr error;
    bool processed = false;
};

void MakeDiffRecord(DiffJob& job)
{
    try {
        TFF7Level before;
        TFF7Level after;
        job.before.SetPosition(0);
        before.LoadFromStream(job.before);
        job.after.SetPosition(0);
        after.LoadFromStream(job.after);
        job.diff = after.MakeDiff(before);
    } catch (...) {
        job.error = std::current_exception();
    }
    job.before.Clear();
    job.after.Clear();
}

// One level of the target and its record, applied and re-encoded on any
// thread.
struct PatchJob {
    int32_t index = 0;
    std::string name;
    bool named = false; // the patch holds a record for the level
    TMemoryStream level; // the stored level in; the saved level out
    TMemoryStream record;
    enum Outcome { Saved, NoMatch, Failed } outcome = Saved;
    std::string error;
    bool processed = false;
};

void ApplyDiffRecord(PatchJob& job)
{
    try {
        TFF7Level level;
        job.level.SetPosition(0);
        level.LoadFromStream(job.level);
        job.record.SetPosition(0);
        // A record made from another version of this level changes nothing;
        // saving the level anyway would only rewrite it.
        const bool applied = level.ApplyDiff(job.record);
        job.record.Clear();
        job.level.Clear();
        if (!applied) {
            job.outcome = PatchJob::NoMatch;
            return;
        }
        level.SaveToStream(job.level);
    } catch (const std::exception& e) {
        job.outcome = PatchJob::Failed;
        job.error = e.what();
    }
}

std::string Quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

const char kNothingChanged[] = "; nothing was changed.";

} // namespace

TCheckedPatch::TCheckedPatch(const std::vector<uint8_t>& compressed, const std::string& source)
{
    if (!LZSLooksCompressed(compressed.data(), compressed.size())) {
        std::string why;
        if (compressed.size() < 4) {
            why = "it is " + Plural(compressed.size(), "byte") + " long";
        } else {
            why = "its first four bytes announce " + std::to_string(GetU32(compressed.data()))
                + " bytes of compressed data, " + std::to_string(compressed.size() - 4) + " follow";
        }
        throw EFF7Error((source.empty() ? std::string("This is") : Quoted(source) + " is") + " not a patch file (" + why
            + ")" + kNothingChanged);
    }
    archive_ = LZSDecompressFast(TMemoryStream(compressed))->Bytes();
    Check(source);
}

TCheckedPatch TCheckedPatch::FromArchive(std::vector<uint8_t> archive, const std::string& source)
{
    TCheckedPatch p;
    p.archive_ = std::move(archive);
    p.Check(source);
    return p;
}

void TCheckedPatch::Check(const std::string& source)
{
    const auto damaged = [&](const std::string& why) {
        return EFF7Error((source.empty() ? std::string("The patch") : "The patch file " + Quoted(source))
            + " is damaged (" + why + ")" + kNothingChanged);
    };
    const ByteReader r(archive_.data(), archive_.size());
    const uint64_t size = archive_.size();
    if (size < kLGPHeaderSize)
        throw damaged("the archive of records in it is " + Plural(size, "byte") + " long, shorter than its header");
    const uint64_t count = r.U32(12);
    const uint64_t tocEnd = kLGPHeaderSize + count * kLGPTocEntrySize;
    if (tocEnd > size)
        throw damaged("its table announces " + std::to_string(count) + " records, more than its " + Plural(size, "byte")
            + " can hold");
    entries_.clear();
    entries_.reserve(static_cast<size_t>(count));
    index_ = TNameIndex();
    index_.Reserve(static_cast<size_t>(count));
    uint64_t dataEnd = tocEnd;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = kLGPHeaderSize + i * kLGPTocEntrySize;
        Entry e;
        e.name = r.ZStr(at, kLGPNameSize);
        const uint64_t offset = r.U32(at + kLGPNameSize);
        const std::string which = "the record of " + e.name + " (entry " + std::to_string(i + 1) + ")";
        if (offset < tocEnd || !r.Has(offset, kLGPDataHeaderSize))
            throw damaged(which + " lies outside the archive of records");
        const std::string headerName = r.ZStr(offset, kLGPNameSize);
        if (!SameTextAscii(headerName, e.name))
            throw damaged(which + " points at data named " + headerName);
        const uint64_t length = r.U32(offset + kLGPNameSize);
        if (!r.Has(offset + kLGPDataHeaderSize, length))
            throw damaged(which + " runs past the end: " + Plural(length, "byte") + " announced, "
                + std::to_string(size - offset - kLGPDataHeaderSize) + " there");
        e.at = static_cast<size_t>(offset + kLGPDataHeaderSize);
        e.length = static_cast<size_t>(length);
        const std::string problem = DiffRecordProblem(archive_.data() + e.at, e.length);
        if (!problem.empty())
            throw damaged(which + ": " + problem);
        dataEnd = std::max<uint64_t>(dataEnd, e.at + e.length);
        index_.Add(e.name, static_cast<int32_t>(i));
        entries_.push_back(std::move(e));
    }
    // The archive ends with its end text right after the last record: a
    // patch cut or joined with other bytes does not.
    if (size - dataEnd != kLGPEndText.size()
        || std::string_view(reinterpret_cast<const char*>(archive_.data() + dataEnd), kLGPEndText.size())
            != kLGPEndText)
        throw damaged("the archive of records does not end with its end text after the last record");
}

const std::string& TCheckedPatch::Name(int32_t index) const
{
    return entries_.at(static_cast<size_t>(index)).name;
}

void TCheckedPatch::ReadRecord(int32_t index, TMemoryStream& dest) const
{
    const Entry& e = entries_.at(static_cast<size_t>(index));
    dest.Clear();
    dest.WriteBuffer(archive_.data() + e.at, static_cast<int64_t>(e.length));
    dest.SetPosition(0);
}

std::unique_ptr<TRawLGPFile> OpenPatchTarget(const std::string& Target)
{
    const std::string cannot = "The archive " + Quoted(Target) + " cannot be patched: ";
    std::unique_ptr<TRawLGPFile> target;
    try {
        target = std::make_unique<TRawLGPFile>(Target);
    } catch (const EFOpenError&) {
        throw; // names the file and why it does not open for writing
    } catch (const EReadError& e) {
        throw EReadError(cannot + "it is not an LGP archive, or is damaged (" + e.what() + ")" + kNothingChanged);
    } catch (const EFF7Error& e) {
        throw ELGPError(cannot + "it is not an LGP archive, or is damaged (" + e.what() + ")" + kNothingChanged);
    }
    // The updater writes nothing into an archive whose table points at no
    // data; found here, it is told before a backup is made or a level read.
    if (!target->TocConsistent()) {
        const int32_t bad = target->FirstInconsistentToc();
        TLGPTocEntry toc;
        target->GetTocEntry(bad, toc);
        throw ELGPError(cannot + "its table entry " + std::to_string(bad + 1) + " (" + toc.NameText()
            + ") points at no data in the archive, which is damaged" + kNothingChanged);
    }
    return target;
}

std::array<char, kPatchNoteSize> PatchNoteField(const std::string& note)
{
    std::array<char, kPatchNoteSize> field {};
    const size_t n = std::min(note.size(), kPatchNoteSize - 1);
    std::copy_n(note.begin(), n, field.begin());
    // A zero byte inside the text ends the note there, as readers read it.
    return field;
}

std::vector<uint8_t> BuildSelfExtractor(
    const std::vector<uint8_t>& image, const std::vector<uint8_t>& patchFile, const std::string& note)
{
    if (image.size() > UINT32_MAX)
        throw EFF7Error("The patch program is too large");
    std::vector<uint8_t> out;
    out.reserve(image.size() + patchFile.size() + kPatchTrailerSize);
    out.insert(out.end(), image.begin(), image.end());
    out.insert(out.end(), patchFile.begin(), patchFile.end());
    ByteWriter w(out);
    w.U32(static_cast<uint32_t>(image.size()));
    const auto field = PatchNoteField(note);
    w.Bytes(field.data(), field.size());
    return out;
}

TSelfPatch ReadSelfPatch(const std::string& fileName)
{
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    const int64_t size = f.Size();
    const std::string noPatch = "This program carries no patch (\"" + fileName
        + "\"). Run a patch file made with the Zarni editor's Patch Tool, not the bare patcher program.";
    if (size < static_cast<int64_t>(kPatchTrailerSize))
        throw EFF7Error(noPatch);
    uint8_t trailer[kPatchTrailerSize];
    f.SetPosition(size - static_cast<int64_t>(kPatchTrailerSize));
    f.ReadBuffer(trailer, sizeof trailer);
    const int64_t imageSize = GetU32(trailer);
    const int64_t patchEnd = size - static_cast<int64_t>(kPatchTrailerSize);
    const auto* note = reinterpret_cast<const char*>(trailer + 4);
    const auto* nul = static_cast<const char*>(std::memchr(note, 0, kPatchNoteSize));
    // The patch data lie between the image and the trailer; an LZS patch is
    // at least its 4-byte length.
    if (imageSize < 1 || imageSize + 4 > patchEnd || !nul)
        throw EFF7Error(noPatch);
    TSelfPatch p;
    p.Note.assign(note, nul);
    p.Patch.resize(static_cast<size_t>(patchEnd - imageSize));
    f.SetPosition(imageSize);
    f.ReadBuffer(p.Patch.data(), static_cast<int64_t>(p.Patch.size()));
    return p;
}

std::string PatchSummary(const TPatchOutcome& outcome)
{
    std::string text = Plural(outcome.Patched.size(), "level") + " patched";
    if (outcome.Failed.empty())
        return text + ".";
    text += "; " + std::to_string(outcome.Failed.size()) + " not patched:";
    for (const std::string& f : outcome.Failed)
        text += "\r\n" + f;
    return text;
}

TPatchOutcome RunPatchLoop(const TCheckedPatch& records, TRawLGPFile& target, const TPatchMessageProc& message,
    const TPatchProgressProc& progress, unsigned threads)
{
    TPatchOutcome outcome;
    const int32_t count = target.TocCount();
    const unsigned workers = WorkerCount(threads, true);
    const TQuietLZSProgress quiet(workers > 1); // the hook stays off while workers decode
    RunInOrder<PatchJob>(
        count, workers,
        [&](int32_t i) {
            auto job = std::make_unique<PatchJob>();
            TLGPTocEntry toc;
            target.GetTocEntry(i, toc);
            job->index = i;
            job->name = toc.NameText();
            const int32_t j = records.IndexOf(job->name);
            job->named = j >= 0;
            if (!job->named) {
                job->processed = true;
                return job;
            }
            records.ReadRecord(j, job->record);
            try {
                target.ReadEntry(i, job->level);
            } catch (const std::exception& e) {
                job->outcome = PatchJob::Failed;
                job->error = e.what();
                job->processed = true;
            }
            return job;
        },
        ApplyDiffRecord,
        [&](PatchJob& job) {
            const std::string& name = job.name;
            if (job.named) {
                Say(message, "Patching " + name);
                switch (job.outcome) {
                case PatchJob::Failed:
                    outcome.Failed.push_back(name + " (" + job.error + ")");
                    Say(message, "Couldn't patch " + name + ": " + job.error);
                    break;
                case PatchJob::NoMatch:
                    outcome.Failed.push_back(name + " (this level does not match the patch)");
                    Say(message, "Level " + name + " does not match the patch; left as it was");
                    break;
                case PatchJob::Saved:
                    Say(message, "Updating LGP for " + name);
                    try {
                        if (target.ReplaceEntry(job.index, job.level)) {
                            outcome.Patched.push_back(name);
                        } else {
                            outcome.Failed.push_back(name + " (its data could not be found in the archive)");
                            Say(message, "Couldn't write " + name + ": its data could not be found in the archive");
                        }
                    } catch (const std::exception& e) {
                        outcome.Failed.push_back(name + " (" + e.what() + ")");
                        Say(message, "Couldn't patch " + name + ": " + e.what());
                    }
                    break;
                }
            }
            Report(progress, job.index, count);
        });
    Say(message, PatchSummary(outcome));
    Say(message, "Done!");
    return outcome;
}

TPatchOutcome RunPatchLoop(const TMemoryStream& patch, const std::string& Target, const TPatchMessageProc& message,
    const TPatchProgressProc& progress, unsigned threads)
{
    return ApplyPatch(TCheckedPatch::FromArchive(patch.Bytes(), ""), Target, message, progress, threads);
}

TPatchOutcome ApplyPatch(const TCheckedPatch& patch, const std::string& Target, const TPatchMessageProc& message,
    const TPatchProgressProc& progress, unsigned threads)
{
    const std::unique_ptr<TRawLGPFile> target = OpenPatchTarget(Target);
    return RunPatchLoop(patch, *target, message, progress, threads);
}

TPatchOutcome ApplyPatch(const std::vector<uint8_t>& compressedPatch, const std::string& Target,
    const TPatchMessageProc& message, const TPatchProgressProc& progress, unsigned threads)
{
    return ApplyPatch(TCheckedPatch(compressedPatch, ""), Target, message, progress, threads);
}

int MakePatchFile(const std::string& Original, const std::string& Altered, const std::string& Output,
    const TPatchMessageProc& message, const TPatchProgressProc& progress, unsigned threads)
{
    const PrivateWorkFolder folder;
    int records = 0;
    {
        const TLGPFile original(Original, false);
        const TLGPFile altered(Altered, false);
        TFileStream originalData(Original, fmOpenRead | fmShareDenyNone);
        TFileStream alteredData(Altered, fmOpenRead | fmShareDenyNone);
        const int32_t count = original.Count();
        const unsigned workers = WorkerCount(threads, false);
        const TQuietLZSProgress quiet(workers > 1); // the hook stays off while workers decode
        RunInOrder<DiffJob>(
            count, workers,
            [&](int32_t i) {
                auto job = std::make_unique<DiffJob>();
                TLGPEntry entry;
                original.GetEntry(i, entry);
                job->index = i;
                job->name = entry.Name;
                const int32_t j = altered.IndexOf(job->name);
                job->matched = j >= 0;
                if (!job->matched) {
                    job->processed = true;
                    return job;
                }
                try {
                    ReadLGPEntryData(originalData, entry, job->before);
                    TLGPEntry changed;
                    altered.GetEntry(j, changed);
                    ReadLGPEntryData(alteredData, changed, job->after);
                } catch (...) {
                    // Raised when this entry's turn comes, after the messages
                    // of the entries before it.
                    job->error = std::current_exception();
                    job->processed = true;
                }
                return job;
            },
            MakeDiffRecord,
            [&](DiffJob& job) {
                const std::string& name = job.name;
                if (!job.matched) {
                    Say(message, "File " + name + " in original LGP has no match in altered!");
                } else {
                    Say(message, "File " + name);
                    if (job.error)
                        std::rethrow_exception(job.error);
                    if (job.diff) {
                        Say(message, "File " + name + " changed - saving diff");
                        // The entry name becomes a file name: it must stay
                        // inside the work folder.
                        const std::string path = LGPEntryFilePath(folder.Path(), name);
                        // A scratch file, read back right away and removed
                        // with its folder: written plainly, not flushed to
                        // the disk one by one (that wait was most of the
                        // time a patch took).
                        TFileStream record(path, fmCreate);
                        record.WriteBuffer(job.diff->Memory(), static_cast<int64_t>(job.diff->Bytes().size()));
                        ++records;
                    }
                }
                Report(progress, job.index, count);
            });
    }
    Say(message, "Completing diff scan. Compiling into patch...");
    // The archive is built beside the output and compressed in memory; the
    // output is replaced only by the finished patch.
    const std::string built = folder.Path() + ".patch.lgp";
    {
        TPatchProgressProc routed = progress;
        const ProgressHookScope hook(routed);
        if (!EditingFunctions.Create()(folder.Path(), built, true, false))
            throw ELGPError("The patch archive could not be made");
    }
    Say(message, "Compressing patch...");
    TMemoryStream archive;
    archive.LoadFromFile(built);
    const auto compressed = LZSCompress(archive);
    WriteWholeFile(Output, compressed->Memory(), compressed->Bytes().size());
    Say(message, "Done!");
    return records;
}
