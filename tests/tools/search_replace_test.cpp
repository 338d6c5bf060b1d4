// The search/replace window as the Tools menu opens it: the pair list, the
// checks before a scan, the report, the pack offer answered both ways, and
// the text dump kept inside its folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "base/DebugLog.h"
#include "base/Streams.h"
#include "gamedata/ZarniExports.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/ff7search.h"
#include "tests/fixtures/EditorSession.h"
#include "tools/zarni_default.h"
#include "tools/zarnisearch.h"

using namespace lgpfixture;
namespace fs = std::filesystem;

namespace {

// Returns a new stream over the named file in the tools data folder, or null when it is not there.
// The caller gets the only pointer to it.
TStream* ShippedStream(const char* name)
{
    const std::string path = std::string(VELL_TOOLS_DATA_DIR) + "/" + name;
    if (!fs::exists(path))
        return nullptr;
    auto* s = new TMemoryStream();
    s->LoadFromFile(path);
    return s;
}

// Log is handed over as a plain function and can carry no state of its own, so the lines go to a
// global that SetUp empties for each test.
std::vector<std::string> logged;
void Log(const char* line)
{
    logged.push_back(line);
}

// The first text has no speaker and the second one has, so the dump lists them under different
// headings. The lower-case "cloud" is what the case-sensitive scans look for.
const std::vector<std::string> kLevel = {"Hello there, cloud.", "Barret\xE7\xB2Move it now!\xB3",
                                         "The end of it all."};

class SearchWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.Open();
        EditingFunctions.LGPPack = &LGPPack;
        fs::create_directories(session.dir.File("data/field"));
        archive = session.dir.File("data/field/flevel.lgp");
        // The reports count on this mix: four entries, of which three are levels and tail.dat is
        // not. Two of the levels hold kLevel, while md1_1 has no "cloud" and must stay as it is.
        LgpBuilder b;
        b.Add("md1stin", EditorLevel(kLevel));
        b.Add("md1_1", EditorLevel({"Nothing here.", "Barret\xE7\xB2Go on.\xB3", "The end of it all."}));
        // A name that climbs out of its folder if it is simply joined to a path, for the dump
        // test.
        b.Add("../escape", EditorLevel(kLevel));
        b.Add("tail.dat", "tail entry");
        b.WriteTo(archive);
        const std::string folder = session.dir.Path();
        // Length byte first, then the text from byte 1, so the path may have at most 255
        // characters.
        record.GameFolder[0] = static_cast<unsigned char>(folder.size());
        std::copy(folder.begin(), folder.end(), record.GameFolder + 1);
        record.FindStream = ShippedStream;
        record.Log = Log;
        logged.clear();
        session.prompts->Reset();
        // The form is a global one, so its dump folder is pointed into this test's own temporary
        // folder, away from any real one.
        frmSearchReplace->DumpFolder = session.dir.File("dumps/");
        fs::create_directories(frmSearchReplace->DumpFolder);
    }
    void TearDown() override { EditingFunctions.LGPPack = nullptr; }

    // Opens the tool; the action plays the user's part while it is shown,
    // and the answers are queued for the questions it leads to.
    int32_t Run(std::function<void(TfrmSearchReplace&)> action, const std::vector<TModalResult>& answers = {})
    {
        // The window's handler and the answers are all queued before the tool starts, because it
        // asks its questions while it runs. An answer too few would leave a question open.
        session.prompts->PushModal([action](QDialog& d) {
            action(static_cast<TfrmSearchReplace&>(d));
            return int(QDialog::Accepted);
        });
        for (TModalResult answer : answers)
            session.prompts->PushButton(answer);
        return RunSearchReplace(&record);
    }

    static void AddPair(TfrmSearchReplace& f, const char* search, const char* replace)
    {
        f.edtSearch->setText(QString::fromLatin1(search));
        f.edtReplace->setText(QString::fromLatin1(replace));
        f.btnAddClick();
    }

    EditorSession session;
    std::string archive;
    TPluginData record{};
};

}  // namespace

TEST_F(SearchWindow, PairsAndTheChecksBeforeAScan)
{
    // No scan gets as far as the archive here, yet the result still carries prClearDocument along
    // with prSuccess.
    EXPECT_EQ(Run([&](TfrmSearchReplace& f) {
                  EXPECT_EQ(f.windowTitle(), "Search & Replace tool");
                  EXPECT_EQ(f.SearchIn(), siBoth);
                  EXPECT_EQ(f.Exclusions.Count(), 4);
                  AddPair(f, "cloud", "");  // an empty text adds nothing
                  EXPECT_EQ(f.lstItems->topLevelItemCount(), 0);
                  // The refused pair left the list empty, so this scan stops at the first check.
                  f.btnScanClick();
                  AddPair(f, "cloud", "Cloud");
                  AddPair(f, "Move", "Run");
                  ASSERT_EQ(f.lstItems->topLevelItemCount(), 2);
                  EXPECT_EQ(f.lstItems->topLevelItem(1)->text(1), "Run");
                  // Remove works on the current row, so a row has to be chosen first.
                  f.lstItems->setCurrentItem(f.lstItems->topLevelItem(1));
                  f.btnRemoveClick();
                  EXPECT_EQ(f.lstItems->topLevelItemCount(), 1);
                  // One pair is still in the list, so the next scan passes the pair check and
                  // reaches the one for the mask.
                  f.edtMask->clear();
                  f.btnScanClick();
                  f.edtMask->setText("*");
                  f.btnMaskClick();
              }),
              prSuccess | prClearDocument);
    const std::vector<std::string> messages = session.prompts->Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "You must first add at least one search/replace pair to the list.");
    EXPECT_EQ(messages[1], "You must enter a file mask. Try '*' for all files.");
    // The names at the end are the loaded exclusions, four of them as counted above.
    EXPECT_EQ(messages[2], "This lets you specify which files to scan. Wildcard expressions (* and ?) are allowed.\r"
                           "For example, \"a*\" means all files beginning with a, \"?????\" is all files with 5 "
                           "letters in the name.\rIn addition, the following files have been excluded "
                           "automatically:\r\r*.tex\r*.tut\r*.siz\rmaplist");
    EXPECT_EQ(logged.front(), "Search/Replace tool: 4 exclusions loaded");
}

TEST_F(SearchWindow, ScanReportAndThePackOfferAnsweredBothWays)
{
    std::vector<size_t> sizes;
    for (bool pack : {false, true}) {
        SCOPED_TRACE(pack);
        // The framework has already called this once. Each round needs it again for a fresh
        // archive: after the first round no "cloud" is left to replace. It also clears the
        // messages and the log.
        SetUp();
        const std::vector<uint8_t> before = ReadFileBytes(archive);
        Run(
            [&](TfrmSearchReplace& f) {
                f.chkCase->setChecked(true);
                // Each match grows from 5 to 200 characters, 195 more in each of the two levels
                // that hold it.
                AddPair(f, "cloud", std::string(200, 'C').c_str());  // the level grows past a tenth
                f.btnScanClick();
                EXPECT_EQ(f.ProgAll->value(), f.ProgAll->maximum());
            },
            {pack ? mrYes : mrNo});  // the pack offer, after the report
        const std::vector<std::string> messages = session.prompts->Messages();
        ASSERT_EQ(messages.size(), 2u);
        // All four entries are examined, but tail.dat does not open as a level, which leaves
        // three. Of these md1_1 has no match, so two are changed.
        EXPECT_EQ(messages[0], "Search/Replace is complete.\rTook 0:00 to process files\rFiles in archive: 4\r"
                               "Files actually examined: 4\rFiles successfully opened: 3\r"
                               "Files actually edited/changed: 2");
        EXPECT_EQ(messages[1], "Archive has increased noticeably in size. Do you wish to pack the archive now?");
        const std::vector<uint8_t> after = ReadFileBytes(archive);
        // An empty string means that the archive's structure holds together, which must be so with
        // and without packing.
        EXPECT_EQ(LgpCheckInvariants(after), "");
        // Entries are read by index in the order they were added: 0 is md1stin, 1 is md1_1 and 3
        // is tail.dat.
        EXPECT_EQ(EditorLevelTexts(LgpEntryData(after, 0))[0], "Hello there, " + std::string(200, 'C') + ".");
        EXPECT_EQ(LgpEntryData(after, 1), LgpEntryData(before, 1));
        EXPECT_EQ(LgpEntryData(after, 3), "tail entry");
        // Packed: the old copies of the grown levels are gone.
        sizes.push_back(after.size());
        bool reported = false;
        // The report reaches the log as one string with its own line breaks. Comparing find with 0
        // accepts it only at the start of a logged line.
        for (const std::string& line : logged)
            reported = reported || line.find("md1stin - edited and updated\r\nmd1_1 - not changed") == 0;
        EXPECT_TRUE(reported);
    }
    ASSERT_EQ(sizes.size(), 2u);
    // The rounds ran unpacked first and packed second, so the second size has to be the smaller.
    EXPECT_LT(sizes[1], sizes[0]);
}

TEST_F(SearchWindow, ANoChangeScanWritesNothingAndOffersNoPack)
{
    const std::vector<uint8_t> before = ReadFileBytes(archive);
    Run([&](TfrmSearchReplace& f) {
        // With case respected "CLOUD" does not match the "cloud" in the levels. Without this box
        // the pair would change them.
        f.chkCase->setChecked(true);
        AddPair(f, "CLOUD", "Cloud");
        f.btnScanClick();
    });
    EXPECT_EQ(ReadFileBytes(archive), before);
    // The report alone; an offer to pack would have been a second message.
    ASSERT_EQ(session.prompts->Messages().size(), 1u);
    EXPECT_NE(session.prompts->Messages()[0].find("Files actually edited/changed: 0"), std::string::npos);
}

TEST_F(SearchWindow, TheTextDumpStaysInItsFolder)
{
    Run(
        [&](TfrmSearchReplace& f) {
            // A pair that occurs in none of the texts, so the scan has nothing to replace while it
            // dumps.
            AddPair(f, "zzz", "y");
            f.btnScanCtrlClick();
            // The flag is down again after the run, so the next ordinary scan does not dump as
            // well.
            EXPECT_FALSE(f.DumpFlag);
        },
        {mrYes});  // the dump warning
    const std::string dumps = session.dir.File("dumps/");
    TStringList lines;
    lines.LoadFromFile(dumps + "md1stin");
    // Makes sure of the lines before they are read by index. A text takes a heading and then its
    // own line, so the second text's heading is at index 4.
    ASSERT_GE(lines.Count(), 6);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "-----Misc. text:");
    EXPECT_EQ(lines[2], "Hello there, cloud.");
    EXPECT_EQ(lines[4], "-----Speech: Barret");
    EXPECT_TRUE(fs::exists(dumps + "md1_1"));
    // Joined to "dumps/", the name "../escape" would land here, one folder up.
    EXPECT_FALSE(fs::exists(session.dir.File("escape")));
    // Three levels but only two files: md1stin and md1_1. The climbing name is left out altogether
    // and not stored under some other name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dumps), fs::directory_iterator()), 2);
}
