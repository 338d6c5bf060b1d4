// Background decode time. The archive picker decodes the selected field's
// background at every click, so a full-size field must stay well under 10 ms.
//
//   background_bench [--corpus FILE...] [benchmark options]
//
// Each FILE is a decompressed field file; it is decoded as one more row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "gamedata/BmpFile.h"
#include "gamedata/ff7background.h"
#include "tests/fixtures/BackgroundBuilder.h"

namespace {

// A deterministic field: the picture covered by the first layer, about a third
// of it again by the second, tiles taken from every page with varied palettes
// and some transparent texels.
std::vector<uint8_t> MakeField(uint16_t width, uint16_t height, int pages, int palettes, int extraTiles)
{
    // With the same build and arguments, the fixed seed yields the same field, so timings of
    // separate runs compare. All draws share one sequence, so adding or removing one changes
    // everything drawn after it.
    BackgroundBuilder b(width, height);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so only the upper 16 are
        // used, giving 0 to 65535.
        return seed >> 16;
    };
    for (int i = 0; i < palettes * 256; ++i)
        b.Colour(i, uint16_t(next() & 0x7FFF));
    b.Pages(pages);
    // One texel in five gets index 0 without a draw: on row 0 of page 0 these are x = 0, 5, 10 and
    // so on. The page number shifts the pattern.
    for (int p = 0; p < pages; ++p)
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                b.Texel(p, x, y, uint8_t((x * 7 + y * 13 + p) % 5 == 0 ? 0 : next() & 0xFF));

    // Takes a position counted from the picture's top left corner and stores it relative to the
    // centre: in a 320x240 field, (0, 0) becomes (-160, -120). Source corners are multiples of 16
    // up to 240, so a 16x16 tile stays inside its 256x256 page.
    auto tile = [&](int layer, int dx, int dy) {
        BackgroundTileSpec t;
        t.destX = int16_t(dx - width / 2);
        t.destY = int16_t(dy - height / 2);
        t.srcX = int16_t((next() % 16) * 16);
        t.srcY = int16_t((next() % 16) * 16);
        t.palette = int16_t(next() % unsigned(palettes));
        t.page = int16_t(next() % unsigned(pages));
        b.Tile(layer, t);
    };
    // One tile per 16x16 cell: 20 x 15 = 300 tiles for 320x240.
    for (int y = 0; y < height; y += 16)
        for (int x = 0; x < width; x += 16)
            tile(1, x, y);
    // These start at any pixel, off the grid, so they overlap each other and may reach past the
    // right and bottom edges.
    for (int i = 0; i < extraTiles; ++i)
        tile(2, int(next() % width), int(next() % height));
    return b.Build();
}

void DecodeField(benchmark::State& state, const std::vector<uint8_t>& file)
{
    // Built before the loop, so filling the stream is not timed. The loop does not rewind it: each
    // later pass starts with the stream as RenderBackground left it.
    TMemoryStream stream(file);
    for (auto _ : state) {
        QImage image = RenderBackground(stream);
        benchmark::DoNotOptimize(image.constBits());
    }
    // The rate counts bytes of the field file, not of the decoded picture.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_Background_320x240_2pages(benchmark::State& state)
{
    // The library may call this function several times while it looks for an iteration count; the
    // static builds the field only once.
    static const std::vector<uint8_t> file = MakeField(320, 240, 2, 4, 100);
    DecodeField(state, file);
}
BENCHMARK(BM_Background_320x240_2pages)->Unit(benchmark::kMillisecond);

void BM_Background_640x480_6pages_2700tiles(benchmark::State& state)
{
    // 40 x 30 = 1200 grid tiles and 1500 extra ones make the 2700 of the name.
    static const std::vector<uint8_t> file = MakeField(640, 480, 6, 8, 1500);
    DecodeField(state, file);
}
BENCHMARK(BM_Background_640x480_6pages_2700tiles)->Unit(benchmark::kMillisecond);

void BM_Background_1024x1024_12pages_6000tiles(benchmark::State& state)
{
    // 64 x 64 = 4096 grid tiles and 2000 extra ones, 6096 in all.
    static const std::vector<uint8_t> file = MakeField(1024, 1024, 12, 16, 2000);
    DecodeField(state, file);
}
BENCHMARK(BM_Background_1024x1024_12pages_6000tiles)->Unit(benchmark::kMillisecond);

// The background editor at every opening: decode both layers and the
// palette picture, then compose All; and the export of a layer as a BMP file.
void BM_BackgroundEditor_DecodeCompose_1024x1024(benchmark::State& state)
{
    static const std::vector<uint8_t> file = MakeField(1024, 1024, 12, 16, 2000);
    for (auto _ : state) {
        TBackgroundLayers layers = DecodeBackgroundLayers(file.data(), file.size());
        QImage all = ComposeBackgroundLayers(layers.Background, layers.Foreground);
        benchmark::DoNotOptimize(all.constBits());
    }
}
BENCHMARK(BM_BackgroundEditor_DecodeCompose_1024x1024)->Unit(benchmark::kMillisecond);

void BM_BackgroundEditor_ExportBmp_1024x1024(benchmark::State& state)
{
    static const std::vector<uint8_t> file = MakeField(1024, 1024, 12, 16, 2000);
    // Decoding and composing stay outside the loop, so the row measures WriteBmp15 alone.
    const TBackgroundLayers layers = DecodeBackgroundLayers(file.data(), file.size());
    const QImage all = ComposeBackgroundLayers(layers.Background, layers.Foreground);
    for (auto _ : state) {
        const std::string bmp = WriteBmp15(all);
        benchmark::DoNotOptimize(bmp.data());
    }
}
BENCHMARK(BM_BackgroundEditor_ExportBmp_1024x1024)->Unit(benchmark::kMillisecond);

void BM_BackgroundEditor_ImportBmp_1024x1024(benchmark::State& state)
{
    static const std::vector<uint8_t> file = MakeField(1024, 1024, 12, 16, 2000);
    const TBackgroundLayers layers = DecodeBackgroundLayers(file.data(), file.size());
    // The input is the first layer alone, not the composed picture; the loop times both parsing
    // the BMP and converting the result.
    const std::string bmp = WriteBmp15(layers.Background);
    for (auto _ : state) {
        const QImage back = ToRgb555(ReadBmp(reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size()));
        benchmark::DoNotOptimize(back.constBits());
    }
}
BENCHMARK(BM_BackgroundEditor_ImportBmp_1024x1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    std::vector<std::vector<uint8_t>> corpus;
    std::vector<std::string> names;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--corpus") == 0) {
            // Takes names up to the next argument that starts with a dash: "--corpus a b
            // --benchmark_filter=x" gives two rows and leaves the filter for the library.
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                std::ifstream in(argv[++i], std::ios::binary);
                corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                names.push_back(std::string("BM_Background_corpus/") + argv[i]);
            }
            continue;
        }
        rest.push_back(argv[i]);
    }
    // The lambdas hold a reference to corpus, so it must be complete here and outlive the runs;
    // the index is captured by value because i changes.
    for (size_t i = 0; i < corpus.size(); ++i)
        benchmark::RegisterBenchmark(names[i].c_str(), [&corpus, i](benchmark::State& s) { DecodeField(s, corpus[i]); })
            ->Unit(benchmark::kMillisecond);
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
