/*
 * Checks the preview index from the measured box sizes up to the dialog that builds it. Small
 * levels are packed into a fixture archive whose entries include damaged, duplicate and unusable
 * ones, and the scan's text is compared with constants worked out for those levels. The same
 * expected text then serves the threaded scans, the saved file and the dialog's result, so a
 * change to a fixture level or to the archive order has to be carried into the constants. The
 * tests of saving and loading use a program folder and a data folder supplied by the fixture
 * class, and the dialog tests replace user input with queued answers.
 */
#include "editor/zarniindex.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "editor/Prompts.h"
#include "gamedata/ff7edit.h"
#include "platform/ProgramInfo.h"
#include "tests/fixtures/EditorApp.h"
#include "tests/fixtures/EditorIndexFolders.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/LgpBuilder.h"

namespace {

using G = FieldBuilder;
using lgpfixture::LgpBuilder;
using lgpfixture::LgpTempDir;

// Gives the level in the compressed form the indexer accepts. The bytes become a std::string
// because the archive builder and the streams here take their data that way, zero bytes included.
std::string Lzs(const FieldBuilder& b)
{
    const std::vector<uint8_t> v = b.Build().Lzs();
    return std::string(v.begin(), v.end());
}

// The same level without compression. The tests use it as input that must yield no index value.
std::string Raw(const FieldBuilder& b)
{
    return b.Build().Str();
}

// Widths: H 16, e 14, l 6, o 14, W 22, A 18, i 6; measured boxes in the comments.
FieldBuilder LevelBigBoxes()
{
    FieldBuilder b;
    std::string manyLines = "A";
    // Appends 24 more lines to the first "A", which makes 25. The literal is split after \xE7
    // because a hex escape takes in every hex digit that follows, and "A" is one. The heights
    // noted below grow by 30 a line from a base of 20, so 25 lines give 20 + 25 * 30 = 770, well
    // past the 600 limit.
    for (int i = 1; i < 25; ++i)
        manyLines += "\xE7"
                     "A";
    b.Strings({
        G::Game("Hello"), // 66x50
        G::Game(std::string(100, 'W')), // 2115 wide: 800x50
        G::Game("Barret\xE7\xB2Move it!\xB3"), // speaker line and quoted line: 127x80
        G::Game(manyLines), // 770 high: 32x600
    });
    return b;
}
// One "WIDTHxHEIGHT," group per string, in string order, with a comma after the last one too. The
// second width and the fourth height are the cut values, not the measured ones.
const std::string kBigBoxesValue = "66x50,800x50,127x80,32x600,";

FieldBuilder LevelSmall()
{
    FieldBuilder b;
    b.Strings({ G::Game("Hi"), G::Game("iiiiiiiiii"), G::Game("Hiiiiiii"), G::Game("HHHH") });
    return b;
}
// The second and third texts differ but measure the same; equal neighbours are still written out
// separately.
const std::string kSmallValue = "35x50,65x50,65x50,75x50,";

// Its texts differ from those of the other two levels, and it is packed only under names that
// already have a usable earlier entry. If a later duplicate ever won, the index text would change
// and the comparison would fail.
FieldBuilder LevelOther()
{
    FieldBuilder b;
    b.Strings({ G::Game("Other text"), G::Game("More"), G::Game("And more"), G::Game("Last") });
    return b;
}

// The archive of the index tests, in table-of-contents order:
//   md1stin   texts whose boxes pass 800 by 600
//   md1_1     uncompressed: no line, the name stays free
//   broken    offset past the end of the archive
//   garbage   LZS-shaped data that holds no level
//   MD1_1     the first occurrence of the name that yields a value
//   md1_1     a later duplicate: ignored
//   bad=name  a name that cannot stand in a line
//   empty     LZS data of a level without a dialogue block
std::string BuildFixtureArchive(const LgpTempDir& dir)
{
    LgpBuilder b;
    b.Add("md1stin", Lzs(LevelBigBoxes()));
    b.Add("md1_1", Raw(LevelSmall()));
    b.AddTocAtOffset("broken", 999999);
    // The explicit length 9 keeps the zero bytes, which would otherwise end the string at once.
    // The first four bytes are the little-endian size 5, and exactly five bytes follow, so the
    // size check alone cannot reject this entry.
    b.Add("garbage", std::string("\x05\0\0\0\x00\x01\x02\x03\x04", 9));
    b.Add("MD1_1", Lzs(LevelSmall()));
    b.Add("md1_1", Lzs(LevelOther()));
    b.Add("bad=name", Lzs(LevelSmall()));
    // Size 4 covers the 0xFF control byte and three literal bytes, 8 in all with the prefix. The
    // literal is split because "abc" are hex digits and would be read as part of the \xFF escape.
    b.Add("empty",
        std::string("\x04\0\0\0\xFF"
                    "abc",
            8));
    const std::string path = dir.File("FLEVEL.LGP");
    b.WriteTo(path);
    return path;
}

// Of the eight entries only two give a line. The second line carries the spelling of the entry
// that supplied the value, MD1_1, although md1_1 stands earlier in the table of contents.
const std::string kFixtureIndex = "md1stin=" + kBigBoxesValue + "\r\nMD1_1=" + kSmallValue + "\r\n";

std::string FileText(const std::string& path)
{
    const std::vector<uint8_t> v = ReadWholeFile(path);
    return std::string(v.begin(), v.end());
}

// Adds nothing to its base, which supplies dir_, program_ and data_; the class exists to give the
// tests their suite name.
class IndexTest : public EditorIndexFolders {};

TEST_F(IndexTest, FixtureLevelsLoadAsExpected)
{
    // The measured values below rest on these levels loading with their items.
    for (const FieldBuilder& b : { LevelBigBoxes(), LevelSmall(), LevelOther() }) {
        TMemoryStream s(Lzs(b));
        EXPECT_EQ(TFF7Level::CreateFromStream(s)->ItemCount(), 4);
    }
    // Measuring one level directly, without an archive, tells a change in text measuring apart
    // from a fault in the scan when the index tests fail together.
    TMemoryStream big(Lzs(LevelBigBoxes()));
    EXPECT_EQ(IndexLevel(big), kBigBoxesValue);
}

TEST_F(IndexTest, FormatBoxSizeCutsTo800By600)
{
    // Each side is limited on its own, so 900x100 loses only width. The exact limit 800x600 passes
    // unchanged, and negative sides come out as 0 rather than with a minus sign.
    struct {
        TBoxSize size;
        const char* text;
    } cases[] = {
        { { 900, 100 }, "800x100" },
        { { 200, 650 }, "200x600" },
        { { 120, 40 }, "120x40" },
        { { 800, 600 }, "800x600" },
        { { 0, 0 }, "0x0" },
        { { -5, -1 }, "0x0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatBoxSize(c.size), c.text);
}

TEST_F(IndexTest, IndexLevelOfDataWithoutItemsIsEmpty)
{
    // Uncompressed data stands in for anything that does not decode to a level. The answer has to
    // be an empty string and not an exception, because the scan meets such entries in the middle
    // of an archive.
    TMemoryStream notLzs(Raw(LevelSmall()));
    EXPECT_EQ(IndexLevel(notLzs), "");
}

TEST_F(IndexTest, ScanBuildsOneLinePerLevelAndSkipsDamagedEntries)
{
    const std::string archive = BuildFixtureArchive(dir_);
    std::vector<std::string> shown;
    int32_t lastIndex = -1;
    int32_t lastCount = -1;
    // The callback appends to a plain vector without a lock, so the scan must not call it from two
    // threads at once.
    const TStringList lines = BuildPreviewIndex(archive, [&](int32_t index, int32_t count, const std::string& name) {
        shown.push_back(name);
        lastIndex = index;
        lastCount = count;
    });
    EXPECT_EQ(lines.Text(), kFixtureIndex);
    // Entries that give no line are still reported, in table order. After the eight names comes a
    // ninth call with an empty name and index equal to count, 8 of 8, which lets a progress bar
    // reach its end.
    const std::vector<std::string> expectedShown
        = { "md1stin", "md1_1", "broken", "garbage", "MD1_1", "md1_1", "bad=name", "empty", "" };
    EXPECT_EQ(shown, expectedShown);
    EXPECT_EQ(lastIndex, 8);
    EXPECT_EQ(lastCount, 8);
}

TEST_F(IndexTest, ScanGivesTheSameLinesOnAnyNumberOfThreads)
{
    // Many levels, names repeated so that a later occurrence must not win over
    // an earlier one that yields a value, whatever order the workers finish in.
    LgpBuilder b;
    std::string expected;
    // Sixty entries share 25 names, so lv0 returns at i = 25 and i = 50. As 25 is odd, a repeat
    // has the other parity and usually the other level, which makes a wrong winner visible. Where
    // i % 7 is 3 the entry is uncompressed: lv3 yields nothing at i = 3 and takes its value from i
    // = 28.
    for (int i = 0; i < 60; ++i) {
        const std::string name = "lv" + std::to_string(i % 25);
        if (i % 7 == 3)
            b.Add(name, Raw(LevelSmall()));
        else
            b.Add(name, Lzs(i % 2 ? LevelBigBoxes() : LevelSmall()));
    }
    b.AddTocAtOffset("broken", 999999);
    b.Add("lv0", Lzs(LevelOther()));
    const std::string archive = dir_.File("MANY.LGP");
    b.WriteTo(archive);
    const std::string one = BuildPreviewIndex(archive, {}, {}, 1).Text();
    // All 25 names end up with a line, because each name whose first entry is uncompressed has a
    // compressed one 25 places later.
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 25);
    // The single-threaded text is the reference; the other thread counts must reproduce it
    // exactly, line order included.
    for (unsigned threads : { 2u, 4u, 8u })
        EXPECT_EQ(BuildPreviewIndex(archive, {}, {}, threads).Text(), one) << threads << " threads";
    EXPECT_EQ(BuildPreviewIndex(BuildFixtureArchive(dir_), {}, {}, 3).Text(), kFixtureIndex);
}

TEST_F(IndexTest, CancelledScanRaisesEAbortAndPutsTheHookBack)
{
    const std::string archive = BuildFixtureArchive(dir_);
    // The hook is a global. Clearing it first gives the check after the scan a known value to
    // compare with.
    LZSProgress = nullptr;
    for (unsigned threads : { 1u, 4u }) {
        int asked = 0;
        int lastShown = -1;
        // The cancel question answers yes the third time it is asked. Entries 0 and 1 pass, entry
        // 2 is shown and then stopped, so the last index shown is 2, with one thread and with
        // four.
        EXPECT_THROW(BuildPreviewIndex(
                         archive, [&](int32_t index, int32_t, const std::string&) { lastShown = index; },
                         [&] { return ++asked >= 3; }, threads),
            EAbort);
        EXPECT_EQ(lastShown, 2) << threads << " threads";
        EXPECT_EQ(LZSProgress, nullptr);
    }
}

TEST_F(IndexTest, ArchiveThatCannotBeOpenedRaises)
{
    EXPECT_THROW(BuildPreviewIndex(dir_.File("missing.lgp")), EFOpenError);
    const std::string shortFile = dir_.File("short.lgp");
    // Six bytes open without trouble but are too few for an archive header, so this failure comes
    // from reading and not from opening. Only the base exception type is required here.
    WriteWholeFile(shortFile, "SQUARE", 6);
    EXPECT_THROW(BuildPreviewIndex(shortFile), Exception);
}

TEST_F(IndexTest, SaveWritesTheProgramFolderFileByteForByte)
{
    const TStringList lines = BuildPreviewIndex(BuildFixtureArchive(dir_));
    const std::string path = SavePreviewIndex(lines);
    EXPECT_EQ(path, program_ + "PREVIEW.IDX");
    EXPECT_EQ(FileText(path), kFixtureIndex);
    // No temporary file is left beside it.
    int files = 0;
    // Counts everything in the folder, so a leftover under any name would be noticed.
    for (const auto& e : std::filesystem::directory_iterator(program_)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(IndexTest, SaveReplacesAFileSpeltInAnotherCase)
{
    WriteWholeFile(program_ + "preview.idx", "old=1x1,\r\n", 10);
    TStringList lines;
    lines.Add("a=2x2,");
    // The existing spelling is kept and its content replaced. The last check relies on a file
    // system that distinguishes case, where a second file in capitals would otherwise sit beside
    // the first.
    EXPECT_EQ(SavePreviewIndex(lines), program_ + "preview.idx");
    EXPECT_EQ(FileText(program_ + "preview.idx"), "a=2x2,\r\n");
    EXPECT_FALSE(std::filesystem::exists(program_ + "PREVIEW.IDX"));
}

TEST_F(IndexTest, UnwritableProgramFolderFallsBackToTheDataFolder)
{
    // A program folder that does not exist cannot be written, even by root.
    vellplatform::SetProgramFolderOverride(dir_.Path() + "no/such/folder/");
    TStringList lines;
    lines.Add("md1stin=10x20,");
    const std::string path = SavePreviewIndex(lines);
    EXPECT_EQ(path, data_ + "/vellamor/PREVIEW.IDX");
    EXPECT_EQ(PreviewIndexDataFolder(), data_ + "/vellamor/");
    EXPECT_EQ(FileText(path), "md1stin=10x20,\r\n");
    TStringList loaded;
    // Loading has to find the file in the data folder while the program folder is still missing.
    // The lookup in capitals shows that level names match without regard to case.
    ASSERT_TRUE(LoadPreviewIndex(loaded));
    EXPECT_EQ(loaded.Values("MD1STIN"), "10x20,");
}

TEST_F(IndexTest, DataFolderDefaultsUnderHome)
{
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(PreviewIndexDataFolder(), std::string(home) + "/.local/share/vellamor/");
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // A relative XDG_DATA_HOME counts as unset, as the XDG base directory rules demand, so the
    // default under HOME applies again.
    EXPECT_EQ(PreviewIndexDataFolder(), std::string(home) + "/.local/share/vellamor/");
}

TEST_F(IndexTest, LoadPrefersTheNewerOfTheTwoFiles)
{
    TStringList lines;
    EXPECT_FALSE(LoadPreviewIndex(lines));

    std::filesystem::create_directories(data_ + "/vellamor");
    const std::string inProgram = program_ + "PREVIEW.IDX";
    const std::string inData = data_ + "/vellamor/PREVIEW.IDX";
    WriteWholeFile(inProgram, "a=1x1,\r\n", 8);
    WriteWholeFile(inData, "a=2x2,\r\n", 8);
    const auto now = std::filesystem::file_time_type::clock::now();
    // The times are set by hand because two files written one after the other may carry the same
    // stamp. With the program folder's file an hour older, the data folder's value 2x2 must win.
    std::filesystem::last_write_time(inProgram, now - std::chrono::hours(1));
    std::filesystem::last_write_time(inData, now);
    ASSERT_TRUE(LoadPreviewIndex(lines));
    EXPECT_EQ(lines.Values("a"), "2x2,");

    std::filesystem::last_write_time(inProgram, now + std::chrono::hours(1));
    // The same list is loaded again, so the first load's line must be gone for the lookup to give
    // 1x1.
    ASSERT_TRUE(LoadPreviewIndex(lines));
    EXPECT_EQ(lines.Values("a"), "1x1,");
}

// ---------------------------------------------------------------- the dialog

TEST_F(IndexTest, DialogShowsTheDesignedTexts)
{
    TfrmZarniIndex form;
    EXPECT_EQ(form.windowTitle(), QString("Index Builder"));
    EXPECT_EQ(form.Label3->text(), QString("FLEVEL location:"));
    EXPECT_TRUE(form.Label1->text().startsWith("In order to display an accurate preview window"));
    EXPECT_TRUE(form.Label2->text().endsWith("The scanning may take some time."));
    EXPECT_EQ(form.btnScan->text(), QString("&Scan"));
    EXPECT_EQ(form.btnLGP->text(), QString("..."));
    // The mask picks out the horizontal flag, as the alignment value may carry a vertical flag as
    // well.
    EXPECT_EQ(form.lblCurrent->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The search goes by Qt object name, so each widget needs its name set and not merely a member
    // variable.
    for (const char* name :
        { "Label1", "Label2", "Label3", "edtLGP", "btnLGP", "btnScan", "btnCancel", "lblCurrent", "Progress" })
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(IndexTest, BrowseButtonPutsTheChosenFileInTheEditBox)
{
    TfrmZarniIndex form;
    ScopedQueuedPrompts prompts;
    prompts->PushText("/games/ff7/data/field/flevel.lgp");
    form.btnLGPClick();
    EXPECT_EQ(form.edtLGP->text(), QString("/games/ff7/data/field/flevel.lgp"));
    ASSERT_EQ(prompts->Asked().size(), 1u);
    EXPECT_EQ(prompts->Asked()[0].text, "FLEVEL archive|FLEVEL.LGP|LGP archives|*.LGP|All files|*.*");
    // A cancelled file choice must leave the earlier path in place instead of clearing it.
    prompts->PushCancel();
    form.btnLGPClick();
    EXPECT_EQ(form.edtLGP->text(), QString("/games/ff7/data/field/flevel.lgp"));
}

TEST_F(IndexTest, ScanButtonBuildsSavesAndHandsOverTheLines)
{
    const std::string archive = BuildFixtureArchive(dir_);
    TfrmZarniIndex form;
    ScopedQueuedPrompts prompts;
    // The queued function runs in place of the modal loop and acts as the user. It returns the
    // form's own result, so Execute sees whatever the Scan button set.
    prompts->PushModal([&](QDialog&) {
        form.edtLGP->setText(QString::fromStdString(archive));
        form.btnScan->click();
        return form.result();
    });
    TStringList lines;
    // A line from an earlier index, which must be replaced and not added to.
    lines.Add("stale=1x1,");
    ASSERT_TRUE(form.Execute(lines));
    EXPECT_EQ(lines.Text(), kFixtureIndex);
    EXPECT_EQ(FileText(program_ + "PREVIEW.IDX"), kFixtureIndex);
    EXPECT_EQ(form.lblCurrent->text(), QString("Done!"));
    EXPECT_EQ(form.Progress->value(), 8);
    EXPECT_EQ(form.Progress->maximum(), 8);
    EXPECT_TRUE(prompts->Messages().empty());
}

TEST_F(IndexTest, ArchiveFailureIsShownAndChangesNothing)
{
    // An index from an earlier run, which a failed scan must leave byte for byte as it was.
    WriteWholeFile(program_ + "PREVIEW.IDX", "keep=1x1,\r\n", 11);
    TfrmZarniIndex form;
    ScopedQueuedPrompts prompts;
    prompts->PushModal([&](QDialog&) {
        form.edtLGP->setText(QString::fromStdString(dir_.File("missing.lgp")));
        form.btnScan->click();
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open for another path";
        return form.result();
    });
    TStringList lines;
    lines.Add("stale=1x1,");
    EXPECT_FALSE(form.Execute(lines));
    // The caller's list may change only on success, so the old line is still there after the
    // refusal.
    EXPECT_EQ(lines.Text(), "stale=1x1,\r\n");
    EXPECT_EQ(FileText(program_ + "PREVIEW.IDX"), "keep=1x1,\r\n");
    const std::vector<std::string> messages = prompts->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("could not be read"), std::string::npos);
    EXPECT_NE(messages[0].find("missing.lgp"), std::string::npos);
}

TEST_F(IndexTest, CancelBuildsNothing)
{
    TfrmZarniIndex form;
    ScopedQueuedPrompts prompts;
    prompts->PushModal([&](QDialog&) {
        form.btnCancel->click();
        return form.result();
    });
    // Cancelling makes Execute return false, and no index file may appear in the program folder.
    TStringList lines;
    EXPECT_FALSE(form.Execute(lines));
    EXPECT_FALSE(std::filesystem::exists(program_ + "PREVIEW.IDX"));
}

} // namespace
