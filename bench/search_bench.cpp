// Search and replace over a game-sized archive (730 levels, about 115 MB
// stored; tests/fixtures/GameArchive.h): scanning every level for a word that
// one level in ten holds, and replacing it, the changed levels re-encoded
// with the default compression and written back in place.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "gamedata/ff7search.h"
#include "platform/Cpu.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/GameArchive.h"

namespace fs = std::filesystem;

namespace {

// The searches below ask for "*", so this list alone narrows down the entries by name.
const std::vector<std::string> kExclusions = {"*.tex", "*.tut", "*.siz", "maplist"};

// The archive, written once per run into the temporary folder.
const std::string& GameArchivePath()
{
    static const std::string path = [] {
        // Done inside the initialiser because both benchmarks fetch the path before they search,
        // so the text functions are in place whichever runs first.
        UseInProcessTextFunctions();
        const char* tmp = std::getenv("TMPDIR");
        const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / "vell_search_bench";
        fs::create_directories(folder);
        const std::string file = (folder / "FLEVEL.LGP").string();
        WriteGameArchive(file);
        return file;
    }();
    return path;
}

// The searched word comes from the archive fixture itself, so the two cannot drift apart. The
// write flag is all that differs between the scan and the replace benchmark.
TSearchOptions WordOptions(bool write)
{
    TSearchOptions options;
    options.Pairs = {{GameArchiveShape().word, "Valdera"}};
    options.WriteChanges = write;
    return options;
}

void BM_ScanForWord(benchmark::State& state)
{
    const std::string& archive = GameArchivePath();
    LZSMethod = MatchFinder16;
    const unsigned threads = unsigned(state.range(0));
    for (auto _ : state) {
        const TSearchResult r = SearchReplaceArchive(archive, "*", kExclusions, WordOptions(false), {}, threads);
        // One level in ten of 730 gives 73. Any other count reports an error, so a search that
        // skips work cannot pass for a fast one.
        if (r.Found != 73)
            state.SkipWithError("the word was not found in 73 levels");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(archive)));
}

void BM_ReplaceWord(benchmark::State& state)
{
    const std::string& original = GameArchivePath();
    // The replacement goes into a copy because the original is shared: once its words were
    // replaced, later passes and the scan would no longer find 73 levels.
    const std::string copy = original + ".work";
    LZSMethod = MatchFinder16;
    const unsigned threads = unsigned(state.range(0));
    for (auto _ : state) {
        // Each pass needs a fresh copy, since the previous one has already replaced the word in
        // it. The copying is kept out of the measured time.
        state.PauseTiming();
        fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const TSearchResult r = SearchReplaceArchive(copy, "*", kExclusions, WordOptions(true), {}, threads);
        if (r.Edited != 73)
            state.SkipWithError("not 73 levels edited");
    }
    fs::remove(copy);
}

}  // namespace

BENCHMARK(BM_ScanForWord)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(vellplatform::UsableCpuCount())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The count is fixed because paused time is not measured: left to itself, the library could choose
// many more passes, each with another untimed copy of the whole archive.
BENCHMARK(BM_ReplaceWord)
    ->Arg(1)
    ->Arg(4)
    ->Arg(vellplatform::UsableCpuCount())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_MAIN();
