// The sound archive at the game's scale: 750 sounds over about 100 MB of
// ADPCM data. Opening and listing it (what the sound tool's "&Open" costs,
// with and without filling the window's list) must feel instant; extracting
// every sound to a WAV file is the bulk job.
#include <benchmark/benchmark.h>

#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "gamedata/ff7snd.h"
#include "tests/fixtures/SeededRandom.h"
#include "tests/fixtures/SoundBuilder.h"
#include "tools/ff7sound.h"

namespace {

constexpr int kSounds = 750;
constexpr uint32_t kAverageLength = 100u * 1024 * 1024 / kSounds;

// The archive, written once per run into a scratch folder.
struct Archive {
    Archive()
    {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/soundbench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern + "/";
        SeededRandom rnd(750);
        soundfixture::AudioFmtBuilder fmt;
        std::ofstream dat(folder + "AUDIO.DAT", std::ios::binary);
        const std::string block = soundfixture::PatternedData(1 << 20);
        uint64_t offset = 0;
        for (int i = 0; i < kSounds; ++i) {
            if (i % 50 == 0)
                fmt.AddEmpty();
            soundfixture::SoundEntry e;
            e.length = kAverageLength / 2 + rnd.Below(kAverageLength);
            e.offset = static_cast<uint32_t>(offset);
            e.format.samplesPerSec = (i % 3 == 0) ? 44100 : 22050;
            fmt.AddSound(e);
            for (uint32_t left = e.length; left > 0;) {
                const uint32_t n = std::min<uint32_t>(left, uint32_t(block.size()));
                dat.write(block.data(), n);
                left -= n;
            }
            offset += e.length;
        }
        dataBytes = offset;
        std::ofstream(folder + "AUDIO.FMT", std::ios::binary) << fmt.Build();
    }
    ~Archive()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    uint64_t dataBytes = 0;
};

Archive& TheArchive()
{
    static Archive a;
    return a;
}

void BM_OpenAndListArchive(benchmark::State& state)
{
    Archive& a = TheArchive();
    for (auto _ : state) {
        TFF7Sound sound(a.folder);
        int64_t total = 0;
        for (int i = 0; i < sound.Count(); ++i)
            total += sound.GetInfo(i).DataLength;
        benchmark::DoNotOptimize(total);
    }
    state.counters["sounds"] = kSounds;
    state.counters["MB"] = double(a.dataBytes) / (1024 * 1024);
}
BENCHMARK(BM_OpenAndListArchive)->Unit(benchmark::kMillisecond);

// What the user waits for after "&Open": the archive opened and the
// window's list filled (with the utility library's size texts).
void BM_SoundToolLoadSoundList(benchmark::State& state)
{
    Archive& a = TheArchive();
    TfrmZarniSound form;
    for (auto _ : state) {
        form.LoadSoundList(a.folder);
        benchmark::DoNotOptimize(form.lstSound->topLevelItemCount());
    }
    state.counters["rows"] = form.lstSound->topLevelItemCount();
}
BENCHMARK(BM_SoundToolLoadSoundList)->Unit(benchmark::kMillisecond);

void BM_ExtractEverySoundToWavFiles(benchmark::State& state)
{
    Archive& a = TheArchive();
    const std::string out = a.folder + "wav/";
    std::filesystem::create_directories(out);
    TFF7Sound sound(a.folder);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < sound.Count(); ++i) {
            const auto wave = sound.ExtractWave(i);
            WriteWholeFile(out + std::to_string(i) + ".wav", wave->Memory(), size_t(wave->Size()));
            bytes += uint64_t(wave->Size());
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
    std::filesystem::remove_all(out);
}
BENCHMARK(BM_ExtractEverySoundToWavFiles)->Unit(benchmark::kMillisecond);

}  // namespace
