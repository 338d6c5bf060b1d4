// The archive entry picker: the ".TEX" rule, the background preview, entries
// that cannot be levels (too short, data outside the archive), and its
// setting.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "gamedata/ZarniExports.h"
#include "gamedata/ZarniUtil.h"
#include "platform/IniFile.h"
#include "tests/fixtures/BackgroundBuilder.h"
#include "tests/fixtures/EditorSession.h"
#include "tests/fixtures/LzsWriter.h"

using namespace lgpfixture;

namespace {

// Owns the open archive. The picker only gets a raw pointer to it, so an Archive must stay alive
// while the picker may read entries.
struct Archive {
    std::string path;
    std::unique_ptr<TLGPFile> lgp;
};

// level (LZS field with a 32 x 16 background), pic.TeX, plain.bin (not LZS),
// tiny (2 bytes), bad (offset past the end).
Archive MakeArchive(const LgpTempDir& dir)
{
    // The order of the Add calls matters, because the tests pick entries by row: 0 level, 1
    // pic.TeX, 2 plain.bin, 3 tiny, 4 bad.
    BackgroundBuilder bg(32, 16);
    bg.Colour(1, 0x001F).Pages(1).FillTexels(0, 0, 0, 16, 16, 1);
    BackgroundTileSpec tile;
    tile.palette = 0;
    bg.Tile(1, tile);
    const std::vector<uint8_t> field = bg.Build();
    const std::vector<uint8_t> lzs = LzsLiteral(field);
    LgpBuilder b;
    b.Add("level", std::string(lzs.begin(), lzs.end()));
    b.Add("pic.TeX", "texture");
    b.Add("plain.bin", "not a level at all");
    b.Add("tiny", "ab");
    b.AddTocAtOffset("bad", 999999);
    Archive a;
    a.path = dir.File("flevel.lgp");
    b.WriteTo(a.path);
    // Opened only after WriteTo has put the finished file on disk.
    a.lgp = std::make_unique<TLGPFile>(a.path, false);
    return a;
}

// Prepares the one global picker and returns it, so callers must have opened a session first.
// Checkbox state is not touched here; each test that depends on it sets it afterwards.
TfrmLGPContents& Picker(const Archive& a, bool withArchive)
{
    TfrmLGPContents& p = *frmLGPContents;
    std::vector<std::string> names;
    for (const TLGPEntry& e : a.lgp->Entries())
        names.push_back(e.Name);
    p.SetEntries(names);
    p.SetPrompt("Which level file to load text from?");
    p.PreviewArchive = withArchive ? a.lgp.get() : nullptr;
    // The dialog is never run, so its result would keep an earlier Accepted. Starting from
    // Rejected makes a later Accepted proof that this test's click was taken.
    p.setResult(QDialog::Rejected);
    return p;
}

}  // namespace

TEST(Picker, AcceptableNames)
{
    // Only a final ".tex" counts, in any case. A name without the dot, with a further extension or
    // with a longer one stays allowed.
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"md1stin", true}, {"pic.tex", false}, {"PIC.TEX", false}, {"a.TeX", false},
                 {"tex", true},     {"a.tex.bak", true}, {"a.texture", true}};
    for (const auto& c : cases)
        EXPECT_EQ(TfrmLGPContents::AcceptableEntry(c.name), c.ok) << c.name;
}

TEST(Picker, TexEntriesCannotBeChosen)
{
    EditorSession session;
    session.Open();
    const Archive a = MakeArchive(session.dir);
    for (bool preview : {false, true}) {
        TfrmLGPContents& p = Picker(a, true);
        p.chkPreview->setChecked(preview);
        p.List->setCurrentRow(1);
        EXPECT_FALSE(p.btnOK->isEnabled());
        // Called directly, the handlers bypass the disabled button, so they have to refuse the
        // entry themselves.
        p.ListDblClick();
        p.btnOKClick();
        EXPECT_EQ(p.result(), QDialog::Rejected);
        p.List->setCurrentRow(0);
        EXPECT_TRUE(p.btnOK->isEnabled());
    }
}

TEST(Picker, NothingSelectedDoesNothing)
{
    EditorSession session;
    session.Open();
    const Archive a = MakeArchive(session.dir);
    TfrmLGPContents& p = Picker(a, true);
    // No row has been selected since the list was filled, so the handler has to cope with having
    // no current entry.
    p.btnOKClick();
    EXPECT_EQ(p.result(), QDialog::Rejected);
}

TEST(Picker, PreviewDecodesLevelsAndRefusesOtherData)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    // The preview reaches its decoder through this function pointer, so it is set before any row
    // is selected.
    EditingFunctions.DU7Ze_GetBackground = &DU7Ze_GetBackground;
    const Archive a = MakeArchive(session.dir);

    // Hidden background window: decoded, nothing drawn, OK stays enabled.
    TfrmLGPContents& p = Picker(a, true);
    p.chkPreview->setChecked(true);
    p.List->setCurrentRow(0);
    EXPECT_TRUE(p.btnOK->isEnabled());
    EXPECT_TRUE(w.BackgroundPicture().isNull());

    // Visible: the level's background is drawn.
    w.mnuBackgroundtoolbar->trigger();
    w.mnuStretch11->trigger();
    // Row 0 is still current from the hidden case, and selecting the current row again sends no
    // change signal. Moving to row 2 and back makes the level decode again, now with the window
    // visible.
    p.List->setCurrentRow(2);
    EXPECT_FALSE(p.btnOK->isEnabled());  // not LZS data
    p.List->setCurrentRow(0);
    EXPECT_TRUE(p.btnOK->isEnabled());
    EXPECT_EQ(w.BackgroundPicture().size(), QSize(32, 16));

    // A double click still chooses data that are not LZS.
    p.List->setCurrentRow(2);
    // The button is disabled for this row, but the double click does not follow it: the preview's
    // verdict is advice, unlike the ".TEX" rule, which also stops a double click.
    p.ListDblClick();
    EXPECT_EQ(p.result(), QDialog::Accepted);
}

TEST(Picker, WithoutAnArchiveOnlyTheTexRuleApplies)
{
    EditorSession session;
    session.Open();
    const Archive a = MakeArchive(session.dir);
    TfrmLGPContents& p = Picker(a, false);
    p.chkPreview->setChecked(true);
    // Rows that would fail once their data were read stay selectable, since there is no archive to
    // read from even with the preview on.
    for (int row : {2, 3, 4}) {
        p.List->setCurrentRow(row);
        EXPECT_TRUE(p.btnOK->isEnabled()) << row;
    }
    p.List->setCurrentRow(4);
    p.btnOKClick();
    EXPECT_EQ(p.result(), QDialog::Accepted);
    // The prompts were not reset after Open, so one message is tolerated; what counts is that the
    // choice was accepted.
    EXPECT_TRUE(session.prompts->Messages().size() <= 1);
}

TEST(Picker, EntriesThatCannotBeLevelsAreExplained)
{
    EditorSession session;
    session.Open();
    const Archive a = MakeArchive(session.dir);
    const struct {
        int row;
        bool preview;
        const char* message;
    } cases[] = {
        {3, false, "The entry \"tiny\" is too short to be a level (2 bytes)."},
        {4, false, "The entry \"bad\" cannot be read: its data lies outside the archive."},
        {4, true, "The entry \"bad\" cannot be read: its data lies outside the archive."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Clears the messages of the previous case, so an old text cannot satisfy the check below.
        session.prompts->Reset();
        TfrmLGPContents& p = Picker(a, true);
        p.chkPreview->setChecked(c.preview);
        p.List->setCurrentRow(c.row);
        p.btnOKClick();
        EXPECT_EQ(p.result(), QDialog::Rejected);
        // Must stop the test here when nothing was shown, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(session.prompts->Messages().empty());
        EXPECT_EQ(session.prompts->Messages().back(), c.message);
    }
}

TEST(Picker, ArrowingOverUnreadableEntriesShowsTheProblemInThePicker)
{
    EditorSession session;
    session.Open();
    // Two unreadable entries around a readable one, so the steps can show a problem appear, vanish
    // and change to the other entry's name.
    LgpBuilder b;
    b.AddTocAtOffset("bad1", 999999);
    b.Add("plain.bin", "not a level at all");
    b.AddTocAtOffset("bad2", 888888);
    Archive a;
    a.path = session.dir.File("broken.lgp");
    b.WriteTo(a.path);
    a.lgp = std::make_unique<TLGPFile>(a.path, false);
    TfrmLGPContents& p = Picker(a, true);
    p.chkPreview->setChecked(true);
    session.prompts->Reset();
    const struct {
        int row;
        // An empty status does not mean that the entry is usable: plain.bin can be read but is not
        // LZS data, so OK stays disabled there too.
        const char* status;  // "" for none
    } steps[] = {
        {0, "The entry \"bad1\" cannot be read: its data lies outside the archive."},
        {1, ""},
        {2, "The entry \"bad2\" cannot be read: its data lies outside the archive."},
        {1, ""},
        {0, "The entry \"bad1\" cannot be read: its data lies outside the archive."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        p.List->setCurrentRow(step.row);
        EXPECT_EQ(p.lblStatus->text().toStdString(), step.status);
        EXPECT_FALSE(p.btnOK->isEnabled());
    }
    // Moving through the list must not open message boxes, which would interrupt the user at each
    // arrow key; the problem goes to the status line only.
    EXPECT_TRUE(session.prompts->Messages().empty());
    EXPECT_EQ(session.prompts->Unanswered(), 0);
    // New entries start with an empty status line.
    Picker(a, true);
    EXPECT_TRUE(p.lblStatus->text().isEmpty());
}

TEST(Picker, OpeningAnUnreadableEntryThroughTheWindow)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    const Archive a = MakeArchive(session.dir);
    session.prompts->Reset();
    // The answers are queued before the load starts, because the window asks for them during the
    // call: first the file name, then the picker.
    session.prompts->PushText(a.path);
    session.prompts->PushModal([](QDialog& d) {
        // The cast relies on the picker being the first modal dialog that the load opens.
        auto& p = static_cast<TfrmLGPContents&>(d);
        p.List->setCurrentRow(4);
        p.btnOKClick();  // refused with a message; the user then cancels
        // The refused OK leaves the dialog unaccepted, so this returns a cancel to the window.
        return d.result();
    });
    w.mnuLoadClick();
    // A cancelled load leaves neither a document nor a held archive behind.
    EXPECT_EQ(w.lstKey->count(), 0);
    EXPECT_EQ(w.RawArchive, nullptr);
    ASSERT_EQ(session.prompts->Messages().size(), 1u);
}

TEST(Picker, PreviewSettingSurvivesARestart)
{
    EditorSession session;
    session.Open();
    // Both values go through a restart, since a single one could match the default without ever
    // being stored. The global pointer is read anew after each Open, because a reference kept from
    // before Close could be stale.
    frmLGPContents->chkPreview->setChecked(true);
    session.Close();
    session.Open();
    EXPECT_TRUE(frmLGPContents->chkPreview->isChecked());
    frmLGPContents->chkPreview->setChecked(false);
    session.Close();
    session.Open();
    EXPECT_FALSE(frmLGPContents->chkPreview->isChecked());
}
