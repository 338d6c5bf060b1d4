// The Tools menu and the plug-in call: the record a tool receives, each result
// flag, a tool that throws, and tools that change the held archive (a pack,
// renamed entries) before the next save.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>

#include "base/DebugLog.h"
#include "base/Vellstream.h"
#include "gamedata/PluginTypes.h"
#include "gamedata/ZarniUtil.h"
#include "platform/Cp1252.h"
#include "platform/Module.h"
#include "tests/fixtures/EditorSession.h"

using namespace lgpfixture;

namespace {

// Holds the loaded test library and its tool list, where each caption carries the tool's entry
// pointer as its object.
struct Plugins {
    vellplatform::ModuleHandle module = nullptr;
    TStringList tools;

    Plugins()
    {
        module = vellplatform::LoadModule(EDITOR_TESTPLUGIN);
        // A failed load leaves module null and the list empty, which the first test reports by
        // itself.
        if (!module)
            return;
        auto get = reinterpret_cast<void (*)(TStringList*)>(vellplatform::ModuleExport(module, "Zarni_GetPlugins"));
        if (get)
            get(&tools);
    }
    // An unknown caption gives null, so a misspelt name ends up as a null entry in CallPlugin.
    void* Entry(const std::string& caption) const
    {
        const int i = tools.IndexOf(caption);
        return i < 0 ? nullptr : tools.Objects(i);
    }
    // Reads back what the library remembers of its latest call. The text is copied into a
    // std::string, so a later call cannot change it; a missing export gives an empty string.
    std::string Last(const char* what) const
    {
        auto f = reinterpret_cast<const char* (*)()>(vellplatform::ModuleExport(module, what));
        return f ? f() : "";
    }
};

Plugins& TestPlugins()
{
    // Loaded on first use and shared by all the tests, so the entry pointers stay valid between
    // them. What the library remembers also carries over from test to test.
    static Plugins plugins;
    return plugins;
}

// Three texts, hence the three list rows expected below. A hex escape swallows each hex digit that
// follows it, so the text after one must not begin with 0-9 or A-F.
const std::vector<std::string> kLevel = {"Hello there stranger.", "Barret\xE7\xB2Move it now!\xB3",
                                         "The end of it all."};

// first.dat, an orphan (so a pack moves what follows), md1stin (TOC index
// 1), md1_1, last.dat.
std::string MakeArchive(const LgpTempDir& dir, std::string& level)
{
    // Hands the level bytes back through the parameter and the path as the result. The orphan has
    // data but no TOC entry, so it takes no index: first.dat is 0, md1_1 is 2 and last.dat is 3.
    level = EditorLevel(kLevel);
    LgpBuilder b;
    b.Add("first.dat", "first entry");
    b.AddData("orphan.dat", std::string(300, 'O'));
    b.Add("md1stin", level);
    b.Add("md1_1", "second entry");
    b.Add("last.dat", "tail entry");
    const std::string path = dir.File("flevel.lgp");
    b.WriteTo(path);
    return path;
}

// Searches the whole log for part of a line. The log is not cleared here, so a match may also come
// from an earlier call in the same run.
bool LogHas(const std::string& text)
{
    TStringList lines;
    DebugLogGet(lines);
    for (int i = 0; i < lines.Count(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return true;
    return false;
}

struct FlagCase {
    const char* tool;
    bool failedMessage;
    bool documentKept;
};

// A result of 0 counts as failure. Results 3 and 7 both contain the bit 2 and close the document,
// while 1 keeps it.
const FlagCase kFlagCases[] = {
    {"Test Return 0", true, true},
    {"Test Return 1", false, true},
    {"Test Return 3", false, false},
    {"Test Return 7", false, false},
    {"Test Services", false, true},
};

}  // namespace

TEST(Plugins, TheLibraryOffersItsTools)
{
    ASSERT_NE(TestPlugins().module, nullptr);
    // The five tools of the flag table plus Test Throw, Test Pack and Test Swap Names.
    EXPECT_EQ(TestPlugins().tools.Count(), 8);
}

TEST(Plugins, ResultFlags)
{
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.tool);
        // A fresh session and archive for each case, because some results close the document.
        EditorSession session;
        std::string level;
        const std::string path = MakeArchive(session.dir, level);
        TfrmTextView& w = session.Open();
        session.OpenLevel(path, 1);
        ASSERT_EQ(w.lstKey->count(), 3);
        // Drops messages from opening the level, so messages[0] can only come from the plug-in
        // call.
        session.prompts->Reset();
        const int32_t result = w.CallPlugin(TestPlugins().Entry(c.tool));
        // A negative result is kept for a tool that threw, so even the failing tool's 0 has to
        // pass here.
        EXPECT_GE(result, 0);
        const std::vector<std::string> messages = session.prompts->Messages();
        EXPECT_EQ(!messages.empty() && messages[0] == "Plugin failed!", c.failedMessage);
        EXPECT_EQ(w.lstKey->count() == 3, c.documentKept);
        EXPECT_EQ(w.DocumentIdentity.empty(), !c.documentKept);
        // The archive stays held in every case, open again after the call.
        ASSERT_NE(w.RawArchive, nullptr);
        EXPECT_NE(w.RawArchive->Stream(), nullptr);
        // The archive is released for the tool and taken back afterwards; a count other than 0
        // would mean that the two did not balance.
        EXPECT_EQ(w.RawArchive->ReleaseCount(), 0);
        if (!c.documentKept) {
            // With the document closed, the held archive must still be good enough to open a level
            // from. The row is queued first because the click asks for it.
            session.prompts->PushModal(EditorSession::PickRow(1));
            w.mnuOpenfromsameLGPClick();
            EXPECT_EQ(w.lstKey->count(), 3);
        }
    }
    // Checked after the loop, once the last case has run Test Services.
    EXPECT_TRUE(LogHas("testplugin: services called"));
}

TEST(Plugins, TheRecordCarriesWindowFolderAndDocument)
{
    EditorSession session;
    std::string level;
    const std::string path = MakeArchive(session.dir, level);
    TfrmTextView& w = session.Open();
    session.OpenLevel(path, 2);
    w.GameFolder = "/games/ff7/";
    w.CallPlugin(TestPlugins().Entry("Test Return 1"));
    EXPECT_EQ(TestPlugins().Last("TestPluginLastGameFolder"), "/games/ff7/");
    // A document inside an archive is named by the archive path, a question mark and the entry
    // name.
    EXPECT_EQ(TestPlugins().Last("TestPluginLastDocument"), path + "?md1_1");
    auto window = reinterpret_cast<void* (*)()>(vellplatform::ModuleExport(TestPlugins().module, "TestPluginLastWindow"));
    // The tool receives the window as a plain void pointer, so it is compared with the address of
    // the whole window object.
    EXPECT_EQ(window(), static_cast<void*>(&w));

    // A folder longer than 255 characters reaches the tool cut to 255.
    w.GameFolder = "/" + std::string(300, 'g') + "/";
    w.CallPlugin(TestPlugins().Entry("Test Return 1"));
    EXPECT_EQ(TestPlugins().Last("TestPluginLastGameFolder"), w.GameFolder.substr(0, 255));
}

TEST(Plugins, AThrowingToolIsLoggedAndTheArchiveTakenBack)
{
    EditorSession session;
    std::string level;
    const std::string path = MakeArchive(session.dir, level);
    TfrmTextView& w = session.Open();
    session.OpenLevel(path, 1);
    session.prompts->Reset();
    // The exception stops at the call and becomes -1. It is logged without a message box, unlike a
    // tool that returns 0.
    EXPECT_EQ(w.CallPlugin(TestPlugins().Entry("Test Throw")), -1);
    EXPECT_TRUE(session.prompts->Messages().empty());
    EXPECT_TRUE(LogHas("EXCEPTION: Exception plugin exploded"));
    ASSERT_NE(w.RawArchive, nullptr);
    EXPECT_NE(w.RawArchive->Stream(), nullptr);
    EXPECT_EQ(w.lstKey->count(), 3);
}

// A tool packs the held archive (every data offset moves), then the user saves.
TEST(Plugins, SaveAfterAToolPackedTheArchive)
{
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        EditorSession session;
        std::string level;
        const std::string path = MakeArchive(session.dir, level);
        TfrmTextView& w = session.Open();
        // The mode is switched before the level is opened, since it decides how the archive is
        // held from then on.
        if (fast)
            w.mnuLGPQuickClick();
        session.OpenLevel(path, 1);
        // The size before the pack proves that the tool really changed the file; otherwise the
        // save below would test nothing new.
        const size_t before = ReadFileBytes(path).size();
        w.CallPlugin(TestPlugins().Entry("Test Pack"));
        EXPECT_LT(ReadFileBytes(path).size(), before);  // the orphan is gone
        EXPECT_EQ(w.lstKey->count(), 3);
        // The edit is made after the pack, so saving has to find the entry at its present place.
        // An offset remembered from opening could write over a neighbour.
        w.lstKey->setCurrentRow(2);
        w.mmoText->setPlainText(QStringLiteral("Saved after the pack."));
        w.mnuSavechangesClick();
        EXPECT_EQ(w.Msg(), "Done!");
        const std::vector<uint8_t> after = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(after), "");
        const std::vector<std::string> texts = EditorLevelTexts(LgpEntryData(after, 1));
        // Stops before texts[2] is read if the saved level lost a text.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[2], "Saved after the pack.");
        // The neighbours are compared in full, as damage from a misplaced write would show there
        // first.
        EXPECT_EQ(LgpEntryData(after, 0), "first entry");
        EXPECT_EQ(LgpEntryData(after, 2), "second entry");
        EXPECT_EQ(LgpEntryData(after, 3), "tail entry");
    }
}

// A tool renames entries so that the held index names another entry: the
// document is closed with a message and nothing is written.
TEST(Plugins, AToolThatMovesTheEntryClosesTheDocument)
{
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        EditorSession session;
        std::string level;
        const std::string path = MakeArchive(session.dir, level);
        TfrmTextView& w = session.Open();
        if (fast)
            w.mnuLGPQuickClick();
        session.OpenLevel(path, 1);
        session.prompts->Reset();
        w.CallPlugin(TestPlugins().Entry("Test Swap Names"));
        EXPECT_EQ(w.lstKey->count(), 0);
        EXPECT_TRUE(w.DocumentIdentity.empty());
        // Here the archive is let go in both modes, whereas a tool that merely asks for the
        // document to be closed leaves it held.
        EXPECT_EQ(w.RawArchive, nullptr);
        EXPECT_EQ(w.FastArchive, nullptr);
        ASSERT_EQ(session.prompts->Messages().size(), 1u);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        // With no document open, saving must leave every byte as the tool left it.
        w.mnuSavechangesClick();
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }
}

TEST(Plugins, ToolsMenuInReverseListOrderAboveTheIndexer)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    // The menu is built from this global list, so the library is added before BuildToolsMenu runs.
    LibraryList().AddObject(EDITOR_TESTPLUGIN, TestPlugins().module);
    w.BuildToolsMenu();
    const QList<QAction*> items = w.mnuTools->actions();
    const int separator = static_cast<int>(items.indexOf(w.mnuToolsSeparator));
    // Also guards the indexing below: a missing separator gives -1, and fewer than eight entries
    // above it would mean that tools are absent.
    ASSERT_GE(separator, 8);
    EXPECT_EQ(items[separator + 1], w.mnuIndexer);
    // The first tool in the list sits next to the separator and later ones go above it, which puts
    // Test Services at the top.
    EXPECT_EQ(items[separator - 1]->text().toStdString(), "Test Return 0");
    EXPECT_EQ(items[0]->text().toStdString(), "Test Services");
    // A menu click calls the tool.
    QAction* fail = items[separator - 1];
    session.prompts->Reset();
    // No level is open in this session, so this also covers a call without a document.
    fail->trigger();
    ASSERT_EQ(session.prompts->Messages().size(), 1u);
    EXPECT_EQ(session.prompts->Messages()[0], "Plugin failed!");
}
