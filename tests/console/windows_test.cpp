// The editor's own windows seen from the console: the previewer's panel and
// label stand where the design puts them, the main window's handlers are
// callable by name and sit in the one-handler table, menu items carry Tag
// as a real property, and every window reads back its own text form.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTest>

#include "console/vellcon.h"
#include "editor/Collections.h"
#include "editor/FormRegistry.h"
#include "editor/ZarniPreview.h"
#include "editor/aboutzarni.h"
#include "editor/ffctrl.h"
#include "editor/txtedt.h"
#include "editor/zarniindex.h"
#include "tools/zarnibackground.h"
#include "tools/zarnisearch.h"
#include "tests/console/ConsoleFolder.h"
#include "tools/zarniinternal.h"
#include "tools/zarnipatch.h"
#include "tools/zarnisearch.h"
#include "tests/fixtures/EditorSession.h"

namespace {

using Lines = std::vector<std::string>;

class ConsoleWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.Open();
        console = ConsoleInstance();
        ASSERT_NE(console, nullptr);
        console->ExecuteLine("Stack_Empty");
        Drain();
    }
    Lines Drain()
    {
        Lines lines;
        while (console->HasOutput())
            lines.push_back(console->ReadOutput());
        return lines;
    }
    Lines Run(const std::string& line, TCommandResult expected = crOK)
    {
        EXPECT_EQ(console->ExecuteLine(line), expected) << line;
        return Drain();
    }
    // The lines of the snapshot VCLBeginEdit took of the component of that name.
    Lines SnapshotLines(const std::string& name)
    {
        Lines lines;
        EXPECT_EQ(console->ExecuteLine("CopyState ConVCL_ComponentEdit." + name + " snap"), crOK) << name;
        auto* state = static_cast<TStringList*>(console->Context()->Items(0));
        const int at = state->IndexOf("snap");
        if (at < 0)
            return lines;
        const auto* list = static_cast<TStringList*>(static_cast<TConObjectRecord*>(state->Objects(at))->object);
        for (int i = 0; i < list->Count(); ++i)
            lines.push_back((*list)[i]);
        return lines;
    }
    static bool Has(const Lines& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    ConsoleFolder folder{true};
    EditorSession session;
    TConsole* console = nullptr;
};

TEST_F(ConsoleWindows, PreviewerPartsHaveTheDesignsPaths)
{
    TfrmTextView& w = session.Win();
    struct Case {
        const char* path;
        QObject* expected;
    } cases[] = {
        {"frmTextView.FFPanel", w.Preview->FFPanel},
        {"frmTextView.Label1", w.Preview->Label1},
        {"frmTextView.winZarniPreview", w.winZarniPreview},
        {"frmTextView.Preview", nullptr},
        {"frmTextView.winZarniPreview.FFPanel", nullptr},  // ownership, not the parent control
    };
    for (const Case& c : cases) {
        Run("VCLClearSelection");
        Run(std::string("VCLSelectComponent ") + c.path, c.expected ? crOK : crFailed);
        const Lines got = Run("VCLPrintSelection");
        EXPECT_EQ(got, c.expected ? Lines{c.expected->objectName().toStdString()} : Lines{}) << c.path;
    }
    // The printed tree shows the two directly under the form; the widget
    // that holds them for the tool window is no component.
    const Lines tree = Run("VCLPrintTree");
    EXPECT_TRUE(Has(tree, "  FFPanel: TFFPanel"));
    EXPECT_TRUE(Has(tree, "  Label1: TPreviewLabel"));
    for (const std::string& line : tree)
        EXPECT_EQ(line.find("TZarniPreview"), std::string::npos) << line;
}

TEST_F(ConsoleWindows, PreviewerHandlersAreCalledByName)
{
    TfrmTextView& w = session.Win();
    w.winZarniPreview->show();
    w.Preview->SplitPreviewScreens("", "One\r\n[NewScreen]\r\nTwo\r\n[NewScreen]\r\nThree", false);
    ASSERT_EQ(w.Preview->PreviewScreen, 0);

    // The label's click goes through the one-handler table to the main
    // window's handler, once.
    const FormRegistry::EventHandler h = Screen().GetEventHandler(w.Preview->Label1, QStringLiteral("clicked()"));
    EXPECT_EQ(h.receiver, &w);
    EXPECT_EQ(h.slotName, QStringLiteral("Label1Click"));
    QTest::mouseClick(w.Preview->Label1, Qt::LeftButton);
    EXPECT_EQ(w.Preview->PreviewScreen, 1);

    Run("VCLSelectForms frmTextView");
    Run("VCLCall Label1Click");
    EXPECT_EQ(w.Preview->PreviewScreen, 2);
    Run("VCLCall winZarniPreviewResize");
    EXPECT_EQ(w.winZarniPreview->windowTitle().toStdString(), kPreviewerCaption);

    // The event is listed with its handler's name and can be bound anew.
    Run("VCLClearSelection");
    Run("VCLSelectComponent frmTextView.Label1");
    Run("VCLAlter OnClicked mnuAboutClick");
    EXPECT_EQ(Screen().GetEventHandler(w.Preview->Label1, QStringLiteral("clicked()")).slotName,
              QStringLiteral("mnuAboutClick"));
    Run("VCLAlter OnClicked Label1Click");
    EXPECT_EQ(Screen().GetEventHandler(w.Preview->Label1, QStringLiteral("clicked()")).slotName,
              QStringLiteral("Label1Click"));
    QTest::mouseClick(w.Preview->Label1, Qt::LeftButton);
    EXPECT_EQ(w.Preview->PreviewScreen, 0);
}

TEST_F(ConsoleWindows, MenuItemTagsAreProperties)
{
    TfrmTextView& w = session.Win();
    struct Case {
        const char* path;
        const char* line;
    } cases[] = {
        {"frmTextView.mnuStretch14", "Tag = 0 [int]"},
        {"frmTextView.mnuStretch21", "Tag = 3 [int]"},
        {"frmTextView.mnuStretchmaintainratio", "Tag = 5 [int]"},
        {"frmTextView.mnuMIDIDescriptions", "Tag = 2 [int]"},
        {"frmTextView.Resizewindowby1", "Tag = 123 [int]"},
        {"frmTextView.mnuLoad", "Tag = 0 [int]"},
    };
    for (const Case& c : cases) {
        Run("VCLClearSelection");
        Run(std::string("VCLSelectComponent ") + c.path);
        EXPECT_TRUE(Has(Run("VCLPrintSelection properties"), c.line)) << c.path;
    }
    // A changed Tag is what the view option handler reads.
    Run("VCLClearSelection");
    Run("VCLSelectComponent frmTextView.mnuStretch12");
    Run("VCLAlter Tag 4");
    w.mnuStretch12->trigger();
    EXPECT_EQ(w.ViewOption, 4);
}

}  // namespace

namespace {

TEST_F(ConsoleWindows, FieldsTakeOnlyLiveComponentsOfTheirClass)
{
    TfrmTextView& w = session.Win();
    QAction* about = w.mnuAbout;
    QListWidget* list = w.lstKey;
    Run("VCLSelectForms frmTextView");
    struct Case {
        const char* line;
        Lines printed;
        QAction* aboutAfter;
    } cases[] = {
        {"VCLSetField frmText* MNUABOUT frmTextView.mnuFind", {"frmTextView:mnuAbout"}, w.mnuFind},
        {"VCLSetField * mnuAbout frmTextView.mnuAbout", {"frmTextView:mnuFind"}, about},
        // Not a menu item, no component, a raw number: refused.
        {"VCLSetField * mnuAbout frmTextView.lstKey",
         {"frmTextView:mnuAbout",
          "VCLSetField: frmTextView.lstKey is no live component of the field's class; mnuAbout was kept"},
         about},
        {"VCLSetField * mnuAbout 0",
         {"frmTextView:mnuAbout", "VCLSetField: 0 is no live component of the field's class; mnuAbout was kept"},
         about},
        {"VCLSetField * mnuAbout 94371840",
         {"frmTextView:mnuAbout",
          "VCLSetField: 94371840 is no live component of the field's class; mnuAbout was kept"},
         about},
        // A mask that does not match, a field the window does not have.
        {"VCLSetField frmOther mnuAbout frmTextView.mnuFind", {}, about},
        {"VCLSetField * mnuNothing frmTextView.mnuFind", {}, about},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.printed) << c.line;
        EXPECT_EQ(w.mnuAbout, c.aboutAfter) << c.line;
    }
    EXPECT_EQ(w.lstKey, list);

    // A component the console made could be destroyed by the console later.
    Run("VCLNew QCheckBox frmTextView chkMade");
    EXPECT_EQ(Run("VCLSetField * chkFixLength frmTextView.chkMade").size(), 2u);
    EXPECT_EQ(w.chkFixLength->objectName(), QStringLiteral("chkFixLength"));
    Run("VCLSetField * mnuAbout", crFailed);
}

TEST_F(ConsoleWindows, ToolWindowHandlersAreInTheTable)
{
    struct Case {
        QWidget* form;
        const char* component;
        const char* signal;
        const char* slot;
    } cases[] = {
        {frmInternal, "Tree", "currentItemChanged(QTreeWidgetItem*,QTreeWidgetItem*)", "TreeChange"},
        {frmInternal, "btnSave", "clicked()", "btnSaveClick"},
        {frmInternal, "btnCancel", "clicked()", "reject"},
        {frmZarniPatch, "btnGo", "clicked()", "btnGoClick"},
        {frmZarniPatch, "btnClose", "clicked()", "accept"},
        {frmSearchReplace, "btnScan", "clicked()", "btnScanClick"},
        {frmAboutZarni, "BitBtn1", "clicked()", "accept"},
        {frmZarniIndex, "btnLGP", "clicked()", "btnLGPClick"},
        {frmZarniIndex, "btnScan", "clicked()", "btnScanClick"},
        {frmZarniIndex, "btnCancel", "clicked()", "reject"},
        {frmZarniBackground, "cmbLayer", "currentIndexChanged(int)", "cmbLayerChange"},
        {frmZarniBackground, "btnExport", "clicked()", "btnExportClick"},
        {frmZarniBackground, "btnImport", "clicked()", "btnImportClick"},
        {frmZarniBackground, "btnSave", "clicked()", "btnSaveClick"},
        {frmZarniBackground, "BitBtn1", "clicked()", "reject"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.form, nullptr);
        QObject* component = Screen().FindComponent(c.form, QString::fromLatin1(c.component));
        ASSERT_NE(component, nullptr) << c.component;
        const FormRegistry::EventHandler h = Screen().GetEventHandler(component, QString::fromLatin1(c.signal));
        EXPECT_EQ(h.receiver, c.form) << c.component;
        EXPECT_EQ(h.slotName.toStdString(), c.slot) << c.component;
    }
    // A handler called by name from the console.
    frmAboutZarni->show();
    Run("VCLSelectForms frmAboutZarni");
    Run("VCLCall accept");
    EXPECT_FALSE(frmAboutZarni->isVisible());
}

TEST_F(ConsoleWindows, EveryWindowPublishesItsComponentsAsFields)
{
    // Every component a window owns directly is one of its published fields,
    // referring to that component. Not fields: the main window's menu bar and
    // the action of the background menu's submenu (the code reaches them
    // through the window and the submenu), and the patch maker's radio box,
    // whose field radStub is the group of its buttons.
    QStringList missing;
    int checked = 0;
    for (QWidget* form : Screen().Forms()) {
        for (QObject* c : Screen().Components(form)) {
            const QString name = c->objectName();
            if (name.isEmpty() || Screen().Owner(c) != form)
                continue;
            ++checked;
            if (!Screen().HasField(form, name) || Screen().FieldValue(form, name) != c)
                missing << form->objectName() + "." + name;
        }
    }
    EXPECT_GT(checked, 150);
    EXPECT_EQ(missing.join(QLatin1Char(' ')).toStdString(), "frmTextView.mnuMain frmTextView.Resizewindowby1Item frmZarniPatch.radStub");
    // A field of a tool window changed from the console, and refused.
    Run("VCLSelectForms frmZarniIndex");
    EXPECT_EQ(Run("VCLSetField * btnCancel frmZarniIndex.btnScan"), Lines{"frmZarniIndex:btnCancel"});
    EXPECT_EQ(frmZarniIndex->btnCancel, frmZarniIndex->btnScan);
    Run("VCLSetField * btnCancel frmZarniIndex.btnCancel");
    EXPECT_EQ(Run("VCLSetField * Progress frmZarniIndex.btnScan").size(), 2u);
    EXPECT_EQ(frmZarniIndex->Progress->objectName(), QStringLiteral("Progress"));
}

TEST_F(ConsoleWindows, StatusPanelsAndListColumnsAreCollections)
{
    TfrmTextView& w = session.Win();
    const Lines tree = Run("VCLPrintTree");
    EXPECT_TRUE(Has(tree, "  Status: TStatusBar"));
    EXPECT_TRUE(Has(tree, "  lstItems: TListView"));
    EXPECT_TRUE(Has(tree, "  lstSound: TListView"));
    for (const std::string& line : tree)
        EXPECT_EQ(line.find("pnl"), std::string::npos) << line;
    ASSERT_EQ(w.Status->Panels()->Count(), 3);
    EXPECT_EQ(frmSearchReplace->lstItems->Columns()->Count(), 2);

    // The panels' texts and widths through the text form.
    Run("VCLSelectComponent frmTextView.Status");
    Run("VCLSelectComponent frmSearchReplace.lstItems");
    Run("VCLBeginEdit");
    Run("VCLEdit Status Text \"'Ready'\"");
    Run("VCLEdit lstItems Caption \"'Column'\"");
    Run("VCLSet lstItems Width 60");
    Run("VCLApplyEdit");
    EXPECT_EQ(w.pnlMessage->text(), QStringLiteral("Ready"));
    EXPECT_EQ(w.pnlSpare->text(), QStringLiteral("Ready"));
    EXPECT_EQ(frmSearchReplace->lstItems->headerItem()->text(1), QStringLiteral("Column"));
    EXPECT_EQ(frmSearchReplace->lstItems->columnWidth(0), 60);
    EXPECT_EQ(frmSearchReplace->lstItems->columnWidth(1), 125);
}

TEST_F(ConsoleWindows, EveryWindowReadsBackItsOwnTextForm)
{
    // Begin and apply with no edit in between leave every window as it was:
    // its text form, taken again, is the same line for line. The dialogs
    // declare "modal" again over the widget's read-only one (a line is read
    // into the property the writer wrote it from), and setting a value the
    // component holds already could still change it (a read-only memo's
    // text turns its undo off; an empty folder stands for the current one).
    const QList<QWidget*> forms = Screen().Forms();
    EXPECT_EQ(forms.size(), 11);
    for (QWidget* form : forms) {
        const std::string name = form->objectName().toStdString();
        Run("VCLClearSelection");
        Run("VCLSelectForms " + name);
        Run("VCLBeginEdit");
        const Lines before = SnapshotLines(name);
        ASSERT_GT(before.size(), 2u) << name;
        std::string error;
        try {
            EXPECT_EQ(console->ExecuteLine("VCLApplyEdit"), crOK) << name;
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "") << name;
        Drain();
        Run("VCLBeginEdit");
        EXPECT_EQ(SnapshotLines(name), before) << name;
    }
}

TEST(FormRegistryFields, SetOnlyToLiveObjectsOfTheFieldsClass)
{
    EditorTestApplication();
    FormRegistry registry;
    auto* holder = new QObject();
    QAction* field = nullptr;
    registry.RegisterField(holder, "actGo", field);
    QAction action(nullptr);
    QObject plain;
    EXPECT_TRUE(registry.HasField(holder, QStringLiteral("ACTGO")));
    EXPECT_EQ(registry.FieldClassName(holder, QStringLiteral("actGo")), QStringLiteral("QAction"));
    EXPECT_FALSE(registry.SetField(holder, QStringLiteral("actGo"), &plain));
    EXPECT_FALSE(registry.SetField(holder, QStringLiteral("actGo"), nullptr));
    EXPECT_EQ(field, nullptr);
    EXPECT_TRUE(registry.SetField(holder, QStringLiteral("actGo"), &action));
    EXPECT_EQ(field, &action);
    EXPECT_EQ(registry.FieldValue(holder, QStringLiteral("actGo")), &action);
    // The holder's fields go with it.
    delete holder;
    EXPECT_FALSE(registry.HasField(holder, QStringLiteral("actGo")));
}

}  // namespace
