// The preview index from outside (fixed seeds): damaged "PREVIEW.IDX" lines
// never stop the previewer or size it beyond the screen, a damaged index file
// loads as lines or not at all, and the index builder skips damaged levels
// and archives without failing other than by the library's errors.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "editor/ZarniPreview.h"
#include "editor/zarniindex.h"
#include "gamedata/ff7edit.h"
#include "platform/ProgramInfo.h"
#include "tests/fixtures/EditorApp.h"
#include "tests/fixtures/EditorIndexFolders.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/LzsWriter.h"
#include "tests/fixtures/Mutation.h"

namespace {

using G = FieldBuilder;
using lgpfixture::LgpBuilder;
using lgpfixture::LgpTempDir;
using mutation::Rng;

// The undamaged text that the first two tests start from. A line is a level name, an equals sign
// and its sizes, with a comma after the last size too.
const std::string kSoundIndex = "md1stin=66x50,800x50,127x80,32x600,\r\n"
                                "MD1_1=35x50,65x50,65x50,75x50,\r\n"
                                "blin1=1x1,\r\n";

// Builds a level with four strings. The second one is 40 + variant letters long, so variant 3
// gives 43 and the levels differ in size.
FieldBuilder Level(int variant)
{
    FieldBuilder b;
    // The last string is written in pieces because B and C are hex digits: in one literal, \xE7B
    // would be read as a single, too large escape.
    b.Strings({ G::Game("Hello"), G::Game(std::string(40 + variant, 'W')), G::Game("Barret\xE7\xB2Move it!\xB3"),
        G::Game("A\xE7"
                "B\xE7"
                "C") });
    return b;
}

class PreviewIndexJunk : public EditorIndexFolders {};

} // namespace

TEST_F(PreviewIndexJunk, DamagedLinesNeverSizeBeyondTheScreen)
{
    TZarniPreview preview;
    QDockWidget dock;
    dock.setWidget(&preview);
    preview.SetHostWindow(&dock);
    // Archive entries, plain files, a bare name, an empty identity, a name that is only an
    // extension, and one with two question marks.
    static const char* const kDocs[]
        = { "/games/FLEVEL.LGP?md1stin", "/x/md1_1.dat", "blin1", "?", "", "/a/b/.c", "FLEVEL.LGP?MD1_1?x" };
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        std::string text = kSoundIndex;
        const uint32_t changes = 1 + rng.Below(4);
        for (uint32_t c = 0; c < changes; ++c) {
            // The position may equal the length, so text can also be added at the very end.
            // Overwriting has no character there, hence the check in case 1.
            const size_t at = rng.Below(static_cast<uint32_t>(text.size() + 1));
            switch (rng.Below(4)) {
            case 0:
                text.insert(at, std::to_string(rng.Next()) + (rng.OneIn(2) ? "x" : ","));
                break;
            case 1:
                if (at < text.size())
                    text[at] = static_cast<char>(rng.OneIn(2) ? ",x=-+ \r\n0"[rng.Below(9)] : rng.Byte());
                break;
            case 2:
                text.erase(at, rng.Below(6));
                break;
            default:
                // Up to 2999 copies of one character: nines make a number too big for an int,
                // commas make thousands of empty parts.
                text.insert(at, std::string(rng.Below(3000), ",x9"[rng.Below(3)]));
                break;
            }
        }
        TStringList lines;
        lines.SetText(text);
        for (const char* doc : kDocs) {
            for (int item : { -1, 0, 1, 3, 4, 1000, 0x7FFFFFFF }) {
                const std::optional<QSize> box = PreviewIndexBoxSize(lines, doc, item);
                if (!box)
                    continue;
                EXPECT_GE(box->width(), 0);
                EXPECT_GE(box->height(), 0);
                // The box itself may be larger than the screen, so the limits are checked on the
                // window size worked out from it.
                const QSize window = PreviewWindowSizeForBox(*box);
                EXPECT_LE(window.width(), 800);
                EXPECT_LE(window.height(), 600);
            }
        }
        // One seed in 50, so 40 of the 2000, also goes through the real widget and its dock.
        if (seed % 50 == 0) {
            preview.SetPreviewIndex(lines);
            preview.SizeFromIndex(kDocs[rng.Below(7)], static_cast<int>(rng.Below(6)));
            EXPECT_LE(dock.width(), 800);
            EXPECT_LE(dock.height(), 600);
        }
        if (HasFailure())
            return;
    }
    // The preview lives on the stack and is destroyed after the dock, which would otherwise delete
    // it as its child. Both calls are needed to take it out of the dock.
    dock.setWidget(nullptr);
    preview.setParent(nullptr);
}

TEST_F(PreviewIndexJunk, DamagedIndexFilesLoadAsLinesOrNotAtAll)
{
    for (uint32_t seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        std::vector<char> bytes = mutation::Mutated(std::vector<char>(kSoundIndex.begin(), kSoundIndex.end()), rng);
        if (rng.OneIn(5))
            bytes.insert(bytes.end(), 200000, '\0');
        lgpfixture::WriteFileBytes(program_ + (rng.OneIn(2) ? "PREVIEW.IDX" : "preview.idx"),
            std::vector<uint8_t>(bytes.begin(), bytes.end()));
        TStringList lines;
        // A loaded index only has to survive a lookup, so the result is dropped. A refused one
        // must leave the list empty.
        if (LoadPreviewIndex(lines))
            PreviewIndexBoxSize(lines, "x?md1stin", 1);
        else
            EXPECT_EQ(lines.Count(), 0);
        // Removing a missing file is no error, so both spellings go without asking which was
        // written. A file left behind could be loaded for the next seed.
        std::filesystem::remove(program_ + "PREVIEW.IDX");
        std::filesystem::remove(program_ + "preview.idx");
    }
}

TEST_F(PreviewIndexJunk, DamagedLevelsAreIndexedOrRaise)
{
    for (uint32_t seed = 0; seed < 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const FieldLayout f = Level(static_cast<int>(seed % 5)).Build();
        std::vector<size_t> numbers = { 2, 6, static_cast<size_t>(f.namesEnd), static_cast<size_t>(f.tableStart) };
        // Offsets of the string table's entries, two bytes apart after the first two bytes: the
        // fourth entry is at tableStart + 8.
        for (size_t i = 0; i < f.stringOffsets.size(); ++i)
            numbers.push_back(static_cast<size_t>(f.tableStart) + 2 + 2 * i);
        // The damage is done before packing, so it lies in the level's own bytes and not in the
        // LZS data.
        TMemoryStream level(LzsLiteral(mutation::Mutated(f.bytes, rng, numbers)));
        try {
            const std::string value = IndexLevel(level);
            // Every part is "WxH," within 800 by 600.
            size_t pos = 0;
            // For "66x50,800x50," pos goes 0, 6, 13 and stops at the length. An empty value
            // passes, and a last part without its comma fails.
            while (pos < value.size()) {
                const size_t comma = value.find(',', pos);
                ASSERT_NE(comma, std::string::npos) << value;
                const std::string part = value.substr(pos, comma - pos);
                const size_t x = part.find('x');
                ASSERT_NE(x, std::string::npos) << part;
                EXPECT_LE(std::stoi(part.substr(0, x)), 800);
                EXPECT_LE(std::stoi(part.substr(x + 1)), 600);
                pos = comma + 1;
            }
        } catch (const Exception&) {
        }
        if (HasFailure())
            return;
    }
}

TEST_F(PreviewIndexJunk, DamagedArchivesAreScannedOrRefused)
{
    LgpBuilder b;
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> v = Level(i).Build().Lzs();
        b.Add("lev" + std::to_string(i), std::string(v.begin(), v.end()));
    }
    const std::vector<uint8_t> sound = b.Build();
    const std::string path = dir_.File("FLEVEL.LGP");
    int scanned = 0;
    for (uint32_t seed = 0; seed < 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        std::vector<size_t> numbers = { 12 };
        for (size_t i = 0; i < 4; ++i)
            numbers.push_back(16 + 27 * i + 20);
        lgpfixture::WriteFileBytes(path, mutation::Mutated(sound, rng, numbers));
        try {
            const TStringList lines = BuildPreviewIndex(path);
            ++scanned;
            // Damage may lose levels, but must not yield more lines than the four levels packed.
            EXPECT_LE(lines.Count(), 4);
        } catch (const Exception&) {
        }
    }
    // Without this the test would also pass if every damaged archive were refused.
    EXPECT_GT(scanned, 50);
}
