// Throughput of the game text code and of the dialogue block search.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "gamedata/du7ze.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

// About 1 MB of game bytes shaped like dialogue: words, punctuation, speech
// marks, colour codes, names, line and screen breaks, end bytes.
std::string SyntheticGameText(size_t size)
{
    // The fixed seed and the plain remainder below, rather than a library distribution, give the
    // same text on every run and with every standard library.
    std::mt19937 rng(7);
    // The two-byte codes are single pieces, so the random choice cannot separate their halves.
    // Repeating or removing a piece changes the mix, and with it what the timings can be compared
    // to.
    const std::vector<std::string> pieces = {
        FieldBuilder::Game("Cloud"),
        FieldBuilder::Game("the"),
        FieldBuilder::Game("reactor"),
        FieldBuilder::Game("Midgar"),
        FieldBuilder::Game("train"),
        FieldBuilder::Game("..."),
        "\xA9",
        "\xE2",
        "\xE7",
        "\xE8",
        "\xB2",
        "\xB3",
        "\xFE\xD4",
        "\xFE\xD9",
        "\xEA",
        "\xE0",
        "\xFF",
        FieldBuilder::Game("Are you sure?"),
        FieldBuilder::Game("Let's go!"),
        FieldBuilder::Game("A"),
    };
    std::string out;
    while (out.size() < size) {
        out += pieces[rng() % pieces.size()];
        // A space is a zero byte in this encoding, so the text is full of zeros and has to be
        // handled by its length, never as a C string.
        out += '\0'; // space
    }
    // The loop stops at or past the wanted size, and this trims the excess. The cut may fall
    // inside the last piece, even between the bytes of a two-byte code.
    out.resize(size);
    return out;
}

const std::string& GameText()
{
    // InitArrays runs before the text is built, and the decode and encode benchmarks all come
    // through here first, so the tables are ready in any order or filtered run.
    static const std::string text = [] {
        InitArrays(nullptr);
        return SyntheticGameText(1 << 20);
    }();
    return text;
}

void BM_Decode(benchmark::State& state)
{
    const std::string& bytes = GameText();
    for (auto _ : state) {
        std::string text = DecodeBytes(bytes);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state)
{
    const std::string text = DecodeBytes(GameText());
    for (auto _ : state) {
        std::string bytes = EncodeBytes(text);
        benchmark::DoNotOptimize(bytes);
    }
    // The rate counts bytes of decoded text, while BM_Decode counts game bytes, so the two figures
    // are not directly comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_EncodeTerminated(benchmark::State& state)
{
    const std::string text = DecodeBytes(GameText());
    for (auto _ : state) {
        std::string bytes = EncodeBytesTerminated(text);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_EncodeTerminated)->Unit(benchmark::kMillisecond);

// The block search over a field file of about 100 KB with 200 strings.
void BM_ExtractRawText(benchmark::State& state)
{
    // This benchmark does not use GameText, so it has to set up the tables itself.
    InitArrays(nullptr);
    FieldBuilder b;
    for (int i = 0; i < 200; ++i)
        b.AddString(ExampleSentence(i));
    // The filler makes up 90,000 of the roughly 100,000 bytes, so the search has to find a small
    // text block among other data.
    b.Script(std::string(60000, '\x31')).Tail(std::string(30000, '\x22'));
    const FieldLayout f = b.Build();
    TMemoryStream file(f.bytes);
    for (auto _ : state) {
        std::vector<int32_t>* offsets = nullptr;
        TTextSectionInfo info;
        info.Threshold = 13;
        std::unique_ptr<TMemoryStream> text(ExtractRawText(&file, offsets, info));
        // The caller owns both results. The offsets pointer is filled in by the call, so it can be
        // wrapped only afterwards; without the two owners every pass would leak a stream and a
        // vector.
        std::unique_ptr<std::vector<int32_t>> owned(offsets);
        benchmark::DoNotOptimize(text->Size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(BM_ExtractRawText)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
