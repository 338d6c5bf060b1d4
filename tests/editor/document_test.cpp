// Level documents through the main window's commands, as a user works:
// open an archive entry, edit, save (in place, with a gap record, appended,
// fast), reopen and compare every entry byte for byte; merge; ".NEW" beside a
// plain file; save as a separate file; the entry question; failures shown.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>

#include "editor/LevelArchiveWriter.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"

#include <sys/stat.h>
#include "tests/fixtures/EditorSession.h"

using namespace lgpfixture;

namespace {

// Three kinds of text: plain, speech with a speaker's name before the break, and a plain ending.
// The level reader gives the second as "Move it now!", without name or marks. A hex escape takes
// in every hex digit that follows, so a word beginning with A to F or a digit must not stand
// directly after one.
const std::vector<std::string> kLevelA = {"Hello there stranger.", "Barret\xE7\xB2Move it now!\xB3",
                                          "The end of it all."};
// The speech here has no speaker, so the list calls it "Misc speech". Its inner \xE7 is a line
// break, which the editor shows and takes back as "\r\n".
const std::vector<std::string> kLevelB = {"Another level begins here.", "\xB2Line one\xE7Line two\xB3",
                                          "Farewell for now, friend."};

// What the archive held when it was made, so a test can tell after a save which parts of the file
// changed.
struct Archive {
    std::string path;
    // The whole file as first written; its size shows whether a save stayed in place, and its
    // content whether a refused command wrote anything.
    std::vector<uint8_t> bytes;
    // The level exactly as stored in its entry, for comparing entries byte for byte.
    std::string levelA;
    std::string levelB;
};

// md1stin (level A), md1_1 (level B), alias -> md1stin, pic.tex, last.dat.
Archive MakeArchive(const LgpTempDir& dir, const std::string& name = "flevel.lgp")
{
    Archive a;
    a.levelA = EditorLevel(kLevelA);
    a.levelB = EditorLevel(kLevelB);
    LgpBuilder b;
    // The order of these calls gives the table indices used throughout: 0 md1stin, 1 md1_1, 2
    // alias, 3 pic.tex, 4 last.dat. The alias is a second record for the data of entry 0, so it
    // shows whether a save rewrote that data or moved away from it.
    const int idA = b.Add("md1stin", a.levelA);
    b.Add("md1_1", a.levelB);
    b.AddToc("alias", idA);
    b.Add("pic.tex", "TEXTURE DATA");
    b.Add("last.dat", "tail entry");
    a.path = dir.File(name);
    b.WriteTo(a.path);
    a.bytes = ReadFileBytes(a.path);
    return a;
}

// Reads the file again on each call, so it sees what reached the disk and not what the window
// holds in memory.
std::string Entry(const std::string& path, size_t toc)
{
    return LgpEntryData(ReadFileBytes(path), toc);
}

// The row is selected first because selecting loads that item's text into the memo and would
// replace anything put there earlier. The text is given as Windows-1252 bytes and converted for
// the widget.
void EditItem(TfrmTextView& w, int row, const std::string& text)
{
    w.lstKey->setCurrentRow(row);
    w.mmoText->setPlainText(vellplatform::Cp1252ToQString(text));
}

struct SaveCase {
    const char* name;
    bool fast;
    std::string newText;  // replaces item 0 ("Hello there stranger.")
    bool inPlace;         // the archive keeps its size
};

// The rule is the one archive_save_test.cpp pins down: data of equal length, or at least eight
// bytes shorter, stays in place; seven shorter or any longer goes to the end. The old text has 21
// characters, so "Hi." is 18 shorter and leaves room for a gap record, while "Hello there
// strange." is one shorter and does not.
const SaveCase kSaveCases[] = {
    {"same length in place", false, "Jello there stranger.", true},
    {"much shorter in place with a gap record", false, "Hi.", true},
    {"one shorter is appended", false, "Hello there strange.", false},
    {"longer is appended", false, "Hello there stranger, and welcome to the town of Kalm.", false},
    {"fast updates always append", true, "Jello there stranger.", false},
};

}  // namespace

TEST(Document, OpenEditSaveIntoArchiveThenReopen)
{
    for (const SaveCase& c : kSaveCases) {
        SCOPED_TRACE(c.name);
        EditorSession session;
        const Archive a = MakeArchive(session.dir);
        TfrmTextView& w = session.Open();
        // Fast updates are switched on before the level is opened, since opening decides which of
        // the two archive objects is held: FastArchive or RawArchive, not both.
        if (c.fast)
            w.mnuLGPQuickClick();
        session.OpenLevel(a.path, 0);
        ASSERT_EQ(w.lstKey->count(), 3);
        EXPECT_EQ(w.lstKey->item(0)->text().toStdString(), "Misc text");
        EXPECT_EQ(w.lstKey->item(1)->text().toStdString(), "Speech: Barret");
        EXPECT_EQ(w.Caption(), "Zarni FF7 Editor: flevel.lgp?md1stin");
        EXPECT_EQ(w.DocumentIdentity, a.path + "?md1stin");
        EXPECT_EQ(w.EntryIndex, 0);
        EXPECT_EQ(c.fast, w.FastArchive != nullptr);
        EXPECT_EQ(!c.fast, w.RawArchive != nullptr);

        EditItem(w, 0, c.newText);
        w.mnuSavechangesClick();
        EXPECT_EQ(w.Msg(), "Done!");
        // The prompts were not reset after opening, so one message from the start is allowed for;
        // a second would be a complaint about the save.
        EXPECT_TRUE(session.prompts->Messages().size() <= 1) << "only the game folder warning";

        const std::vector<uint8_t> after = ReadFileBytes(a.path);
        EXPECT_EQ(LgpCheckInvariants(after), "");
        EXPECT_EQ(after.size() == a.bytes.size(), c.inPlace);
        std::vector<std::string> texts = kLevelA;
        texts[0] = c.newText;
        // The expected list starts from the raw strings, so the speech has to be put in as the
        // reader returns it, without the speaker and the marks.
        texts[1] = "Move it now!";
        EXPECT_EQ(EditorLevelTexts(Entry(a.path, 0)), texts);
        // Every other entry byte for byte; the alias shares the data only when
        // it was rewritten in place.
        EXPECT_EQ(Entry(a.path, 1), a.levelB);
        // Rewritten data sits at the offset both records share, so the alias reads the new level.
        // An appended save repoints record 0 alone, and the alias still reads the old one.
        EXPECT_EQ(Entry(a.path, 2), c.inPlace ? Entry(a.path, 0) : a.levelA);
        EXPECT_EQ(Entry(a.path, 3), "TEXTURE DATA");
        EXPECT_EQ(Entry(a.path, 4), "tail entry");

        // Reopen through the window: the saved text comes back.
        w.mnuCloseClick();
        // Closing must let go of the archive, so that the next open reads the file and not an
        // object left from the save.
        EXPECT_EQ(w.RawArchive, nullptr);
        session.OpenLevel(a.path, 0);
        ASSERT_EQ(w.lstKey->count(), 3);
        w.lstKey->setCurrentRow(0);
        EXPECT_EQ(w.MemoText(), c.newText);
    }
}

TEST(Document, SavingWithoutSelectingWritesTheLevelBack)
{
    EditorSession session;
    const Archive a = MakeArchive(session.dir);
    TfrmTextView& w = session.Open();
    session.OpenLevel(a.path, 1);
    w.mnuSavechangesClick();
    // The level itself is compared by its texts, while the entry beside it, which the save must
    // not touch, has to match byte for byte.
    EXPECT_EQ(EditorLevelTexts(Entry(a.path, 1)), EditorLevelTexts(a.levelB));
    EXPECT_EQ(Entry(a.path, 0), a.levelA);
}

TEST(Document, OpenFromSameArchiveKeepsTheArchive)
{
    EditorSession session;
    const Archive a = MakeArchive(session.dir);
    TfrmTextView& w = session.Open();
    session.OpenLevel(a.path, 0);
    // Kept for comparing addresses only: the same pointer afterwards shows that the command went
    // on using the open archive.
    TRawLGPFile* held = w.RawArchive.get();
    // A row is queued but no path, because this command asks only which entry to open.
    session.prompts->PushModal(EditorSession::PickRow(1));
    w.mnuOpenfromsameLGPClick();
    EXPECT_EQ(w.RawArchive.get(), held);
    EXPECT_EQ(w.EntryIndex, 1);
    EXPECT_EQ(w.Caption(), "Zarni FF7 Editor: flevel.lgp?md1_1");
    ASSERT_EQ(w.lstKey->count(), 3);
    EXPECT_EQ(w.lstKey->item(1)->text().toStdString(), "Misc speech");
    EditItem(w, 1, "Line uno\r\nLine two");
    w.mnuSavechangesClick();
    EXPECT_EQ(EditorLevelTexts(Entry(a.path, 1))[1], "Line uno\r\nLine two");
    EXPECT_EQ(Entry(a.path, 0), a.levelA);
}

TEST(Document, CancellingThePickerLeavesNoDocument)
{
    EditorSession session;
    const Archive a = MakeArchive(session.dir);
    TfrmTextView& w = session.Open();
    // Answers are used in the order they are pushed: first the path of the archive, then a cancel
    // for the entry picker. The archive is already chosen when the user backs out, and must be
    // dropped again.
    session.prompts->PushText(a.path);
    session.prompts->PushCancel();
    w.mnuLoadClick();
    EXPECT_EQ(w.lstKey->count(), 0);
    EXPECT_EQ(w.RawArchive, nullptr);
    EXPECT_EQ(w.Caption(), "Zarni FF7 Editor");
    EXPECT_TRUE(w.DocumentIdentity.empty());
}

TEST(Document, PlainFileSavesBesideItAsNEW)
{
    // Only the last extension is replaced. "md1stin.lgp.bak" therefore becomes "md1stin.lgp.NEW",
    // and the ".lgp" inside the name does not make it open as an archive.
    const struct {
        const char* file;
        const char* saved;
    } cases[] = {{"level1", "level1.NEW"}, {"level1.dat", "level1.NEW"}, {"md1stin.lgp.bak", "md1stin.lgp.NEW"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EditorSession session;
        const std::string level = EditorLevel(kLevelA);
        const std::string path = session.dir.File(c.file);
        WriteFileBytes(path, std::vector<uint8_t>(level.begin(), level.end()));
        TfrmTextView& w = session.Open();
        session.OpenLevel(path);
        // An index of -1 marks a document that is not an archive entry; saving then writes a file
        // beside the original.
        EXPECT_EQ(w.EntryIndex, -1);
        EXPECT_EQ(w.Caption(), std::string("Zarni FF7 Editor: ") + c.file);
        ASSERT_EQ(w.lstKey->count(), 3);
        EditItem(w, 2, "A new ending.");
        w.mnuSavechangesClick();
        const std::vector<uint8_t> saved = ReadFileBytes(session.dir.File(c.saved));
        const std::vector<std::string> texts = EditorLevelTexts(std::string(saved.begin(), saved.end()));
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[2], "A new ending.");
        // The file that was opened must keep its bytes, since the save goes to the ".NEW" name.
        EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>(level.begin(), level.end()));
    }
}

TEST(Document, LowerCaseLgpOpensAsArchive)
{
    EditorSession session;
    const Archive a = MakeArchive(session.dir, "lower.lgp");
    TfrmTextView& w = session.Open();
    session.OpenLevel(a.path, 1);
    EXPECT_EQ(w.EntryIndex, 1);
    EXPECT_EQ(w.lstKey->count(), 3);
}

TEST(Document, MergeIntoAnotherArchive)
{
    EditorSession session;
    const std::string level = EditorLevel(kLevelA);
    const std::string file = session.dir.File("mine.lvl");
    WriteFileBytes(file, std::vector<uint8_t>(level.begin(), level.end()));
    const Archive target = MakeArchive(session.dir, "target.lgp");
    TfrmTextView& w = session.Open();
    session.OpenLevel(file);
    EditItem(w, 0, "Merged greeting.");
    // The merge asks for the target archive first and for the record to replace second, so the
    // answers are queued in that order.
    session.prompts->PushText(target.path);
    session.prompts->PushModal(EditorSession::PickRow(1));
    w.mnuMergeClick();
    const std::vector<uint8_t> after = ReadFileBytes(target.path);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(EditorLevelTexts(LgpEntryData(after, 1))[0], "Merged greeting.");
    // The stored data carries the name of the record picked in the target, not the name of the
    // file the level came from.
    EXPECT_EQ(LgpHeaderName(after, LgpReadToc(after)[1].offset), "md1_1");
    EXPECT_EQ(LgpEntryData(after, 0), target.levelA);
    EXPECT_EQ(LgpEntryData(after, 4), "tail entry");
}

TEST(Document, MergeIntoTheHeldArchiveIsRefusedWithAMessage)
{
    EditorSession session;
    const Archive a = MakeArchive(session.dir);
    TfrmTextView& w = session.Open();
    session.OpenLevel(a.path, 0);
    // Drops messages from opening, so the count of one below is the refusal itself. It has to come
    // before PushText, so that the queued path is not dropped with them.
    session.prompts->Reset();
    session.prompts->PushText(a.path);
    // No row is queued: the refusal must come before the merge asks for a record.
    w.mnuMergeClick();
    ASSERT_EQ(session.prompts->Messages().size(), 1u);
    EXPECT_EQ(session.prompts->Messages()[0].rfind("Merge failed!", 0), 0u);
    EXPECT_EQ(ReadFileBytes(a.path), a.bytes);
}

TEST(Document, SaveAsSeparateFile)
{
    EditorSession session;
    const Archive a = MakeArchive(session.dir);
    TfrmTextView& w = session.Open();
    session.OpenLevel(a.path, 0);
    EditItem(w, 0, "Separate.");
    const std::string out = session.dir.File("out.bin");
    session.prompts->PushText(out);
    w.mnuSaveAsSeparateClick();
    const std::vector<uint8_t> saved = ReadFileBytes(out);
    EXPECT_EQ(EditorLevelTexts(std::string(saved.begin(), saved.end()))[0], "Separate.");
    // The level was opened from this archive and edited, yet saving it elsewhere must not change
    // one byte here.
    EXPECT_EQ(ReadFileBytes(a.path), a.bytes);
}

TEST(Document, FailedSaveIsShownAndLeavesTheFile)
{
    EditorSession session;
    const std::string level = EditorLevel(kLevelA);
    const std::string path = session.dir.File("level1.dat");
    WriteFileBytes(path, std::vector<uint8_t>(level.begin(), level.end()));
    // The ".NEW" name is taken by a folder: the save cannot replace it.
    ASSERT_EQ(::mkdir(session.dir.File("level1.NEW").c_str(), 0700), 0);
    TfrmTextView& w = session.Open();
    session.OpenLevel(path);
    session.prompts->Reset();
    EditItem(w, 0, "Will not be saved.");
    w.mnuSavechangesClick();
    ASSERT_EQ(session.prompts->Messages().size(), 1u);
    EXPECT_EQ(session.prompts->Messages()[0].rfind("Save failed!", 0), 0u);
    // The status line must not report success beside the error message.
    EXPECT_NE(w.Msg(), "Done!");
}

TEST(Document, LevelWithoutDialogueListsNothingAndSavesNothing)
{
    EditorSession session;
    const std::string path = session.dir.File("junk.bin");
    WriteFileBytes(path, {1, 2, 3, 4, 5, 6, 7, 8});
    TfrmTextView& w = session.Open();
    session.OpenLevel(path);
    EXPECT_EQ(w.lstKey->count(), 0);
    w.mnuSavechangesClick();
    // "junk.NEW" is where a plain "junk.bin" would be saved, so its absence shows that a level
    // without texts wrote nothing.
    EXPECT_FALSE(vellplatform::FileExists(session.dir.File("junk.NEW")));
}

TEST(Document, SwitchingEntriesAsksAboutChangedText)
{
    // Runs once for each answer to the question about changed text: yes keeps "Typed text." in
    // item 0, no leaves the original there.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        EditorSession session;
        const Archive a = MakeArchive(session.dir);
        TfrmTextView& w = session.Open();
        session.OpenLevel(a.path, 0);
        EditItem(w, 0, "Typed text.");
        if (keep)
            session.prompts->PushYes();
        else
            session.prompts->PushNo();
        // The question is asked inside this call, so its answer had to be queued before it. With
        // either answer the switch goes through and item 2 is shown.
        w.lstKey->setCurrentRow(2);
        EXPECT_EQ(w.CurrentItem, 2);
        EXPECT_EQ(w.MemoText(), "The end of it all.");
        // The flag must be down after the switch, or loading the new item's text would count as an
        // edit and bring up the question again.
        EXPECT_FALSE(w.TextChanged);
        TFF7TextItem item;
        w.Level->GetItem(0, item);
        EXPECT_EQ(item.Text, keep ? "Typed text." : "Hello there stranger.");
        EXPECT_EQ(session.prompts->Unanswered(), 0);
    }
}

// A new music choice is saved whether or not an entry was shown; without one
// no text is touched.
TEST(Document, MusicChoiceIsWrittenWithTheLevel)
{
    for (const bool entryShown : { true, false }) {
        SCOPED_TRACE(entryShown ? "entry shown" : "no entry shown");
        EditorSession session;
        const Archive a = MakeArchive(session.dir);
        TfrmTextView& w = session.Open();
        // Without music tables the list is empty: fill it as the tables would.
        for (int i = 0; i < 12; ++i)
            w.cmbMIDI->addItem(QString::number(i));
        // Opened after the list is filled, because a combo box without rows cannot hold index 7
        // and would stay at -1.
        session.OpenLevel(a.path, 0);
        EXPECT_EQ(w.cmbMIDI->currentIndex(), 7); // music byte 8 = index 7
        if (entryShown)
            w.lstKey->setCurrentRow(0);
        w.cmbMIDI->setCurrentIndex(3);
        w.mnuSavechangesClick();
        TMemoryStream s(Entry(a.path, 0));
        auto level = TFF7Level::CreateFromStream(s);
        // OrigMusic counts as the list does, so choosing index 3 reads back as 3.
        EXPECT_EQ(level->OrigMusic, 3);
        // Stops here on a different count, since the loop below asks both levels for items 0 to 2.
        ASSERT_EQ(level->ItemCount(), 3);
        TMemoryStream original(a.levelA);
        auto before = TFF7Level::CreateFromStream(original);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(level->GetItem(i).Text, before->GetItem(i).Text) << i;
        if (!entryShown) {
            // Only the music byte differs from the level as it was.
            const std::vector<uint8_t>& was = before->Decompressed->Bytes();
            // Compared after unpacking, because one changed byte can alter the compressed form in
            // several places.
            const std::vector<uint8_t>& now = level->Decompressed->Bytes();
            // Must stop on unequal sizes: the loop runs over the new bytes and indexes the old
            // ones with the same position.
            ASSERT_EQ(now.size(), was.size());
            size_t differ = 0;
            for (size_t i = 0; i < now.size(); ++i)
                differ += now[i] != was[i];
            EXPECT_EQ(differ, 1u);
        }
    }
}
