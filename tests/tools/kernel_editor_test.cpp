// The kernel text editor as the Tools menu opens it: the tree from the shipped
// tables, captions, editing, saving in each group's mode with the one-time
// backup, restoring, and refusing files and saves that would lose data.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <filesystem>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ff7kernel.h"
#include "tests/fixtures/EditorSession.h"
#include "tests/fixtures/KernelBuilder.h"
#include "tests/fixtures/LzsWriter.h"
#include "tools/zarni_default.h"
#include "tools/zarniinternal.h"

using namespace lgpfixture;
namespace fs = std::filesystem;

namespace {

// Counts the requests for "KernelTree", which tells a tree kept from an earlier call from one
// loaded again. The count lasts for the whole process, so a test that reads it has to zero it
// first.
int treeLookups = 0;

// Plays the host's stream lookup by reading the named file from the tools data folder into memory.
// It gives null when there is no such file. The stream comes from a bare new and nothing here
// keeps or frees it, so it belongs to whoever asked.
TStream* ShippedStream(const char* name)
{
    if (std::string(name) == "KernelTree")
        ++treeLookups;
    const std::string path = std::string(VELL_TOOLS_DATA_DIR) + "/" + name;
    if (!fs::exists(path))
        return nullptr;
    auto* s = new TMemoryStream();
    s->LoadFromFile(path);
    return s;
}

// The release() hands the stream over as a raw pointer. Without it the smart pointer would destroy
// the stream on return and the editor would get a dangling one. Compress works the same way.
TMemoryStream* Decompress(TMemoryStream* source)
{
    return LZSDecompressFast(*source).release();
}

TMemoryStream* Compress(TStream* source)
{
    return LZSCompress(*source).release();
}

// Decompresses a stored kernel file so that its sections can be parsed and compared one by one,
// which the compressed bytes do not allow.
std::string Plain(const std::string& path)
{
    const std::vector<uint8_t> stored = ReadFileBytes(path);
    TMemoryStream s(stored);
    return LZSDecompressFast(s)->ToString();
}

class KernelEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.Open();
        fs::create_directories(session.dir.File("data/kernel"));
        kernel = session.dir.File("data/kernel/kernel2.bin");
        Write(builder.Stored());
        const std::string folder = session.dir.Path();
        // The folder is a length-prefixed string: byte 0 holds the length and the text starts at
        // byte 1, so a path of 12 characters fills bytes 1 to 12. The length has to fit in one
        // byte, which limits the path to 255 characters.
        record.GameFolder[0] = static_cast<unsigned char>(folder.size());
        std::copy(folder.begin(), folder.end(), record.GameFolder + 1);
        record.FindStream = ShippedStream;
        record.Decompress = Decompress;
        record.Compress = Compress;
        // Forgets earlier prompts, because the tests count messages exactly.
        session.prompts->Reset();
    }

    void Write(const std::string& bytes) { WriteFileBytes(kernel, std::vector<uint8_t>(bytes.begin(), bytes.end())); }
    // The file as it lies on disk, still compressed, for checks that a refused save or a restore
    // left exactly the right bytes.
    std::string Stored() const
    {
        const std::vector<uint8_t> b = ReadFileBytes(kernel);
        return std::string(b.begin(), b.end());
    }

    // Opens the editor; the action plays the user's part while it is shown.
    int32_t Run(std::function<void(TfrmInternal&)> action)
    {
        // The handler has to be queued before the editor starts, since the window is answered from
        // the queue. It returns Rejected, so what reaches the disk comes from the save and restore
        // clicks inside the action and not from closing the window.
        session.prompts->PushModal([action](QDialog& d) {
            action(static_cast<TfrmInternal&>(d));
            return int(QDialog::Rejected);
        });
        return RunInternalEditor(&record);
    }

    static void Select(TfrmInternal& f, int group, int item)
    {
        // Changing the current item is what loads the text boxes. Both indexes count from 0 and
        // the group has to exist, because topLevelItem gives null for one that does not.
        f.Tree->setCurrentItem(f.Tree->topLevelItem(group)->child(item));
    }
    static QString Caption(TfrmInternal& f, int group, int item)
    {
        return f.Tree->topLevelItem(group)->child(item)->text(0);
    }

    EditorSession session;
    KernelBuilder builder;
    std::string kernel;
    TPluginData record{};
};

}  // namespace

TEST_F(KernelEditor, TreeTablesAndCaptions)
{
    // Zeroed once for both runs below, so the single lookup expected at the end has to be the
    // first run's.
    treeLookups = 0;
    Run([](TfrmInternal& f) {
        ASSERT_EQ(f.Tree->topLevelItemCount(), 18);
        EXPECT_EQ(f.Tree->topLevelItem(16)->text(0), "Misc Data");
        EXPECT_EQ(f.Tree->topLevelItem(1)->childCount(), 256);
        EXPECT_EQ(f.Sources[16], ksmRebuildChanged);
        // Group 0 is linked to group 8, and -1 stands for no link. The captions follow the link:
        // item 1 of group 0 is shown as "Name 8.1", and item 1 of group 8 as "Name 0.1".
        EXPECT_EQ(f.Links[0], 8);
        EXPECT_EQ(f.Links[17], -1);
        // No caption in the tree: the linked name, else the index, else none.
        EXPECT_EQ(Caption(f, 0, 1), "Name 8.1");
        EXPECT_EQ(Caption(f, 8, 1), "Name 0.1");
        EXPECT_EQ(Caption(f, 16, 2), "2");
        EXPECT_EQ(Caption(f, 0, 5), "");
        // The edit box shows the item's own text, while the help box shows the linked group's
        // text, the same one the tree uses as caption.
        Select(f, 0, 1);
        EXPECT_EQ(f.edtText->toPlainText(), "Name 0.1");
        EXPECT_EQ(f.edtHelp->toPlainText(), "Name 8.1");
        EXPECT_TRUE(f.edtText->isEnabled());
        // An item without a caption here is also one that cannot be edited: the box is disabled
        // and the help box gives the reason.
        Select(f, 0, 5);
        EXPECT_FALSE(f.edtText->isEnabled());
        EXPECT_EQ(f.edtHelp->toPlainText(), kKernelCantEdit);
        Select(f, 16, 1);
        EXPECT_EQ(f.edtText->toPlainText(), "[Code:Red]Red\ntwo");
    });
    // A second call keeps the tree and tables of the first.
    EXPECT_EQ(Run([](TfrmInternal& f) { EXPECT_EQ(f.Tree->topLevelItemCount(), 18); }), prSuccess);
    EXPECT_EQ(treeLookups, 1);
}

TEST_F(KernelEditor, ViewingEverythingAndSavingChangesNoByte)
{
    const std::string before = Stored();
    Run([](TfrmInternal& f) {
        // An edit survives a move to another item, so this walk shows that a text merely viewed is
        // not taken for an edit, even where the box shows it differently from its stored form.
        for (int g : {0, 2, 9, 16, 17})
            for (int i = 0; i < 3; ++i)
                Select(f, g, i);
        f.btnSaveClick();
        EXPECT_EQ(f.lblStatus->text(), "Done!");
    });
    EXPECT_EQ(Stored(), before);
    // A save without any edit still makes the backup.
    EXPECT_EQ(ReadFileBytes(session.dir.File("data/kernel/KERNEL2.BAK")), ReadFileBytes(kernel));
}

TEST_F(KernelEditor, EditsSaveInTheirGroupsModeAndTheFirstBackupStays)
{
    const std::string original = Stored();
    Run([](TfrmInternal& f) {
        Select(f, 1, 1);
        // Not saved before the selection moves on, so the move itself has to keep the edit for the
        // save that follows.
        f.edtText->setPlainText("Renamed");
        Select(f, 2, 0);  // the quoted text
        f.edtText->setPlainText("Quote");
        f.btnSaveClick();
        EXPECT_EQ(f.lblStatus->text(), "Done!");
        Select(f, 16, 1);
        f.edtText->setPlainText("Line one\nline two");
        // By this second save the file already holds "Renamed". A backup made anew here would lose
        // the original, which the comparison below would catch.
        f.btnSaveClick();
    });
    EXPECT_EQ(ReadFileBytes(session.dir.File("data/kernel/KERNEL2.BAK")),
              std::vector<uint8_t>(original.begin(), original.end()));
    const TKernelData saved = ParseKernelData(Plain(kernel));
    const TKernelData was = ParseKernelData(builder.Plain());
    ASSERT_EQ(saved.Sections.size(), 18u);
    EXPECT_EQ(saved.Sections[1].Items[1].Text, "Renamed");
    // After the last text of this rebuilt section a single 0xFF is left and nothing else.
    EXPECT_EQ(saved.Sections[1].Bytes.substr(saved.Sections[1].TextsEnd), "\xFF");  // mode 1
    // The quote prefix is held apart from the text, so typing a new text must not drop it.
    EXPECT_EQ(saved.Sections[2].Items[0].Prefix, kKernelQuotePrefix);
    // The box works with "\n" and the file with "\r\n", so a typed line break gains a byte when it
    // is stored.
    EXPECT_EQ(saved.Sections[16].Items[1].Text, "Line one\r\nline two");
    // The sections nobody edited must come through the save byte for byte. They are compared
    // decompressed, because the edits change the compressed file as a whole.
    for (size_t s = 0; s < 18; ++s) {
        if (s != 1 && s != 2 && s != 16) {
            EXPECT_EQ(saved.Sections[s].Bytes, was.Sections[s].Bytes) << s;
        }
    }
}

TEST_F(KernelEditor, RestoreBringsBackTheBackupAndWithoutOneChangesNothing)
{
    const std::string original = Stored();
    Run([&](TfrmInternal& f) {
        f.btnRestoreClick();  // no backup yet
        EXPECT_EQ(Stored(), original);
        Select(f, 3, 0);
        f.edtText->setPlainText("Changed");
        f.btnSaveClick();
        // Proves that the save did change the file; otherwise the match after the restore would
        // mean nothing.
        EXPECT_NE(Stored(), original);
        f.btnRestoreClick();
        EXPECT_EQ(Stored(), original);
        // Nothing is current after a restore; typing changes nothing.
        EXPECT_EQ(f.EditGroup, -1);
        f.edtText->setPlainText("Typed");
        // Selecting the item again reads the restored text, so neither "Changed" nor "Typed" may
        // show up.
        Select(f, 3, 0);
        EXPECT_EQ(f.edtText->toPlainText(), "Name 3.0");
    });
}

TEST_F(KernelEditor, ASaveWithoutAPossibleBackupIsRefused)
{
    // The folder takes the backup's name, so no backup can be written and the save has to stop
    // before it touches the kernel file.
    fs::create_directory(session.dir.File("data/kernel/KERNEL2.BAK"));  // a folder, not a backup
    const std::string before = Stored();
    Run([](TfrmInternal& f) {
        Select(f, 1, 1);
        f.edtText->setPlainText("Renamed");
        f.btnSaveClick();
        EXPECT_NE(f.lblStatus->text(), "Done!");
    });
    EXPECT_EQ(Stored(), before);
    const std::vector<std::string> messages = session.prompts->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("was not saved"), std::string::npos);
    EXPECT_NE(messages[0].find("backup"), std::string::npos);
}

TEST_F(KernelEditor, ASaveThatWouldWrapAnOffsetIsRefused)
{
    const std::string before = Stored();
    Run([](TfrmInternal& f) {
        Select(f, 4, 0);
        // Offsets end at 65535. A text starting 70000 bytes in would wrap to 70000 - 65536 = 4464
        // and point into the middle of another text.
        f.edtText->setPlainText(QString(70000, QLatin1Char('x')));
        f.btnSaveClick();
    });
    EXPECT_EQ(Stored(), before);
    ASSERT_EQ(session.prompts->Messages().size(), 1u);
    EXPECT_NE(session.prompts->Messages()[0].find("65535"), std::string::npos);
}

TEST_F(KernelEditor, AFileThatDoesNotFitIsRefusedWithTheReason)
{
    struct Case {
        const char* name;
        std::string stored;
        const char* reason;
    };
    KernelBuilder cut;
    // Takes the end byte from the last text of the section with index 3. The message counts
    // sections from 1 and so calls it section 4.
    cut.sections[3].texts[2] = FieldBuilder::Game("no end");
    const std::string plain = cut.Plain();
    // Packed as valid LZS, so that this case passes the format check and fails on its contents
    // instead.
    const std::vector<uint8_t> lzs = LzsLiteral(std::vector<uint8_t>(plain.begin(), plain.end()));
    const Case cases[] = {
        {"not LZS", "plain bytes, no header", "not LZS"},
        {"last text without end byte", std::string(lzs.begin(), lzs.end()), "section 4: the last text has no end byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.stored);
        // Clears the previous case's message, so that the count of one below belongs to this case.
        session.prompts->Reset();
        // No window handler is queued: the file has to be refused before the editor is shown, with
        // both a message and an exception.
        EXPECT_THROW(RunInternalEditor(&record), EFF7Error);
        ASSERT_EQ(session.prompts->Messages().size(), 1u);
        EXPECT_NE(session.prompts->Messages()[0].find(c.reason), std::string::npos) << session.prompts->Messages()[0];
        EXPECT_EQ(Stored(), c.stored);
    }
    // A missing file raises the stream's own open error and not the one for bad contents.
    fs::remove(kernel);
    EXPECT_THROW(RunInternalEditor(&record), EFOpenError);
}
