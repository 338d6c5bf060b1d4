// The main window around the document: start-up settings and their round
// trip, the game folder, the window kept on the screen, find and find next,
// renaming a speaker, the text factor, toolbars and tool windows, the
// background window, the status progress panel, the forms' registration.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "base/DebugLog.h"
#include "console/ConVisual.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/TextViewParts.h"
#include "editor/ZarniPreview.h"
#include "editor/ZarniSettings.h"
#include "editor/zarniindex.h"
#include "gamedata/ZarniUtil.h"
#include "platform/Cp1252.h"
#include "platform/IniFile.h"
#include "tests/fixtures/EditorSession.h"

using namespace lgpfixture;

namespace {

constexpr const char* kWarning =
    "Warning! Zarni doesn't know where FF7 is installed. Please select the correct folder from the 'Options' menu.";

// Puts a settings file where the session's program looks for it. Call it before the forms are
// created, because they take their settings at that time.
void WriteSettings(EditorSession& s, const std::string& text)
{
    std::filesystem::create_directories(s.dir.File("config/vellamor"));
    WriteFileBytes(s.dir.File("config/vellamor/VELLAMOR.INI"), std::vector<uint8_t>(text.begin(), text.end()));
}

// Opens the settings file afresh, so a test sees what the program left on disk. Close the session
// or the main window first, since that is when the settings are written.
vellplatform::IniFile Ini(EditorSession& s)
{
    return vellplatform::IniFile(s.dir.File("config/vellamor/VELLAMOR.INI"));
}

// Looks for the text as a part of a log line, so callers can leave out whatever else the line
// holds.
bool LogHas(const std::string& text)
{
    TStringList lines;
    DebugLogGet(lines);
    for (int i = 0; i < lines.Count(); ++i)
        if (lines[i].find(text) != std::string::npos)
            return true;
    return false;
}

// Writes the strings as a level file of its own and opens it in the editor. The name "level.dat"
// matters to the preview test below, whose index line is keyed "level".
std::string OpenLevel(EditorSession& s, const std::vector<std::string>& strings)
{
    const std::string level = EditorLevel(strings);
    const std::string path = s.dir.File("level.dat");
    WriteFileBytes(path, std::vector<uint8_t>(level.begin(), level.end()));
    s.OpenLevel(path);
    return path;
}

}  // namespace

TEST(Window, FirstStartDefaults)
{
    EditorSession session;
    CreateZarniForms();
    TfrmTextView& w = *frmTextView;
    // Stops the test here if there was no message, because the next line reads the first one.
    ASSERT_FALSE(session.prompts->Messages().empty());
    EXPECT_EQ(session.prompts->Messages()[0], kWarning);
    EXPECT_EQ(w.Caption(), "Zarni FF7 Editor");
    EXPECT_EQ(w.width(), 487);
    EXPECT_EQ(w.height(), 416);
    // The design's place (1495, 201) lies off a small screen: the window is
    // kept on it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(QRect(w.pos(), w.size()))) << w.x() << "," << w.y();
    EXPECT_TRUE(w.mnuText->isChecked());
    EXPECT_FALSE(w.mnuFlatbuttons->isChecked());
    EXPECT_TRUE(w.mnuFiletoolbar->isChecked());
    EXPECT_TRUE(w.mnuMiditoolbar->isChecked());
    EXPECT_FALSE(w.mnuBackgroundtoolbar->isChecked());
    EXPECT_FALSE(w.mnuLengthtoolbar->isChecked());
    // With captions on, the button is 84 wide; the stored settings test below has them off and
    // expects 32.
    EXPECT_EQ(w.btnOpen->width(), 84);
    EXPECT_EQ(w.ViewOption, 5);
    EXPECT_TRUE(w.mnuStretchmaintainratio->isChecked());
    // Closing the session writes the settings, so it has to come before the file is read.
    session.Close();
    const vellplatform::IniFile ini = Ini(session);
    // The default "::" has gone through the folder rule that adds a separator, and it is this form
    // that is saved. The next start therefore reads "::/" and not "::".
    EXPECT_EQ(ini.ReadString("Zarni", "FF7Path", ""), "::/");
    EXPECT_EQ(ini.ReadString("Zarni", "Compression", ""), "2");
    EXPECT_EQ(ini.ReadString("Zarni", "ConstantRecalc", ""), "1");
    // Toolbars and tool windows keep their places in sections of their own, named after the
    // component, apart from the main section.
    EXPECT_TRUE(ini.SectionExists("tbZarniFiles"));
    EXPECT_TRUE(ini.SectionExists("winZarniBack"));
    EXPECT_EQ(ini.ReadString("winZarniBack", "Visible", ""), "0");
    EXPECT_TRUE(screen.contains(QPoint(ini.ReadInteger("Zarni", "Left", -1), ini.ReadInteger("Zarni", "Top", -1))));
}

TEST(Window, StoredSettingsAreAppliedAndWrittenBack)
{
    EditorSession session;
    // Most of the values differ from the defaults, so a start that ignored the file would write
    // back something else. Section "Other" belongs to nobody here and has to survive the rewrite.
    WriteSettings(session,
                  "[Zarni]\r\nCompression=4\r\nViewBackground=1\r\nMIDIDesc=4\r\nQuickLGP=1\r\nFlatBtn=1\r\n"
                  "TextBtn=0\r\nConstantRecalc=0\r\nDodgyComp=1\r\nLeft=10\r\nTop=20\r\nWidth=500\r\nHeight=400\r\n"
                  "BackSeek=9\r\n[Other]\r\nKept=yes\r\n");
    CreateZarniForms();
    session.Close();
    const vellplatform::IniFile ini = Ini(session);
    EXPECT_EQ(ini.ReadString("Zarni", "Compression", ""), "4");
    EXPECT_EQ(ini.ReadString("Zarni", "ConstantRecalc", ""), "0");
    // The 4 comes back as 1: the window keeps the choice that the number led to, titles instead of
    // file names, and saves that choice, not the number it read.
    EXPECT_EQ(ini.ReadString("Zarni", "MIDIDesc", ""), "1");
    EXPECT_EQ(ini.ReadString("Zarni", "QuickLGP", ""), "1");
    EXPECT_EQ(ini.ReadString("Zarni", "FlatBtn", ""), "1");
    EXPECT_EQ(ini.ReadString("Zarni", "TextBtn", ""), "0");
    EXPECT_EQ(ini.ReadString("Zarni", "ViewBackground", ""), "1");
    EXPECT_EQ(ini.ReadString("Zarni", "BackSeek", ""), "9");  // never written, kept
    EXPECT_EQ(ini.ReadString("Other", "Kept", ""), "yes");
}

TEST(Window, StoredSettingsShowInTheWindow)
{
    EditorSession session;
    WriteSettings(session, "[Zarni]\r\nCompression=4\r\nViewBackground=1\r\nMIDIDesc=4\r\nQuickLGP=1\r\n"
                           "FlatBtn=1\r\nTextBtn=0\r\nLeft=10\r\nTop=20\r\nWidth=500\r\nHeight=400\r\n");
    CreateZarniForms();
    TfrmTextView& w = *frmTextView;
    EXPECT_TRUE(w.mnuTemmerin->isChecked());
    // The compression method is a global that the level code shares, so the stored 4 has to reach
    // it as well as check the menu item.
    EXPECT_EQ(LZSMethod, &LZSMethodTree);
    EXPECT_EQ(w.ViewOption, 1);
    EXPECT_TRUE(w.mnuStretch12->isChecked());
    // The submenu has a mark of its own, which is on while one of the fixed scales inside it is
    // chosen.
    EXPECT_TRUE(w.Resizewindowby1->menuAction()->isChecked());
    EXPECT_EQ(w.btnMIDIDesc->text().toStdString(), "Titles");
    EXPECT_TRUE(w.FastLGP);
    EXPECT_TRUE(w.mnuLGPQuick->isChecked());
    EXPECT_TRUE(w.mnuFlatbuttons->isChecked());
    EXPECT_TRUE(w.btnOpen->autoRaise());
    EXPECT_FALSE(w.mnuText->isChecked());
    EXPECT_EQ(w.btnOpen->width(), 32);
    EXPECT_EQ(w.btnMIDIDesc->toolButtonStyle(), Qt::ToolButtonTextOnly);  // no picture: keeps its caption
    // geometry() leaves the window frame out, where pos() includes it. The stored numbers are the
    // inner bounds, so this is the one to compare.
    EXPECT_EQ(w.geometry(), QRect(10, 20, 500, 400));
}

TEST(Window, BoundsReadAtStartAreWrittenBackUnchanged)
{
    // The offscreen platform gives windows a frame, as a window manager
    // does: the numbers are the window's inner bounds both ways, so start
    // and exit without a move leave them as they were, however often.
    const struct {
        int left, top, width, height;
    } cases[] = {{10, 20, 500, 400}, {300, 200, 487, 416}, {2, 2, 640, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        EditorSession session;
        const std::string bounds = "Left=" + std::to_string(c.left) + "\r\nTop=" + std::to_string(c.top) +
                                   "\r\nWidth=" + std::to_string(c.width) + "\r\nHeight=" + std::to_string(c.height);
        WriteSettings(session, "[Zarni]\r\n" + bounds + "\r\n");
        // Each start reads what the one before it wrote. If the frame were added or taken off on
        // one side only, the window would wander a little further each time, and the repeats make
        // that visible.
        for (int start = 0; start < 3; ++start) {
            TfrmTextView& w = session.Open();
            w.show();
            // Lets the platform finish showing the window, so the bounds are read after any move
            // or resize that comes with the frame.
            QCoreApplication::processEvents();
            EXPECT_EQ(w.geometry(), QRect(c.left, c.top, c.width, c.height));
            w.close();
            session.Close();
            const vellplatform::IniFile ini = Ini(session);
            EXPECT_EQ(ini.ReadInteger("Zarni", "Left", -1), c.left);
            EXPECT_EQ(ini.ReadInteger("Zarni", "Top", -1), c.top);
            EXPECT_EQ(ini.ReadInteger("Zarni", "Width", -1), c.width);
            EXPECT_EQ(ini.ReadInteger("Zarni", "Height", -1), c.height);
        }
    }
}

TEST(Window, PreviewerShownAfterASelectionTakesTheIndexSize)
{
    // The previewer was never shown when the first entry is selected: it
    // opens at the size the index holds for that entry, not at its own.
    for (bool selectTwice : {false, true}) {
        SCOPED_TRACE(selectTwice);
        EditorSession session;
        TfrmTextView& w = session.Open();
        w.show();
        QCoreApplication::processEvents();
        ASSERT_FALSE(w.winZarniPreview->isVisible());
        TStringList index;
        // One line holds the sizes for one level, in the order of its entries, each ended by a
        // comma: entry 0 is 300x100 and entry 1 is 200x50. The third entry has no size.
        index.Add("level=300x100,200x50,");
        // The index is in place before the level is opened and an entry is selected, so the sizes
        // can be looked up from the first selection on.
        w.Preview->SetPreviewIndex(index);
        OpenLevel(session, {"Hello there stranger.", "Second text here.", "Third text here."});
        ASSERT_EQ(w.lstKey->count(), 3);
        w.lstKey->setCurrentRow(0);
        if (selectTwice) {
            w.lstKey->setCurrentRow(1);
            w.lstKey->setCurrentRow(0);
        }
        w.mnuPreviewtoolbar->trigger();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.winZarniPreview->isVisible());
        // The index gives the size of the text box, not of the window around it. The expected
        // value goes through the same conversion as the program, so the margins are not repeated
        // here.
        EXPECT_EQ(w.winZarniPreview->size(), PreviewWindowSizeForBox(QSize(300, 100)));
        EXPECT_EQ(w.winZarniPreview->windowTitle().toStdString(), "Previewer *");
        // Later selections size it as before.
        w.lstKey->setCurrentRow(1);
        // With the previewer now visible, selecting an entry is enough to resize it, and no menu
        // click is needed.
        EXPECT_EQ(w.winZarniPreview->size(), PreviewWindowSizeForBox(QSize(200, 50)));
    }
}

TEST(Window, OddStoredValues)
{
    EditorSession session;
    // Each value is wrong in its own way: numbers that stand for no choice, a negative, a place
    // far off the screen on both axes, a width below zero and a height that is not a number. The
    // start has to get through all of them.
    WriteSettings(session, "[Zarni]\r\nCompression=7\r\nViewBackground=9\r\nMIDIDesc=-3\r\nLeft=-5000\r\n"
                           "Top=99999\r\nWidth=-1\r\nHeight=abc\r\n");
    CreateZarniForms();
    TfrmTextView& w = *frmTextView;
    EXPECT_TRUE(w.mnu16bit->isChecked());  // another value selects nothing
    // 9 is a number, so the settings code passes it on. The window turns it into 0, which matches
    // none of the view items, and so the loop below finds no mark on any of the six.
    EXPECT_EQ(w.ViewOption, 0);
    for (QAction* a : {w.mnuStretch14, w.mnuStretch12, w.mnuStretch11, w.mnuStretch21, w.mnuStretchtowindow,
                       w.mnuStretchmaintainratio})
        EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
    // A negative value falls on the file name side, while the 4 in the test above gives titles.
    EXPECT_EQ(w.btnMIDIDesc->text().toStdString(), "Filenames");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(QRect(w.pos(), w.size())));
}

TEST(Window, GameFolderFromTheSettingOrTheRegistry)
{
    // Opening a session with a game folder moves the whole process into that folder's data folder,
    // which lies in the session's temporary folder. The old place is kept here and restored at the
    // end, so later tests do not start from there.
    const std::string cwd = std::filesystem::current_path().string();
    {
        SCOPED_TRACE("setting without a trailing separator");
        EditorSession session;
        // The data folder is in upper case here and in lower case in the registry block. Both have
        // to be found, although file names on this platform can differ by case alone.
        std::filesystem::create_directories(session.dir.File("ff7/DATA"));
        WriteSettings(session, "[Zarni]\r\nFF7Path=" + session.dir.File("ff7") + "\r\n");
        TfrmTextView& w = session.Open();
        EXPECT_EQ(w.GameFolder, session.dir.File("ff7/"));
        EXPECT_TRUE(session.prompts->Messages().empty());
        EXPECT_EQ(std::filesystem::current_path().string(), session.dir.File("ff7/DATA"));
        session.Close();
        // The separator added at the start is saved too, so the setting mends itself after one
        // run.
        EXPECT_EQ(Ini(session).ReadString("Zarni", "FF7Path", ""), session.dir.File("ff7/"));
    }
    {
        SCOPED_TRACE("registry of the Wine prefix");
        EditorSession session;
        std::filesystem::create_directories(session.dir.File("cdrive/Games/FF7/data"));
        std::filesystem::create_directories(session.dir.File("wine/dosdevices"));
        // A Wine prefix maps its drive letters through links in dosdevices. "C:\Games\FF7\" has to
        // be followed through this link, and the expected folder is the link's target, not a path
        // that runs through "c:".
        std::filesystem::create_directory_symlink(session.dir.File("cdrive"), session.dir.File("wine/dosdevices/c:"));
        // The registry file doubles its backslashes, and the C++ literal doubles them again. Four
        // in the source are two in the file and one in the path.
        const std::string reg = "WINE REGISTRY Version 2\n\n[Software\\\\Square Soft, Inc.\\\\Final Fantasy VII] 1\n"
                                "\"AppPath\"=\"C:\\\\Games\\\\FF7\\\\\"\n";
        WriteFileBytes(session.dir.File("wine/system.reg"), std::vector<uint8_t>(reg.begin(), reg.end()));
        TfrmTextView& w = session.Open();
        EXPECT_EQ(w.GameFolder, session.dir.File("cdrive/Games/FF7/"));
        EXPECT_TRUE(session.prompts->Messages().empty());
    }
    {
        SCOPED_TRACE("a data folder that cannot be entered");
        EditorSession session;
        // The folder itself exists but has no data folder inside, so changing into it fails.
        std::filesystem::create_directories(session.dir.File("nodata"));
        WriteSettings(session, "[Zarni]\r\nFF7Path=" + session.dir.File("nodata/") + "\r\n");
        TfrmTextView& w = session.Open();
        EXPECT_EQ(w.GameFolder, session.dir.File("nodata/"));
        EXPECT_TRUE(LogHas("Could not change the current folder"));
        // This line is logged further on in the start-up. Finding it shows that the failed change
        // of folder was noted and the start went on.
        EXPECT_TRUE(LogHas("Created: Registry examined, StrStrList created."));
    }
    std::filesystem::current_path(cwd);
}

TEST(Window, SetFF7Folder)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    std::filesystem::create_directories(session.dir.File("chosen"));
    const std::string chosen = session.dir.File("chosen");
    // Answers are queued before the click, because the click runs the dialog and needs its answer
    // at once. The cast relies on the folder question being a QFileDialog; another kind of dialog
    // here would make it invalid.
    session.prompts->PushModal([chosen](QDialog& d) {
        static_cast<QFileDialog&>(d).setDirectory(QString::fromStdString(chosen));
        d.accept();
        return d.result();
    });
    w.mnuSetFF7FolderClick();
    // The dialog returns the folder without a trailing separator, and the window adds it.
    EXPECT_EQ(w.GameFolder, session.dir.File("chosen/"));
    session.prompts->PushCancel();
    w.mnuSetFF7FolderClick();
    EXPECT_EQ(w.GameFolder, session.dir.File("chosen/"));
}

TEST(Window, SetFF7FolderStartsAtTheGameFolderElseAtHome)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    const std::string game = session.dir.File("game");
    std::filesystem::create_directories(game);
    // The first column is the game folder as the window holds it, the second is where the dialog
    // should open. A folder that is empty or does not exist falls back to the home folder.
    const struct {
        std::string stored;
        std::string start;
    } cases[] = {
        {"::/", std::getenv("HOME")},  // the first start's value names no folder
        {"", std::getenv("HOME")},
        {session.dir.File("missing/"), std::getenv("HOME")},
        {game + "/", game},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        w.GameFolder = c.stored;
        session.prompts->Reset();
        std::string shown;
        // The dialog is rejected after its folder has been noted, so one pass checks both the
        // starting place and that a cancel changes nothing.
        session.prompts->PushModal([&shown](QDialog& d) {
            shown = static_cast<QFileDialog&>(d).directory().absolutePath().toStdString();
            d.reject();
            return d.result();
        });
        w.mnuSetFF7FolderClick();
        EXPECT_EQ(shown, std::filesystem::path(c.start).lexically_normal().string());
        EXPECT_EQ(w.GameFolder, c.stored);  // cancelled: kept as it was
    }
}

TEST(Window, FindAndFindNext)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    // The literal is split after \xE7 because a hex escape takes every hex digit that follows, and
    // the C of CLOUD is one. The byte is the line break that the counts below rely on.
    OpenLevel(session, {"Hello\xE7" "CLOUD is here.", "cloud again, Cloud.", "aaa and nothing else."});
    ASSERT_EQ(w.lstKey->count(), 3);
    session.prompts->Reset();

    session.prompts->PushText("cloud");
    w.mnuFindClick();
    EXPECT_EQ(w.FindItem, 0);
    EXPECT_EQ(w.FindPos, 8);  // "Hello" CR LF: the hit is the eighth character
    EXPECT_EQ(w.lstKey->currentRow(), 0);
    // In the editor a line break is one character.
    EXPECT_EQ(w.mmoText->textCursor().selectionStart(), 6);
    // The search ignores case, and the selection shows the text as it is written in the entry.
    EXPECT_EQ(w.mmoText->textCursor().selectedText().toStdString(), "CLOUD");

    w.mnuFindNextClick();
    EXPECT_EQ(w.FindItem, 1);
    EXPECT_EQ(w.FindPos, 1);
    w.mnuFindNextClick();
    EXPECT_EQ(w.FindItem, 1);
    // "cloud again, " is 13 characters long, so the second hit in the same entry starts at the
    // 14th.
    EXPECT_EQ(w.FindPos, 14);
    EXPECT_EQ(w.mmoText->textCursor().selectedText().toStdString(), "Cloud");
    w.mnuFindNextClick();  // no more: no wrap, state stays
    EXPECT_EQ(session.prompts->Messages(), std::vector<std::string>{"Not found!"});
    EXPECT_EQ(w.FindItem, 1);
    EXPECT_EQ(w.FindPos, 14);

    session.prompts->PushText("aa");
    w.mnuFindClick();
    EXPECT_EQ(w.FindItem, 2);
    EXPECT_EQ(w.FindPos, 1);
    // The search goes on one character after the last hit and not after its end. In "aaa" this
    // gives hits at 1 and 2, which overlap.
    w.mnuFindNextClick();
    EXPECT_EQ(w.FindPos, 2);

    session.prompts->Reset();
    session.prompts->PushText("");
    w.mnuFindClick();
    EXPECT_EQ(session.prompts->Messages(), std::vector<std::string>{"Not found!"});
    // An empty answer counts as not found and leaves the earlier search text alone, so find next
    // still has something to look for.
    EXPECT_EQ(w.FindText, "aa");
    session.prompts->PushCancel();
    w.mnuFindClick();
    // A cancel is silent: the single message is still the one from the empty answer.
    EXPECT_EQ(session.prompts->Messages().size(), 1u);

    // Closing the level drops the search state, so positions from the old text cannot be used on
    // the next level.
    w.mnuCloseClick();
    EXPECT_EQ(w.FindText, "");
    EXPECT_EQ(w.FindItem, 0);
}

TEST(Window, RenameSpeaker)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    // The last two entries have a name, a line break and text between the bytes B2 and B3, which
    // makes them speech with a speaker. The first has none of this and is plain text.
    OpenLevel(session, {"Plain text here.", "Barret\xE7\xB2Move it now!\xB3", "Tifa\xE7\xB2See you.\xB3"});
    ASSERT_EQ(w.lstKey->count(), 3);
    session.prompts->Reset();
    w.lstKey->setCurrentRow(1);
    session.prompts->PushText("Cid");
    // The handler is called directly and works on the current row, so the row has to be selected
    // first.
    w.lstKeyDblClick();
    EXPECT_EQ(w.lstKey->item(1)->text().toStdString(), "Speech: Cid");
    EXPECT_EQ(w.Level->GetItem(1).Name, "Cid");
    // The mark shows that the new name went into the level as an edit, and not just into the list
    // on the screen.
    EXPECT_TRUE(w.Level->GetItem(1).Changed);
    EXPECT_EQ(session.prompts->Asked().back().initial, "Barret");
    EXPECT_EQ(session.prompts->Asked().back().caption, "Change speaker");
    // An empty name and a cancel are both refused, and the name stays "Cid".
    session.prompts->PushText("");
    w.lstKeyDblClick();
    session.prompts->PushCancel();
    w.lstKeyDblClick();
    EXPECT_EQ(w.Level->GetItem(1).Name, "Cid");
    // The number of questions so far is kept, so that a further one for the plain text entry would
    // be noticed.
    const size_t asked = session.prompts->Asked().size();
    w.lstKey->setCurrentRow(0);
    w.lstKeyDblClick();  // misc text: no question
    EXPECT_EQ(session.prompts->Asked().size(), asked);
}

TEST(Window, TextFactor)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    // The order of the cases matters. After 20, the answer "x" gives 13, so a bad answer sets the
    // default and does not keep the last factor. After 7, "12abc" gives 13 as well, not 7 and not
    // 12.
    const struct {
        const char* answer;
        int32_t factor;
    } cases[] = {{"20", 20}, {"x", 13}, {"", 13}, {"7", 7}, {"12abc", 13}};
    for (const auto& c : cases) {
        session.prompts->PushText(c.answer);
        w.mnuSettextcodeClick();
        EXPECT_EQ(TextFactor, c.factor) << c.answer;
    }
    // 21 is not the default, so a cancel that reset the factor to 13 would be seen.
    TextFactor = 21;
    session.prompts->PushCancel();
    w.mnuSettextcodeClick();
    EXPECT_EQ(TextFactor, 21);
    EXPECT_EQ(session.prompts->Asked().back().text, "Enter a new text factor: ");
    // The factor is a global that outlives the session, so it is put back for the tests that run
    // later.
    TextFactor = 13;
}

TEST(Window, CompressionItemsSetTheMethod)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    // Pointers to members let one table name the menu items. The last column is the number stored
    // under "Compression", so these pairs must stay as they are for existing settings files to
    // keep their meaning.
    const struct {
        QAction* TfrmTextView::*item;
        TMatchFinder method;
        int setting;
    } cases[] = {
        {&TfrmTextView::mnuNoCompression, MatchFinderNone, 0}, {&TfrmTextView::mnu8Bit, MatchFinder8, 1},
        {&TfrmTextView::mnu16bit, MatchFinder16, 2},           {&TfrmTextView::mnuDravos, LZSMethodExternal, 3},
        {&TfrmTextView::mnuTemmerin, LZSMethodTree, 4},
    };
    for (const auto& c : cases) {
        (w.*c.item)->trigger();
        EXPECT_EQ(LZSMethod, c.method);
        EXPECT_EQ(w.CompressionSetting(), c.setting);
    }
    // The method is a global and outlives the session; later tests would otherwise compress with
    // the last one tried here.
    LZSMethod = MatchFinderNone;
}

TEST(Window, ToolbarsAndToolWindowsFollowTheirMenuItems)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    w.mnuFiletoolbar->trigger();
    // The main window is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the toolbar itself was hidden.
    EXPECT_TRUE(w.tbZarniFiles->isHidden());
    EXPECT_FALSE(w.mnuFiletoolbar->isChecked());
    // trigger() flips the mark of a checkable item by itself, and a direct call does not. Toolbar
    // and mark have to end up in step either way.
    w.mnuFiletoolbarClick();  // from code: inverts as well
    EXPECT_FALSE(w.tbZarniFiles->isHidden());
    EXPECT_TRUE(w.mnuFiletoolbar->isChecked());

    w.mnuHelpToolbar->trigger();
    EXPECT_FALSE(w.winZarniHelp->isHidden());
    EXPECT_TRUE(w.mnuHelpToolbar->isChecked());
    EXPECT_TRUE(w.mmoCodes->toPlainText().startsWith(QStringLiteral("[Cloud]\n[Barret]")));
    w.winZarniHelp->close();  // the user closes the floating window
    // The window was closed without its menu item, so the closing itself has to clear the mark.
    // Otherwise the next click on the item would work from a wrong state.
    EXPECT_FALSE(w.mnuHelpToolbar->isChecked());

    w.mnuLengthtoolbar->trigger();
    EXPECT_FALSE(w.tbZarniLengths->isHidden());
    session.prompts->Reset();
    w.chkFixLength->click();
    EXPECT_EQ(session.prompts->Messages(),
              std::vector<std::string>{"This setting will only take effect when you open a new level"});

    // The places are kept for the next start.
    session.Close();
    EXPECT_EQ(Ini(session).ReadString("tbZarniLengths", "Visible", ""), "1");
    // A second start within the same session reads the file that the close just wrote, so the
    // toolbar comes back as it was left.
    CreateZarniForms();
    EXPECT_FALSE(frmTextView->tbZarniLengths->isHidden());
    EXPECT_TRUE(frmTextView->mnuLengthtoolbar->isChecked());
}

TEST(Window, BackgroundViewOptions)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    QImage picture(320, 240, QImage::Format_RGB555);
    picture.fill(Qt::red);
    w.mnuBackgroundtoolbar->trigger();
    // The window has to be open for the cases below, because a hidden one draws nothing, as the
    // end of this test shows.
    ASSERT_FALSE(w.winZarniBack->isHidden());
    // The fixed scales work on the picture's own 320x240: a quarter gives 80x60, double gives
    // 640x480. The image widget takes the same size, which is what the resize mark stands for.
    const struct {
        QAction* TfrmTextView::*item;
        QSize drawn;
        bool resizeChecked;
    } cases[] = {
        {&TfrmTextView::mnuStretch14, QSize(80, 60), true},
        {&TfrmTextView::mnuStretch12, QSize(160, 120), true},
        {&TfrmTextView::mnuStretch11, QSize(320, 240), true},
        {&TfrmTextView::mnuStretch21, QSize(640, 480), true},
    };
    for (const auto& c : cases) {
        (w.*c.item)->trigger();
        w.ShowBackground(&picture);
        EXPECT_EQ(w.BackgroundPicture().size(), c.drawn);
        EXPECT_EQ(w.imgBack->size(), c.drawn);
        EXPECT_EQ(w.Resizewindowby1->menuAction()->isChecked(), c.resizeChecked);
    }
    w.mnuStretchmaintainratio->trigger();
    EXPECT_FALSE(w.Resizewindowby1->menuAction()->isChecked());
    // When the ratio is kept, the widget sets the limit and is not resized. At 200 wide, the
    // height is 200 * 240 / 320 = 150, which fits into the 200 available.
    w.imgBack->resize(200, 200);
    w.ShowBackground(&picture);
    EXPECT_EQ(w.BackgroundPicture().size(), QSize(200, 150));
    EXPECT_EQ(w.imgBack->size(), QSize(200, 200));
    w.mnuStretchtowindow->trigger();
    w.ShowBackground(&picture);
    // Without the ratio the picture fills the whole widget, which is still 200x200 from the resize
    // above.
    EXPECT_EQ(w.BackgroundPicture().size(), QSize(200, 200));

    // A picture without area shows an empty picture, whatever the option.
    for (QAction* a : {w.mnuStretchmaintainratio, w.mnuStretch11}) {
        a->trigger();
        const QImage empty;
        w.ShowBackground(&empty);
        EXPECT_TRUE(w.BackgroundPicture().isNull());
        const QImage zero(0, 0, QImage::Format_RGB555);
        w.ShowBackground(&zero);
        EXPECT_TRUE(w.BackgroundPicture().isNull());
    }
    // Hidden: nothing is drawn.
    w.mnuBackgroundtoolbar->trigger();
    EXPECT_TRUE(w.winZarniBack->isHidden());
    w.ShowBackground(&picture);
    // The picture was already empty before this call, so anything drawn while the window is hidden
    // would show here.
    EXPECT_TRUE(w.BackgroundPicture().isNull());
}

TEST(Window, BackgroundWithoutADecoderIsLoggedNotCalled)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    OpenLevel(session, {"Hello there stranger.", "Second text here.", "Third text here."});
    w.mnuBackgroundtoolbar->trigger();
    // The decoder is called through a shared table of functions. It is taken out for one refresh
    // and put back before the checks, so nothing after this finds it missing.
    const TGetBackgroundProc saved = EditingFunctions.DU7Ze_GetBackground;
    EditingFunctions.DU7Ze_GetBackground = nullptr;
    w.RefreshBackground();
    EditingFunctions.DU7Ze_GetBackground = saved;
    EXPECT_TRUE(LogHas("Failed to decode background properly"));
    EXPECT_TRUE(w.BackgroundPicture().isNull());
    // The missing decoder is reported in the log alone, and the message text stays as it was after
    // a good load.
    EXPECT_EQ(w.Msg(), "OK!");
}

TEST(Window, StatusProgressPanel)
{
    const struct {
        int width, position, maximum, filled;
    } cases[] = {{250, 0, 1, 0}, {250, 1, 2, 125}, {250, 10, 10, 250}, {250, 5, 0, 0}, {100, 1, 3, 33},
                 {100, 7, 3, 100}};
    // The filled part is width * position / maximum in whole numbers, so 1 of 3 in 100 gives 33. A
    // maximum of 0 gives 0 without dividing, and a position past the end, 7 of 3, stops at the
    // full width.
    for (const auto& c : cases)
        EXPECT_EQ(StatusProgressPanel::FilledWidth(c.width, c.position, c.maximum), c.filled);
    EditorSession session;
    session.Open();
    StatusProgress(3, 9);
    EXPECT_EQ(StatusPosition, 3);
    EXPECT_EQ(StatusMaximum, 9);
    // The archive code reports its progress through this pointer. It has to lead to the status
    // panel's function, or long work would show nothing there.
    EXPECT_EQ(LGPProgress, &StatusProgress);
}

TEST(Window, ExceptionsAreLoggedWithTheirClass)
{
    // Two ways lead to the same log line: an exception handed over directly, and one thrown inside
    // a guarded call. Both have to name the actual class and not a base class.
    LogApplicationException(nullptr, EFF7Error("Broken level"));
    EXPECT_TRUE(LogHas("EXCEPTION: EFF7Error Broken level"));
    // The guarded call keeps the exception from going further and tells of it by returning false.
    // If it let the exception out, this test would end here.
    EXPECT_FALSE(GuardedCall(nullptr, [] { throw ELGPError("LGP TOC has invalid offset!"); }));
    EXPECT_TRUE(LogHas("EXCEPTION: ELGPError LGP TOC has invalid offset!"));
}

TEST(Window, FormsAndComponentsAreRegistered)
{
    EditorSession session;
    session.Open();
    FormRegistry& screen = Screen();
    QList<QWidget*> forms = screen.Forms();
    ASSERT_GE(forms.size(), 3);
    // Other forms may be registered too, so the order is checked from the main form's place and
    // not from the start of the list.
    const int main = static_cast<int>(forms.indexOf(frmTextView));
    EXPECT_EQ(forms.indexOf(frmZarniIndex), main + 1);
    EXPECT_EQ(forms.indexOf(frmLGPContents), main + 2);
    // The names are the keys by which components are looked up, so renaming one breaks the lookup
    // even if the menu looks the same. An empty shortcut means that the item must have none. In a
    // caption, "&&" shows as one ampersand and a single "&" marks the access key.
    const struct {
        const char* name;
        const char* caption;
        const char* shortcut;
    } items[] = {
        {"mnuLoad", "&Open level...", "Ctrl+O"},        {"mnuOpenfromsameLGP", "Open from same &LGP", "Ctrl+L"},
        {"mnuClose", "&Close", ""},                      {"mnuSavechanges", "&Save changes", "Ctrl+S"},
        {"mnuMerge", "&Merge level into LGP", "Ctrl+M"}, {"mnuSaveAsSeparate", "Save as separate file", ""},
        {"mnuExit", "E&xit", ""},                         {"mnuLGPQuick", "&Fast LGP Updates", ""},
        {"mnuSettextcode", "Set &text code", ""},         {"mnuSetFF7Folder", "Set FF7 Folder", ""},
        {"mnuNoCompression", "&None", ""},                {"mnuDravos", "&Dravo's", ""},
        {"mnuFlatbuttons", "Fl&at buttons", ""},          {"mnuHelpToolbar", "&Help toolbar", ""},
        {"mnuIndexer", "Inde&xer", ""},                   {"mnuViewdebuglog", "&View debug log", ""},
        {"mnuFind", "&Find in current level", "Ctrl+F"},  {"mnuFindNext", "Find &Next", "F3"},
        {"mnuHelpHelp", "&Help", "F1"},                   {"mnuAbout", "&About", ""},
        {"mnuStretchmaintainratio", "&Stretch && maintain ratio", ""},
    };
    for (const auto& i : items) {
        // The cast gives null both for a name that is not registered and for a component that is
        // no action, and the check after it stops the test before the pointer is used.
        auto* a = qobject_cast<QAction*>(screen.FindComponent(frmTextView, QString::fromLatin1(i.name)));
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text().toStdString(), i.caption);
        EXPECT_EQ(a->shortcut().toString().toStdString(), i.shortcut);
        EXPECT_EQ(screen.Owner(a), frmTextView);
    }
    for (const char* name : {"lstKey", "mmoText", "tbZarniFiles", "tbZarniMidi", "tbZarniLengths", "winZarniBack",
                             "winZarniPreview", "winZarniHelp", "imgBack", "Status", "chkFixLength", "cmbMIDI"})
        EXPECT_NE(screen.FindComponent(frmTextView, QString::fromLatin1(name)), nullptr) << name;
    // Handlers are looked up by the signal's signature, brackets included, and the answer names
    // the slot, not the menu item.
    EXPECT_EQ(screen.GetEventHandler(frmTextView->mnuSavechanges, QStringLiteral("triggered()")).slotName,
              QStringLiteral("mnuSavechangesClick"));
    for (const char* name : {"Text", "List", "btnOK", "btnCancel", "chkPreview"})
        EXPECT_NE(screen.FindComponent(frmLGPContents, QString::fromLatin1(name)), nullptr) << name;
}

TEST(Window, HelpOpensTheHelpPages)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    session.prompts->Reset();
    w.mnuHelpHelpClick();
    // The tests run outside the program folder: the pages are missing there.
    ASSERT_EQ(session.prompts->Asked().size(), 1u);
    const QueuedPrompts::Record& r = session.prompts->Asked()[0];
    // Either outcome is accepted, since it depends on where the tests are run: the page is opened
    // as an address, or a message says that it was not found. The text after the colon is left
    // open for that reason.
    if (r.kind == QueuedPrompts::Kind::Url)
        EXPECT_NE(r.text.find("help/index.html"), std::string::npos);
    else
        EXPECT_EQ(r.text.rfind("The help pages were not found: ", 0), 0u);
}

TEST(Window, FirstShowAsksForThePreviewIndexEachTime)
{
    // The second run makes a new session in the same process. If the note that the question was
    // already asked were kept in a global, the second run would ask nothing and fail.
    for (int run = 0; run < 2; ++run) {
        EditorSession session;
        TfrmTextView& w = session.Open();
        session.prompts->Reset();
        // The answer is queued before FormShow, which asks at once. Answering no also keeps the
        // test from building an index.
        session.prompts->PushNo();
        w.FormShow();
        ASSERT_EQ(session.prompts->Asked().size(), 1u);
        EXPECT_EQ(session.prompts->Asked()[0].type, mtConfirmation);
        EXPECT_EQ(session.prompts->Asked()[0].text,
                  "To use the preview feature, Zarni must build a preview index. No index was found. "
                  "Do you want to build one now?");
        // No question came up without a queued answer, so nothing was asked beyond the one
        // expected.
        EXPECT_EQ(session.prompts->Unanswered(), 0);
    }
}

TEST(Window, ClosingTheMainWindowEndsTheProgramWhileOtherWindowsAreOpen)
{
    // The window manager's close and E&xit alike end the application's event
    // loop, with the console window open beside the main window.
    EditorSession session;
    TfrmTextView& w = session.Open();
    QApplication& app = EditorTestApplication();
    ASSERT_TRUE(frmVellConsole);
    struct Case {
        const char* how;
        std::function<void()> close;
    } cases[] = {
        { "window manager", [&] { w.windowHandle()->close(); } },
        { "E&xit", [&] { w.mnuExit->trigger(); } },
    };
    for (const Case& c : cases) {
        w.show();
        frmVellConsole->show();
        ASSERT_TRUE(w.windowHandle()) << c.how;
        // A guard ends a loop that the close did not end, so the test cannot hang.
        bool guard = false;
        // The close is put off until the event loop runs. Done before exec(), its request to end
        // the loop would come too early, and the loop would start and stay.
        QTimer::singleShot(0, &w, c.close);
        QTimer::singleShot(10000, &app, [&] {
            guard = true;
            app.exit(3);
        });
        // The console window is still open when the main window closes, so waiting for the last
        // window to close would not be enough. A result of 0 also tells this end from the guard's
        // 3.
        EXPECT_EQ(app.exec(), 0) << c.how;
        EXPECT_FALSE(guard) << c.how;
        EXPECT_FALSE(w.isVisible()) << c.how;
        // The console goes with the main window and is not left behind on the screen.
        EXPECT_FALSE(frmVellConsole->isVisible()) << c.how;
    }
}

TEST(Window, ExitWritesTheSettings)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    w.show();
    // Picks a method other than the default 2, so the 4 read below can come only from this click.
    w.mnuTemmerin->trigger();
    // The session is not closed before the file is read. Exit alone has to write the settings.
    w.mnuExitClick();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Ini(session).ReadString("Zarni", "Compression", ""), "4");
    // Puts the global compression method back for whatever runs after this test.
    LZSMethod = MatchFinderNone;
}
