// LGP archive operations on a generated archive the size of the game's field
// archive: 800 entries, 60 MB. Each row is one operation; the archive is
// written once into a temporary folder (so reads come from the page cache).
//
//   lgp_bench [--corpus=/path/to/FLEVEL.LGP] [benchmark flags]
//
// With --corpus, the open, list and read rows also run on that archive (it is
// only read, never changed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "tests/fixtures/LgpBuilder.h"

namespace fs = std::filesystem;

namespace {

// The mean entry is 60,000,000 / 800 = 75,000 bytes. The rows that change every eighth entry reach
// index 99 * 8 = 792, so the count must stay above that.
constexpr int kEntries = 800;
constexpr size_t kTotalBytes = 60u * 1000u * 1000u;

// Set in main before the benchmarks run. The folder ends with a slash, so file names are appended
// to it directly.
std::string gFolder;
std::string gArchive;
std::string gCorpus;

// Deterministic filler: a small linear congruential generator.
std::string Filler(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        // Unsigned arithmetic wraps modulo 2^32, and the top byte is taken because the low bits of
        // such a generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

size_t EntrySize(int i)
{
    // Sizes vary between half and one and a half times the mean.
    const size_t mean = kTotalBytes / kEntries;
    // Gives 37,500 to 112,499 bytes: entry 0 has 37,500, entry 1 has 45,419, and entry 10 has
    // 37,500 + 79,190 % 75,000 = 41,690. As 7919 shares no factor with 75,000, no two of the 800
    // sizes are equal.
    return mean / 2 + (static_cast<size_t>(i) * 7919u) % mean;
}

void MakeArchive()
{
    // The process id keeps two runs at the same time out of each other's folder.
    gFolder = (fs::temp_directory_path() / ("lgp_bench_" + std::to_string(::getpid()))).string() + "/";
    fs::create_directories(gFolder);
    gArchive = gFolder + "flevel.lgp";
    lgpfixture::LgpBuilder b;
    for (int i = 0; i < kEntries; ++i)
        b.Add("level" + std::to_string(i), Filler(EntrySize(i), static_cast<uint32_t>(i)));
    b.WriteTo(gArchive);
}

// Rows that change an archive work on a copy, so the others still find gArchive as it was built.
// Overwriting is needed because a benchmark function may be called more than once in a run.
std::string Copy(const std::string& name)
{
    const std::string path = gFolder + name;
    fs::copy_file(gArchive, path, fs::copy_options::overwrite_existing);
    return path;
}

void OpenAndList(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        TLGPFile lgp(path, false);
        // Summing the name lengths gives the loop a result that DoNotOptimize can keep alive.
        size_t names = 0;
        for (int32_t i = 0; i < lgp.Count(); ++i) {
            TLGPEntry e;
            lgp.GetEntry(i, e);
            names += e.Name.size();
        }
        benchmark::DoNotOptimize(names);
    }
}

void ReadEveryEntry(benchmark::State& state, const std::string& path)
{
    // The directory is opened once, outside the timing; each pass then opens its own stream and
    // reads the data through the entry records.
    TLGPFile lgp(path, false);
    int64_t bytes = 0;
    for (auto _ : state) {
        TFileStream f(path, fmOpenRead | fmShareDenyNone);
        TMemoryStream m;
        for (int32_t i = 0; i < lgp.Count(); ++i) {
            TLGPEntry e;
            lgp.GetEntry(i, e);
            m.Clear();
            ReadLGPEntryData(f, e, m);
            // Adds up over all passes, so the total is not multiplied by the iteration count
            // below.
            bytes += m.Size();
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_OpenAndList(benchmark::State& state)
{
    OpenAndList(state, gArchive);
}

void BM_OpenInPlaceUpdater(benchmark::State& state)
{
    for (auto _ : state) {
        TRawLGPFile raw(gArchive);
        benchmark::DoNotOptimize(raw.DataCount());
    }
}

void BM_ReadEveryEntry(benchmark::State& state)
{
    ReadEveryEntry(state, gArchive);
}

void BM_ExtractEveryEntryByName(benchmark::State& state)
{
    // Unlike ReadEveryEntry, the loop needs no entry record and no second stream: the open archive
    // gets the index and delivers the data.
    TLGPFile lgp(gArchive, false);
    for (auto _ : state) {
        TMemoryStream m;
        for (int32_t i = 0; i < lgp.Count(); ++i) {
            m.Clear();
            lgp.ExtractEntry(i, m);
        }
        benchmark::DoNotOptimize(m.Size());
    }
}

void BM_Rewrite100InPlace(benchmark::State& state)
{
    const std::string path = Copy("inplace.lgp");
    TRawLGPFile raw(path);
    std::vector<TMemoryStream> data;
    // Each block has the length MakeArchive gave the level numbered i * 8, but other seeds and so
    // other bytes: the rewrite needs no more room than the old data.
    for (int i = 0; i < 100; ++i)
        data.emplace_back(Filler(EntrySize(i * 8), static_cast<uint32_t>(1000 + i)));
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            if (!raw.ReplaceEntry(i * 8, data[static_cast<size_t>(i)]))
                state.SkipWithError("an entry was not replaced");
    }
}

// The fast update: each of 100 levels appended and its record re-pointed.
void BM_Append100(benchmark::State& state)
{
    const std::string path = Copy("append.lgp");
    std::vector<TMemoryStream> data;
    for (int i = 0; i < 100; ++i)
        data.emplace_back(Filler(EntrySize(i * 8), static_cast<uint32_t>(3000 + i)));
    for (auto _ : state) {
        state.PauseTiming();
        // Appending changes the archive, so each pass starts from a fresh copy. Copying and
        // opening are not timed; closing is, since lgp is destroyed at the end of the pass, after
        // timing has resumed.
        fs::copy_file(gArchive, path, fs::copy_options::overwrite_existing);
        TLGPFile lgp(path, false);
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i)
            lgp.ReplaceEntryByAppend(i * 8, data[static_cast<size_t>(i)]);
    }
}

void BM_PackAfter100Appends(benchmark::State& state)
{
    std::vector<TMemoryStream> data;
    // The 100 extra bytes make each block longer than the level of that number, so it cannot fit
    // in the old data's length.
    for (int i = 0; i < 100; ++i)
        data.emplace_back(Filler(EntrySize(i * 8) + 100, static_cast<uint32_t>(2000 + i)));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = Copy("pack.lgp");
        {
            // The inner scope destroys raw before PackLGP works on the same path, and while the
            // timing is still paused.
            TRawLGPFile raw(path);
            for (int i = 0; i < 100; ++i)
                if (!raw.ReplaceEntry(i * 8, data[static_cast<size_t>(i)]))
                    state.SkipWithError("an entry was not replaced");
        }
        state.ResumeTiming();
        PackLGP(path);
    }
}

void BM_CreateFrom800Files(benchmark::State& state)
{
    // The input files are extracted before the loop, so only CreateLGP is timed. The new archive
    // goes beside this folder, not into it, and so does not become one of its own inputs.
    const std::string src = gFolder + "src/";
    fs::create_directories(src);
    {
        TLGPFile lgp(gArchive, false);
        for (int32_t i = 0; i < lgp.Count(); ++i) {
            TLGPEntry e;
            lgp.GetEntry(i, e);
            TMemoryStream m;
            lgp.ExtractEntry(i, m);
            m.SaveToFile(src + e.Name);
        }
    }
    for (auto _ : state) {
        if (!CreateLGP(src, gFolder + "created.lgp", false, false))
            state.SkipWithError("refused");
    }
}

} // namespace

BENCHMARK(BM_OpenAndList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenInPlaceUpdater)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractEveryEntryByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rewrite100InPlace)->Unit(benchmark::kMillisecond);
// The count is fixed because the untimed 60 MB copy does not show in the measured time: a count
// chosen from that time could make the run far longer.
BENCHMARK(BM_Append100)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackAfter100Appends)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateFrom800Files)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // Only the form with "=" is recognised; 9 is the length of "--corpus=", so the path starts
        // right after it. The option is kept from the library's arguments.
        if (std::strncmp(argv[i], "--corpus=", 9) == 0)
            gCorpus = argv[i] + 9;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Must come before the runs, which read gArchive and gFolder. Coming after Initialize, it is
    // not reached when --help ends the program there.
    MakeArchive();
    if (!gCorpus.empty()) {
        benchmark::RegisterBenchmark("BM_Corpus_OpenAndList", [](benchmark::State& s) {
            OpenAndList(s, gCorpus);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Corpus_ReadEveryEntry", [](benchmark::State& s) {
            ReadEveryEntry(s, gCorpus);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // With an error code the removal does not throw, so a failed clean-up leaves the exit code at
    // 0.
    fs::remove_all(gFolder, ec);
    return 0;
}
