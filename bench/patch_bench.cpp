// Text patches between two generated field archives the size of the game's
// (730 levels, about 115 MB) of which 50 levels differ: making the patch
// file (on one thread, and on one per core), and applying it with the small
// patch program run as a player would (a self-extracting patch on a fresh copy
// of the original archive).
//
//   patch_bench [benchmark flags]
//
// The archives are written once into a temporary folder.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "gamedata/ZarniExports.h"
#include "gamedata/ZarniUtil.h"
#include "patch/PatchFile.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/PatchFixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLevels = 730;
constexpr int kChanged = 50;
// Eight sections of this size make a stored level of about 157 KB.
constexpr size_t kSectionBytes = 17000;

std::string gFolder;
std::string gOriginal;
std::string gAltered;
std::string gPatch;

// Level-like filler: runs from a small alphabet, so it compresses about as
// well as field data does.
std::vector<uint8_t> Filler(size_t size, uint32_t seed)
{
    std::vector<uint8_t> s(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<uint8_t>((x >> 28) + ((i / 64) % 4) * 16);
    }
    return s;
}

std::vector<uint8_t> Level(int i)
{
    FieldBuilder b = OneOfEachKindField();
    // A distinct layout per level, so no record matches another level.
    b.Script(std::string(static_cast<size_t>(4 + i % 200), static_cast<char>(1 + i % 50)));
    for (int s = 1; s < 9; ++s)
        b.Section(s, Filler(kSectionBytes, static_cast<uint32_t>(i * 16 + s)));
    return b.Build().Lzs();
}

void MakeArchives()
{
    UseInProcessTextFunctions();
    EditingFunctions.LGPCreate = &LGPCreate;
    gFolder = (fs::temp_directory_path() / ("patch_bench_" + std::to_string(::getpid()))).string() + "/";
    fs::create_directories(gFolder);
    gOriginal = gFolder + "original.lgp";
    gAltered = gFolder + "altered.lgp";
    lgpfixture::LgpBuilder original;
    lgpfixture::LgpBuilder altered;
    for (int i = 0; i < kLevels; ++i) {
        const std::vector<uint8_t> level = Level(i);
        const std::string name = "lvl" + std::to_string(i);
        original.Add(name, std::string(level.begin(), level.end()));
        // Every fourteenth level, 50 in all, gets a new first text.
        const std::vector<uint8_t> changed = (i % 14 == 0 && i / 14 < kChanged)
            ? patchfixture::WithText(level, 0, "Patched text number " + std::to_string(i))
            : level;
        altered.Add(name, std::string(changed.begin(), changed.end()));
    }
    original.WriteTo(gOriginal);
    altered.WriteTo(gAltered);
    gPatch = gFolder + "made.FFPatch";
    MakePatchFile(gOriginal, gAltered, gPatch, nullptr, nullptr);
}

void BM_MakePatch(benchmark::State& state)
{
    for (auto _ : state) {
        const int records = MakePatchFile(gOriginal, gAltered, gFolder + "bench.FFPatch", nullptr, nullptr,
            static_cast<unsigned>(state.range(0)));
        if (records != kChanged)
            state.SkipWithError("wrong number of records");
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(gOriginal)) / 1e6;
}

// The small patch program from the build's bin folder, as a self-extracting
// patch, run on a fresh copy of the original archive each time.
void BM_ApplyWithMendlet(benchmark::State& state)
{
    const std::string bin = VELL_BENCH_BIN_DIR;
    const std::string exe = gFolder + "patch.exe";
    const std::vector<uint8_t> image = lgpfixture::ReadFileBytes(bin + "/MENDLET.BIN");
    const std::vector<uint8_t> patch = lgpfixture::ReadFileBytes(gPatch);
    lgpfixture::WriteFileBytes(exe, BuildSelfExtractor(image, patch, "benchmark"));
    ::chmod(exe.c_str(), 0755);
    const std::string target = gFolder + "FLEVEL.LGP";
    const std::string cmd = "VELLAMOR_HOME='" + bin + "' '" + exe + "' --no-backup '" + target + "' > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(gOriginal, target, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        const int status = std::system(cmd.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the patch program failed");
    }
}

// Argument: worker threads, 0 for one per core.
BENCHMARK(BM_MakePatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyWithMendlet)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MakeArchives();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(gFolder, ec);
    return 0;
}
