// What a user waits for at every save: load a typical field level (about
// 100 KB decompressed), change one text, save it with the default compression.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

// Script-like bytes: short opcodes with small arguments, repeating often
// enough to compress about as well as a real field file.
std::string ScriptBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    const std::vector<std::string> ops = { std::string("\x5F\x00\x01\x02", 4), std::string("\x10\x20\x00", 3),
        std::string("\xA0\x03\x04\x00\x00", 5), std::string("\x24\x01", 2) };
    std::string out;
    while (out.size() < size) {
        out += ops[rng() % ops.size()];
        out.push_back(static_cast<char>(rng() % 64));
    }
    out.resize(size);
    return out;
}

const FieldLayout& TypicalLevel()
{
    static const FieldLayout layout = [] {
        // 100 strings: the block search locks onto tables of fewer than 128.
        FieldBuilder b;
        std::vector<std::string> strings;
        const char* speakers[] = { "Cloud", "Barret", "Tifa", "Aeris", "Cid" };
        for (int i = 0; i < 100; ++i) {
            std::string s = FieldBuilder::Game(speakers[i % 5]) + "\xE7\xB2"
                + FieldBuilder::Game("We have to get to the reactor before the train leaves.") + "\xE7"
                + FieldBuilder::Game("Line number " + std::to_string(i) + " of this talk.") + "\xB3";
            strings.push_back(s);
        }
        b.Strings(strings);
        b.Script(ScriptBytes(50000, 1));
        b.Tail(ScriptBytes(12000, 2));
        b.Section(3, std::vector<uint8_t>(4000, 0x11));
        std::vector<uint8_t> background(20000);
        std::mt19937 rng(3);
        for (auto& v : background)
            v = static_cast<uint8_t>(rng() % 16);
        b.Section(8, background);
        return b.Build();
    }();
    return layout;
}

std::vector<uint8_t> StoredLevel()
{
    UseInProcessTextFunctions();
    TMemoryStream plain(TypicalLevel().bytes);
    return LZSCompress(plain)->Bytes();
}

void BM_LevelLoad(benchmark::State& state)
{
    const std::vector<uint8_t> stored = StoredLevel();
    {
        TMemoryStream in(stored);
        if (TFF7Level::CreateFromStream(in)->ItemCount() != 100)
            state.SkipWithError("the typical level did not load its 100 items");
    }
    for (auto _ : state) {
        TMemoryStream in(stored);
        auto level = TFF7Level::CreateFromStream(in);
        benchmark::DoNotOptimize(level->ItemCount());
    }
    state.counters["decompressed_KB"] = TypicalLevel().bytes.size() / 1024.0;
}
BENCHMARK(BM_LevelLoad)->Unit(benchmark::kMillisecond);

void BM_LevelEditSave(benchmark::State& state)
{
    const std::vector<uint8_t> stored = StoredLevel();
    TMemoryStream in(stored);
    auto level = TFF7Level::CreateFromStream(in);
    LZSMethod = MatchFinder16;
    int round = 0;
    for (auto _ : state) {
        TFF7TextItem item = level->GetItem(50);
        item.Text = "A new line, round " + std::to_string(++round) + ".";
        level->SetItem(50, item);
        TMemoryStream out;
        level->SaveToStream(out);
        benchmark::DoNotOptimize(out.Size());
    }
}
BENCHMARK(BM_LevelEditSave)->Unit(benchmark::kMillisecond);

void BM_LevelLoadEditSave(benchmark::State& state)
{
    const std::vector<uint8_t> stored = StoredLevel();
    LZSMethod = MatchFinder16;
    for (auto _ : state) {
        TMemoryStream in(stored);
        auto level = TFF7Level::CreateFromStream(in);
        TFF7TextItem item = level->GetItem(50);
        item.Text += " And one more thing.";
        level->SetItem(50, item);
        TMemoryStream out;
        level->SaveToStream(out);
        benchmark::DoNotOptimize(out.Size());
    }
}
BENCHMARK(BM_LevelLoadEditSave)->Unit(benchmark::kMillisecond);

// Fixed-length mode: a long replacement (19 KB and the 64 KB a dialogue block
// may reach) is cut to the old text's length, and a short one padded to the
// length of a long text; applying a diff record does this for every item.
void BM_SetItemFixedLength(benchmark::State& state)
{
    const std::vector<uint8_t> stored = StoredLevel();
    TMemoryStream in(stored);
    auto level = TFF7Level::CreateFromStream(in);
    const size_t length = static_cast<size_t>(state.range(0));
    const bool shorten = state.range(1) != 0;
    std::string sentence = "We have to get to the reactor, before the train leaves... ";
    std::string longText;
    while (longText.size() < length)
        longText += sentence;
    longText.resize(length);
    TFF7TextItem item = level->GetItem(50);
    if (!shorten) {
        // The slot is long, the new text short.
        item.Text = longText;
        level->SetItem(50, item);
        item.Text = "Short.";
    } else {
        item.Text = longText;
    }
    const TFF7TextItem start = level->GetItem(50);
    level->FixLengths = true;
    for (auto _ : state) {
        state.PauseTiming();
        level->FixLengths = false;
        level->SetItem(50, start);
        level->FixLengths = true;
        state.ResumeTiming();
        level->SetItem(50, item);
        benchmark::DoNotOptimize(level->GetItem(50).Text.size());
    }
    state.counters["text_KB"] = length / 1024.0;
}
BENCHMARK(BM_SetItemFixedLength)
    ->ArgNames({ "chars", "shorten" })
    ->Args({ 19 * 1024, 1 })
    ->Args({ 64 * 1024, 1 })
    ->Args({ 19 * 1024, 0 })
    ->Args({ 64 * 1024, 0 })
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
