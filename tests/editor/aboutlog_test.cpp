// The about window's texts and links, the log window's view of the debug
// log, and the folder dialog's directory rules, root bound and handlers.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "base/DebugLog.h"
#include "base/baseutil.h"
#include "editor/PathDialog.h"
#include "editor/aboutzarni.h"
#include "editor/messagefrm.h"
#include "gamedata/ZarniUtil.h"
#include "tests/fixtures/EditorSession.h"

namespace {

using Strings = std::vector<std::string>;

std::string Text(const QLabel* label)
{
    return TfrmAboutZarni::LabelText(label);
}

// The expected result for a directory set to the empty string. It is read when the test runs, so
// the case holds from whatever folder the tests are started in.
std::string CurrentFolder()
{
    return std::filesystem::current_path().string();
}

// Modal answer: the user goes to folder in the dialog and presses the
// choose button.
QueuedPrompts::ModalAction ChooseFolder(const std::string& folder)
{
    // The folder is captured by copy because a queued action runs later, inside Execute(), when an
    // argument such as desktop + "/inside" is already gone. The cast is unchecked, so this answer
    // fits QFileDialog prompts and no other kind.
    return [folder](QDialog& d) {
        static_cast<QFileDialog&>(d).setDirectory(QString::fromStdString(folder));
        d.accept();
        return d.result();
    };
}

}  // namespace

TEST(About, VersionLinesAndLinks)
{
    // The version reader and the maximum version are globals, so both values are kept here and put
    // back at the end. The inner block closes the session first, which means its windows are torn
    // down while the replaced values still stand.
    TVell_ReadVersionInfo* const saved = Vell_ReadVersionInfo;
    const uint64_t savedMax = MaxEditorVersion;
    Vell_ReadVersionInfo = [] { return std::string("0.9.5 build 7"); };
    // 0.9.5.7: major and minor in the low half, release and build in the high half.
    MaxEditorVersion = 0x0005000700000009ull;
    {
        EditorSession session;
        session.Open();
        // Clears what opening the editor recorded, so the links gathered below come from the about
        // window alone.
        session.prompts->Reset();
        ASSERT_TRUE(frmAboutZarni);
        TfrmAboutZarni& about = *frmAboutZarni;
        EXPECT_EQ(about.windowTitle().toStdString(), "About Zarni");
        EXPECT_EQ(Text(about.LabelVersion), "Zarni 0.9.5 build 7 by");
        EXPECT_EQ(Text(about.Label1), "Maximum library version:");
        // The maximum is a dash until the window is shown; the modal answer below reads the same
        // label again and finds the real version.
        EXPECT_EQ(Text(about.LabelMax), "-");
        EXPECT_EQ(Text(about.Label13), "Updates at:");
        EXPECT_EQ(about.Image1->pixmap().size(), QSize(250, 250));

        // Runs inside mnuAboutClick(), while the window is open. The mail label is clicked before
        // the web page label, and the list of links compared below relies on that order.
        session.prompts->PushModal([](QDialog& d) {
            EXPECT_EQ(&d, frmAboutZarni);
            // Traced from the value set above: the low half 0x00000009 gives major 0 and minor 9,
            // the high half 0x00050007 gives release 5 and build 7, which reads "0.9.5 build 7".
            EXPECT_EQ(Text(frmAboutZarni->LabelMax), "0.9.5 build 7");
            QTest::mouseClick(frmAboutZarni->Label11, Qt::LeftButton);
            QTest::mouseClick(frmAboutZarni->Label12, Qt::LeftButton);
            frmAboutZarni->BitBtn1->click();
            return d.result();
        });
        frmTextView->mnuAboutClick();
        // Nothing pending means the queued answer really ran. Without this check a window that did
        // not open would skip the expectations inside it unnoticed.
        EXPECT_EQ(session.prompts->Pending(), 0u);
        Strings urls;
        for (const auto& r : session.prompts->Asked())
            if (r.kind == QueuedPrompts::Kind::Url)
                urls.push_back(r.text);
        EXPECT_EQ(urls, (Strings{TfrmAboutZarni::MakerMail, TfrmAboutZarni::MakerWebPage}));
        EXPECT_EQ(urls[0].rfind("mailto:", 0), 0u);
    }
    Vell_ReadVersionInfo = saved;
    MaxEditorVersion = savedMax;
}

TEST(About, VersionUnknownWithoutTheUtilityLibrary)
{
    // The word "unknown" can be expected only while the reader is unbound, so a process that has
    // already bound it skips the test instead of failing it.
    if (BaseFunctionBound("Vell_ReadVersionInfo"))
        GTEST_SKIP() << "the utility functions are bound in this process";
    EditorSession session;
    session.Open();
    EXPECT_EQ(Text(frmAboutZarni->LabelVersion), "Zarni unknown by");
    // Reading the version did not bind (and so replace) the utility functions.
    EXPECT_FALSE(BaseFunctionBound("Vell_ReadVersionInfo"));
}

TEST(LogWindow, ShowsTheLogAndWhatIsLoggedWhileOpen)
{
    EditorSession session;
    session.Open();
    DebugLogWrite("Line before the window opens");
    session.prompts->PushModal([](QDialog& d) {
        EXPECT_EQ(&d, frmMessages);
        EXPECT_EQ(d.windowTitle().toStdString(), "Messages");
        EXPECT_TRUE(frmMessages->Memo->isReadOnly());
        // A snapshot of the first text: it must hold the earlier line and lack the later one, or
        // the wait below would prove nothing about new lines.
        const QString before = frmMessages->Memo->toPlainText();
        EXPECT_TRUE(before.contains(QStringLiteral("Line before the window opens")));
        EXPECT_FALSE(before.contains(QStringLiteral("Line while it is open")));
        // Logged from within the modal answer, so the window already has its first text. qWaitFor
        // keeps events running, which the timer needs, returns as soon as the line appears and
        // gives up after 3000 milliseconds.
        DebugLogWrite("Line while it is open");
        // The window looks for new lines on a timer; let it run once.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return frmMessages->Memo->toPlainText().contains(QStringLiteral("Line while it is open")); },
            3000));
        return QDialog::Accepted;
    });
    frmTextView->mnuViewdebuglogClick();
    EXPECT_EQ(session.prompts->Pending(), 0u);
}

TEST(PathDialog, DirectoryRules)
{
    EditorTestApplication();
    const struct {
        const char* set;
        // Owns its text, since CurrentFolder() returns a temporary string that a plain pointer
        // would outlive.
        std::string reads;
    } cases[] = {
        {"/games/ff7/", "/games/ff7"},
        {"/games/ff7", "/games/ff7"},
        {"/games/ff7//", "/games/ff7/"},  // one separator only
        {"/", "/"},                        // the root keeps its separator
        {"", CurrentFolder()},
    };
    for (const auto& c : cases) {
        TPathDialog dialog;
        dialog.SetDirectory(c.set);
        EXPECT_EQ(dialog.Directory(), c.reads) << c.set;
    }
    // A directory that was not set reads as empty, unlike one set to the empty string, which the
    // table above shows turning into the current folder.
    TPathDialog defaults;
    EXPECT_EQ(defaults.Title(), "");
    EXPECT_EQ(defaults.Directory(), "");
    EXPECT_FALSE(defaults.ShowStatus());
    EXPECT_EQ(defaults.RootItem(), TPathDialog::riMyComputer);
    EXPECT_EQ(defaults.Tag(), 0);
    EXPECT_EQ(defaults.RootFolder(), "/");
}

TEST(PathDialog, ChooseOrCancel)
{
    EditorSession session;
    const std::string start = session.dir.File("start");
    const std::string other = session.dir.File("other");
    std::filesystem::create_directories(start);
    std::filesystem::create_directories(other);
    TPathDialog dialog;
    // Set with a closing separator and expected back without it, also after a cancelled dialog.
    dialog.SetDirectory(start + "/");

    session.prompts->PushCancel();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Directory(), start);

    // The dialog opens at Directory; the choice comes back exactly.
    session.prompts->PushModal([&](QDialog& d) {
        EXPECT_EQ(static_cast<QFileDialog&>(d).directory().absolutePath().toStdString(), start);
        // Handle() is the open dialog while Execute() runs and null once it has returned, so a
        // caller must not keep it.
        EXPECT_EQ(dialog.Handle(), &d);
        return ChooseFolder(other)(d);
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Directory(), other);
    EXPECT_EQ(dialog.Handle(), nullptr);
}

TEST(PathDialog, DesktopRootBoundsTheChoice)
{
    EditorSession session;
    const std::string desktop =
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    ASSERT_FALSE(desktop.empty());
    // Makes the desktop folder as well when it is missing. This has to come before the root is
    // compared, because canonical() throws on a path that does not exist.
    std::filesystem::create_directories(desktop + "/inside");
    const std::string outside = session.dir.File("outside");
    std::filesystem::create_directories(outside);

    TPathDialog dialog;
    dialog.SetRootItem(TPathDialog::riDesktop);
    EXPECT_EQ(dialog.RootFolder(), std::filesystem::canonical(desktop).string());
    // A folder outside the root can be set; the bound takes effect when the dialog runs, both for
    // where it starts and for what it accepts.
    dialog.SetDirectory(outside);
    // Opened at a folder outside the root, the dialog starts at the root.
    session.prompts->PushModal([&](QDialog& d) {
        EXPECT_EQ(static_cast<QFileDialog&>(d).directory().absolutePath().toStdString(), dialog.RootFolder());
        return ChooseFolder(outside)(d);
    });
    EXPECT_FALSE(dialog.Execute());
    // The refused run leaves Directory at the value set before, although the dialog itself had
    // opened at the root.
    EXPECT_EQ(dialog.Directory(), outside);
    session.prompts->PushModal(ChooseFolder(desktop + "/inside"));
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Directory(), desktop + "/inside");
}

TEST(PathDialog, HandlersAndStatusText)
{
    EditorSession session;
    TPathDialog dialog;
    dialog.SetShowStatus(true);
    dialog.SetStatusText("Pick the game folder");
    std::vector<std::string> seen;
    dialog.OnShow = [&](QObject* sender) {
        EXPECT_EQ(sender, &dialog);
        // A failed ASSERT leaves this handler, not the test. "show" is then missing from the list,
        // so the comparison at the end fails too.
        ASSERT_NE(dialog.Handle(), nullptr);
        auto* status = dialog.Handle()->findChild<QLabel*>(QStringLiteral("StatusText"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text().toStdString(), "Pick the game folder");
        seen.push_back("show");
    };
    dialog.OnSelect = [&](QObject*, const std::string& path) {
        seen.push_back("select " + path);
        // The text is changed before the throw, so the label check below covers both that an open
        // dialog follows SetStatusText() and that the error does not undo it.
        dialog.SetStatusText("Now at " + path);
        throw std::runtime_error("No game in " + path);
    };
    session.prompts->PushModal([&](QDialog& d) {
        // Emitting the signal by hand plays the part of a user moving to a folder, which need not
        // exist. The handler's exception must be caught before it gets back here, or the next
        // check would not be reached.
        emit static_cast<QFileDialog&>(d).currentChanged(QStringLiteral("/somewhere"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("StatusText"))->text().toStdString(), "Now at /somewhere");
        return QDialog::Rejected;
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(seen, (Strings{"show", "select /somewhere"}));
    // The handler's error is shown as a message with its text.
    EXPECT_EQ(session.prompts->Messages(), Strings{"No game in /somewhere"});
}
