/*
 * Runs search and replace over the levels of an archive as a pipeline with ordered ends.
 * SearchReplaceArchive reads each matching entry into a LevelJob, and ProcessLevel decodes, edits
 * and re-encodes it, on a worker or directly. ReplaceInLevel applies the pairs to each item and
 * leaves the string work to ReplaceInField. Finished jobs are taken from the front of one queue
 * only, so archive writes, counts and report lines follow the entry order whichever worker ends
 * first.
 */
#include "gamedata/ff7search.h"

#include <deque>
#include <memory>
#include <utility>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/OrderedWorkers.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "platform/Files.h"

namespace {

// Upper-cases the letters a to z only, as the game's texts are compared.
std::string UpperAZ(std::string s)
{
    // One byte maps to one byte, so positions in the result are also valid in the original string;
    // ReplaceInField relies on this.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// One level's work, done on any thread.
struct LevelJob {
    int32_t index = 0;
    std::string name;
    TMemoryStream data;  // stored bytes in; the new stored bytes out when changed
    enum Outcome { NoText, Unchanged, Changed, LoadFailed, SaveFailed } outcome = NoText;
    std::string error;
    bool found = false;
    bool processed = false;  // guarded by the workers' lock while they run
};

// Load and save errors are stored in the job instead of leaving the function, so they are reported
// when the job's turn comes and the other levels go on.
void ProcessLevel(LevelJob& job, const TSearchOptions& options, const TSearchCallbacks& callbacks)
{
    TFF7Level level;
    try {
        job.data.SetPosition(0);
        level.LoadFromStream(job.data);
    } catch (const std::exception& e) {
        job.outcome = LevelJob::LoadFailed;
        job.error = e.what();
        return;
    }
    if (level.ItemCount() == 0) {
        job.outcome = LevelJob::NoText;
        return;
    }
    if (callbacks.Dump)
        callbacks.Dump(level, job.name);
    if (!ReplaceInLevel(level, options, callbacks.Confirm)) {
        job.outcome = LevelJob::Unchanged;
        return;
    }
    // Set before the scan-only exit, so a scan counts the level as found although its outcome is
    // Unchanged.
    job.found = true;
    if (!options.WriteChanges) {
        job.outcome = LevelJob::Unchanged;
        return;
    }
    try {
        level.Music = 255;  // the level keeps its stored music
        // Saving goes to a separate stream that replaces job.data only on success, so a failed
        // save never leaves half-written bytes in the job.
        TMemoryStream out;
        level.SaveToStream(out);
        job.data = std::move(out);
        job.outcome = LevelJob::Changed;
    } catch (const std::exception& e) {
        job.outcome = LevelJob::SaveFailed;
        job.error = e.what();
    }
}

}  // namespace

// Searches in haystack but edits field as well. Both get the same replacements and cuts, so they
// stay equal in length and a match position fits both, while field keeps the case as typed.
int ReplaceInField(std::string& field, const TSearchPair& pair, bool caseSensitive, size_t maxLength)
{
    if (pair.Search.empty())
        return 0;
    const std::string needle = caseSensitive ? pair.Search : UpperAZ(pair.Search);
    std::string haystack = caseSensitive ? field : UpperAZ(field);
    const std::string inserted = caseSensitive ? pair.Replace : UpperAZ(pair.Replace);
    int replaced = 0;
    size_t from = 0;
    for (size_t p; (p = haystack.find(needle, from)) != std::string::npos;) {
        field.replace(p, needle.size(), pair.Replace);
        haystack.replace(p, needle.size(), inserted);
        ++replaced;
        // The cut may leave from beyond the end; find then returns npos and the loop stops.
        if (field.size() > maxLength) {
            field.resize(maxLength);
            haystack.resize(maxLength);
        }
        // A match must end past the inserted text.
        const size_t end = p + pair.Replace.size();
        // For ("ab", "a") on "abb" the first replacement gives "ab" with end 1, so from is 1 + 1 -
        // 2 = 0 and the new "ab" is found. For ("a", "aa") from is 2, past the inserted text. The
        // text behind the insertion shrinks with each match, so the loop ends; the test keeps the
        // unsigned subtraction from wrapping.
        from = end + 1 > needle.size() ? end + 1 - needle.size() : 0;
    }
    return replaced;
}

bool ReplaceInLevel(TFF7Level& level, const TSearchOptions& options, const TSearchConfirm& confirm)
{
    bool changed = false;
    auto apply = [&](TFF7TextItem& item, std::string& field, bool inName) {
        for (const TSearchPair& pair : options.Pairs) {
            const std::string needle = options.CaseSensitive ? pair.Search : UpperAZ(pair.Search);
            // Built anew for each pair, because a later pair works on the result of earlier ones:
            // ("a", "b") then ("b", "c") turns "a" into "c".
            const std::string haystack = options.CaseSensitive ? field : UpperAZ(field);
            if (needle.empty() || haystack.find(needle) == std::string::npos)
                continue;
            // One answer covers all occurrences in the field. The item shown already holds the
            // replacements of earlier pairs.
            if (confirm && !confirm(item, pair, needle, inName))
                continue;
            if (ReplaceInField(field, pair, options.CaseSensitive, inName ? 255 : std::string::npos) > 0)
                changed = true;
        }
    };
    for (int i = 0; i < level.ItemCount(); ++i) {
        // The pairs edit this local item through references to its fields; the level sees the
        // result only through SetItem.
        TFF7TextItem item = level.GetItem(i);
        if (options.SearchIn != siNamesOnly)
            apply(item, item.Text, false);
        if (options.SearchIn != siTextOnly)
            apply(item, item.Name, true);
        level.SetItem(i, item);
    }
    return changed;
}

bool SearchEntryMatches(const std::string& name, const std::string& mask, const std::vector<std::string>& exclusions)
{
    if (!vellplatform::MatchMask(name, mask, true))
        return false;
    // Only exclusions ignore case: exclusion "md*" drops "MD1", while mask "md*" would not select
    // it.
    const std::string upper = UpperAZ(name);
    for (const std::string& exclusion : exclusions)
        if (!exclusion.empty() && vellplatform::MatchMask(upper, UpperAZ(exclusion), true))
            return false;
    return true;
}

TSearchResult SearchReplaceArchive(const std::string& archive, const std::string& mask,
                                   const std::vector<std::string>& exclusions, const TSearchOptions& options,
                                   const TSearchCallbacks& callbacks, unsigned threads)
{
    auto log = [&](const std::string& line) {
        if (callbacks.Log)
            callbacks.Log(line);
    };
    if (threads == 0)
        threads = TOrderedWorkers<LevelJob>::DefaultThreads();
    // Questions, dumps and the outside compressor (loaded on first use) stay
    // on this thread.
    const bool sequential = threads == 1 || callbacks.Confirm || callbacks.Dump || LZSMethod == LZSMethodExternal;
    (void)DecodeTable[0];  // the text tables are built before other threads read them

    TRawLGPFile raw(archive);
    TSearchResult result;
    result.Entries = raw.TocCount();
    log("Starting search/replace...");

    // Levels are read and written here, in order; in between they are
    // processed by the workers, at most maxInFlight at a time.
    auto finish = [&](LevelJob& job) {
        // Counted apart from the outcome, so levels that could not be saved or written are still
        // included in Found.
        result.Found += job.found ? 1 : 0;
        switch (job.outcome) {
        case LevelJob::NoText:
            ++result.Failed;
            result.Report.push_back(job.name + " - error opening text");
            break;
        case LevelJob::LoadFailed:
            ++result.Failed;
            log("File " + job.name + " could not be loaded: " + job.error);
            result.Report.push_back(job.name + " - error opening text (" + job.error + ")");
            break;
        case LevelJob::Unchanged:
            result.Report.push_back(job.name + " - not changed");
            break;
        case LevelJob::SaveFailed:
            ++result.NotWritten;
            log("File " + job.name + " changed but could not be saved: " + job.error);
            result.Report.push_back(job.name + " - changed but not updated (" + job.error + ")");
            break;
        case LevelJob::Changed: {
            log("File " + job.name + " changed - updating LGP");
            if (callbacks.Writing)
                callbacks.Writing(job.name);
            job.data.SetPosition(0);
            if (raw.ReplaceEntry(job.index, job.data)) {
                ++result.Edited;
                result.Report.push_back(job.name + " - edited and updated");
            } else {
                ++result.NotWritten;
                log("File " + job.name + " could not be written into the archive");
                result.Report.push_back(job.name + " - changed but not updated (the archive refused it)");
            }
            break;
        }
        }
    };

    // The workers hold plain pointers to the jobs; owning each through a unique_ptr keeps its
    // address fixed while the queue changes.
    std::deque<std::unique_ptr<LevelJob>> inFlight;  // in table-of-contents order
    std::unique_ptr<TQuietLZSProgress> quiet;
    std::unique_ptr<TOrderedWorkers<LevelJob>> workers;  // destroyed first: joins before the jobs go
    if (!sequential) {
        quiet = std::make_unique<TQuietLZSProgress>();
        workers = std::make_unique<TOrderedWorkers<LevelJob>>(
            threads, [&](LevelJob& job) { ProcessLevel(job, options, callbacks); });
    }
    // Limits how many levels are in memory at once: 8 threads allow 32 jobs, a sequential run one.
    const size_t maxInFlight = sequential ? 1 : size_t(4) * threads;
    // Without workers a queued job has been processed by the time this is asked. A job with index
    // -1 was never given to the workers, so they must not be asked about it.
    auto done = [&](const LevelJob& job) { return !workers || job.index < 0 || workers->Done(&job); };
    // Stops at the first unfinished job even when later ones are ready, which keeps the order.
    // With wait set it blocks until the queue is empty.
    auto drain = [&](bool wait) {
        while (!inFlight.empty()) {
            LevelJob& front = *inFlight.front();
            if (!done(front)) {
                if (!wait)
                    return;
                workers->WaitFor(&front, callbacks.Idle);
            }
            finish(front);
            inFlight.pop_front();
        }
    };

    for (int32_t index = 0; index < result.Entries; ++index) {
        TLGPTocEntry toc;
        raw.GetTocEntry(index, toc);
        const std::string name = toc.NameText();
        if (callbacks.Progress)
            callbacks.Progress(index, result.Entries, name);
        if (!SearchEntryMatches(name, mask, exclusions))
            continue;
        ++result.Examined;
        auto job = std::make_unique<LevelJob>();
        job->index = index;
        job->name = name;
        try {
            raw.ReadEntry(index, job->data);
        } catch (const EStreamError& e) {
            // The failed job is still queued, so its report line appears in its proper place.
            job->outcome = LevelJob::LoadFailed;
            job->error = e.what();
            job->index = -1;  // nothing to process or write
        }
        // Taken before the move, which leaves job empty.
        LevelJob* added = job.get();
        inFlight.push_back(std::move(job));
        if (added->index >= 0) {
            if (workers)
                workers->Add(added);
            else
                ProcessLevel(*added, options, callbacks);
        }
        drain(false);
        // Blocks only when the queue is full, and only until it has room for one more; this wait
        // is what slows reading to the workers' pace.
        while (inFlight.size() >= maxInFlight) {
            LevelJob& front = *inFlight.front();
            if (!done(front))
                workers->WaitFor(&front, callbacks.Idle);
            finish(front);
            inFlight.pop_front();
        }
    }
    drain(true);
    // The workers end before quiet is released, the reverse of the order in which they were made.
    workers.reset();
    quiet.reset();
    // The closing call has index equal to count and an empty name, unlike the calls made for
    // entries.
    if (callbacks.Progress)
        callbacks.Progress(result.Entries, result.Entries, std::string());
    log("Search/replace done");
    return result;
}
