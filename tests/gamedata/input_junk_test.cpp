// Outside data of the game-data units given as junk (fixed seeds): damaged
// field backgrounds, "control_codes" and "Trans_Table" streams of any bytes.
// Nothing crashes, reads outside its data or allocates beyond the bound, and
// the text code stays usable afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7background.h"
#include "tests/fixtures/BackgroundBuilder.h"
#include "tests/fixtures/Mutation.h"

namespace {

using mutation::Rng;

// Builds reproducible junk from the generator's state. Most texts stay short, but one in eight may
// have up to 599 lines and one line in ten up to 399 bytes; zero lines give an empty string.
std::string JunkLines(Rng& rng)
{
    std::string s;
    const uint32_t lines = rng.Below(rng.OneIn(8) ? 600 : 40);
    for (uint32_t i = 0; i < lines; ++i) {
        const uint32_t n = rng.Below(rng.OneIn(10) ? 400 : 30);
        // About a quarter of the bytes come from eight characters likely to matter to a line
        // parser. Below(8) matches that set's length, and indexing makes its embedded zero
        // harmless.
        for (uint32_t k = 0; k < n; ++k)
            s += static_cast<char>(rng.OneIn(4) ? "[]=:\r\n\0\xFF"[rng.Below(8)] : rng.Byte());
        // The empty ending joins a line to the next one, and "\n\r" is the reversed pair.
        static const char* const kEnds[] = { "\r\n", "\r", "\n", "\n\r", "" };
        s += kEnds[rng.Below(5)];
    }
    return s;
}

} // namespace

TEST(InputJunk, DamagedBackgroundsRenderOrRaise)
{
    BackgroundBuilder b(64, 48);
    b.Colour(1, 0x001F).Colour(2, 0x7C00).Colour(256 + 3, 0x03E0);
    b.FillTexels(0, 0, 0, 32, 32, 1).FillTexels(1, 16, 16, 16, 16, 2);
    b.Tile(1, { -32, -24, 0, 0, 0, 0, 0 }).Tile(1, { 0, 0, 16, 16, 0, 1, 0 });
    b.Tile(2, { -16, -8, 0, 0, 1, 0, 0 }).Tile(2, { 8, 8, 16, 16, 1, 1, 0 });
    const std::vector<uint8_t> sound = b.Build();
    const uint64_t bg = b.BackgroundSectionOffset();
    std::vector<size_t> numbers = { 2, 18, 38 };
    // Adds every second position over 4 * 52 + 64 = 272 bytes, at most 136 entries, stopping early
    // if the file ends first.
    for (uint64_t at = bg; at < bg + 4 * 52 + 64 && at < sound.size(); at += 2)
        numbers.push_back(static_cast<size_t>(at));
    numbers.push_back(static_cast<size_t>(b.PaletteSectionOffset()));
    numbers.push_back(static_cast<size_t>(b.PaletteSectionOffset() + 4));

    int drawn = 0;
    for (uint32_t seed = 0; seed < 700; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        TMemoryStream stream(mutation::Mutated(sound, rng, numbers));
        // The + 1 makes the end of the stream a possible start and keeps the bound above zero for
        // an empty stream.
        stream.SetPosition(rng.Below(static_cast<uint32_t>(stream.Size() + 1)));
        try {
            const QImage image = RenderBackground(stream);
            ++drawn;
            // Both factors are widened first, so a huge image cannot wrap the product back under
            // the limit.
            EXPECT_LE(uint64_t(image.width()) * uint64_t(image.height()), kMaxBackgroundPixels);
            EXPECT_LE(stream.Position(), stream.Size());
        } catch (const EReadError&) {
        } catch (const EFF7Error&) {
        }
        if (HasFailure())
            return;
    }
    // Guards against a hollow pass in which nearly all of the 700 seeds raise and the checks on
    // the image hardly run.
    EXPECT_GT(drawn, 100);
}

TEST(InputJunk, ControlCodesOfAnyBytesKeepTheTextCodeSound)
{
    for (uint32_t seed = 0; seed < 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        TMemoryStream codes(JunkLines(rng));
        codes.SetPosition(rng.Below(static_cast<uint32_t>(codes.Size() + 1)));
        InitArrays(&codes);
        for (int b = 0; b < 256; ++b)
            EXPECT_LE(DecodeTable[static_cast<uint8_t>(b)].size(), 23u);
        for (int round = 0; round < 20; ++round) {
            std::string bytes(rng.Below(60), '\0');
            for (char& c : bytes)
                c = static_cast<char>(rng.Byte());
            const std::string text = DecodeBytes(bytes);
            // Encoding may shorten text but not lengthen it; the terminated form gets one byte
            // more for its end.
            EXPECT_LE(EncodeBytes(text).size(), text.size());
            EXPECT_LE(EncodeBytesTerminated(text).size(), text.size() + 1);
            // Feeds raw bytes in as text, including sequences that decoding would not produce.
            EXPECT_LE(EncodeBytes(bytes).size(), bytes.size());
        }
        if (HasFailure())
            break;
    }
    // Also reached through the break above, so the junk codes do not stay in the shared arrays for
    // later tests.
    InitArrays(nullptr);
}

TEST(InputJunk, TranslationTablesOfAnyBytes)
{
    // Each byte value appears once, so one call covers the whole table.
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        TMemoryStream table(JunkLines(rng));
        LoadTranslation(table);
        const std::string out = TranslateOut(all);
        const std::string in = TranslateIn(all);
        // Only sizes are compared: a junk table may map several bytes to one, so a round trip
        // cannot be expected.
        EXPECT_EQ(out.size(), all.size());
        EXPECT_EQ(in.size(), all.size());
        if (HasFailure())
            break;
    }
    // Loads an empty table and clears the flag, since both are shared with the tests that run
    // afterwards.
    TMemoryStream none;
    LoadTranslation(none);
    TransActive = false;
}
