// The component selection and printing commands on two test forms with
// owned components and a test object with one property per kind: paths,
// masks and class selection as tables, printed trees, and a component
// destroyed while selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QVariant>

#include "base/DebugLog.h"
#include "base/VellExceptions.h"
#include "console/ConVisual.h"
#include "console/vellcon.h"
#include "editor/Collections.h"
#include "editor/FormRegistry.h"
#include "tests/console/ConsoleFolder.h"
#include "tests/fixtures/EditorApp.h"

// The defaults here are the numbers the tests expect: Count 42, Ratio 0.1, Options 5, Mode 2. A
// changed default, a new property or a new signal shows up in the exact lists of
// PropertyValuesAndEventsPrinted and TextFormWrittenEditedAndAppliedBack, and has to be carried
// over there. MEMBER properties without NOTIFY write straight into the field, so setting one emits
// no signal; Options goes through its accessor pair instead.
class TTestThing : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER count)
    Q_PROPERTY(bool Active MEMBER active)
    Q_PROPERTY(double Ratio MEMBER ratio)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(TMode Mode MEMBER mode)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QObject* Link MEMBER link)
    Q_PROPERTY(QRect Box MEMBER box)
    Q_PROPERTY(QVariant Any MEMBER any)
    Q_PROPERTY(QChar Letter MEMBER letter)
    Q_PROPERTY(qint64 Big MEMBER big)

public:
    // The values run 0, 1, 2, and the tests lean on that: mdAuto prints as "2 (mdAuto)", index 1
    // in the editor's pick list is mdOn, and 5 is a number with no name that VCLAlter has to leave
    // aside.
    enum TMode { mdOff, mdOn, mdAuto };
    Q_ENUM(TMode)
    enum TOption { opOne = 1, opTwo = 2, opFour = 4 };
    // The three options are the bits 1, 2 and 4, so 7 is the largest set they can form. The value
    // 8 lies outside them, which EachValueKindSetFromText uses as a number that is not taken.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    int count = 42;
    bool active = false;
    double ratio = 0.1;
    QString caption = QStringLiteral("Hello");
    TMode mode = mdAuto;
    // 1 | 4 = 5, with opTwo left out on purpose of the tests: the printed value is "5: Set of
    // TOption", the text form reads [opOne, opFour], and checking the missing option in the editor
    // gives 7.
    TOptions options = TOptions(opOne | opFour);
    QObject* link = nullptr;
    QRect box;
    QVariant any = QVariant(7);
    QChar letter = QLatin1Char('Z');
    qint64 big = 1;

    TOptions Options() const { return options; }
    void SetOptions(TOptions value) { options = value; }

    // Raised by poke and by twoArgs alike, so a call of twoArgs that should have been refused
    // would show up as one count too many.
    int pokes = 0;
    QObject* lastSender = nullptr;

public slots:
    void poke() { ++pokes; }
    // Keeps the argument it was given, which lets a test see what VCLCallEvent passes as the
    // sender.
    void hit(QObject* sender) { lastSender = sender; }
    void twoArgs(int, int) { ++pokes; }

signals:
    // Nothing in the class emits the signals. The tests emit changed themselves, and pinged is
    // there for the printed event list.
    void changed(int value);
    void pinged();
};

// A form with handlers of its own.
class TTestForm : public QWidget {
    Q_OBJECT

public:
    int clicks = 0;
    int lastValue = 0;

public slots:
    // The two slots differ in signature so that binding can be tested both ways: btnGoClick fits
    // clicked(), while thingChanged needs an int and fits changed(int) but not pressed().
    void btnGoClick() { ++clicks; }
    void thingChanged(int value) { lastValue = value; }
};

namespace {

using Lines = std::vector<std::string>;

// The value text as the library prints it, read back through a printed
// selection (this program does not link the library's routines).
std::string PropertyValueTextOf(QObject* instance, const QMetaProperty& prop);

// The folder, the window and the console live for the whole suite, while the two forms and their
// components are built anew for each test. Whatever a test leaves in the console is therefore
// cleared by SetUp, and whatever it changes on the forms goes away in TearDown.
class ConsoleVCL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application object has to exist before the first widget is constructed, and
        // TfrmVellConsole is the first one here. Qt aborts on a widget made without a
        // QApplication.
        EditorTestApplication();
        folder = new ConsoleFolder(true);
        // The window makes the console and hands it "Screen"; it is not
        // itself on the form list here, so the list holds the test forms only.
        window = new TfrmVellConsole();
        console = ConsoleInstance();
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse of the order in SetUpTestSuite: the window first, then the
        // console it was connected to, and the folder last.
        delete window;
        FreeConsoleInstance();
        delete folder;
    }
    void SetUp() override
    {
        one = new TTestForm();
        one->setObjectName("frmOne");
        // Qt's parent chain is one, pnlMain, btnGo, whereas the registry below lists the panel and
        // the button side by side under the form. Tests of paths, trees and VCLSetParent depend on
        // the two structures differing.
        pnlMain = new QFrame(one);
        pnlMain->setObjectName("pnlMain");
        btnGo = new QPushButton(pnlMain);
        btnGo->setObjectName("btnGo");
        thing = new TTestThing();
        // A plain QObject owned by the form but not a widget, so it has no place on the screen;
        // VCLSetParent is expected to refuse it.
        thing->setParent(one);
        thing->setObjectName("thing");
        two = new QWidget();
        two->setObjectName("frmTwo");
        edtName = new QLineEdit(two);
        edtName->setObjectName("edtName");
        // Has no object name on purpose. It is the "" line in printed selections, the "  :
        // QPushButton" line in the tree and "[No name]" in the property editor.
        unnamed = new QPushButton(two);
        // The order of registration is the order the tests expect in printed selections and trees:
        // frmOne before frmTwo, and the components of each form as registered below.
        Screen().RegisterForm(one);
        Screen().RegisterForm(two);
        // The button sits on the panel but belongs to the form.
        for (QObject* c : {static_cast<QObject*>(pnlMain), static_cast<QObject*>(btnGo), static_cast<QObject*>(thing)})
            Screen().RegisterComponent(one, c);
        Screen().RegisterComponent(two, edtName);
        Screen().RegisterComponent(two, unnamed);
        // The console is shared by the suite, so its stack is emptied before each test; several
        // tests begin by expecting no selection. Draining afterwards keeps lines from earlier work
        // out of the first Run.
        console->ExecuteLine("Stack_Empty");
        Drain();
    }
    void TearDown() override
    {
        // The forms are the two objects the fixture deletes; the widgets and the test object below
        // them go with their Qt parents. A component a test has already deleted has removed itself
        // from its parent's child list, so it is not deleted twice.
        delete one;
        delete two;
    }
    // Reading takes a line off the console's queue, so a second call right after the first returns
    // an empty list.
    Lines Drain()
    {
        Lines lines;
        while (console->HasOutput())
            lines.push_back(console->ReadOutput());
        return lines;
    }
    // Returns what this line printed, provided the output before it was drained. Calls made
    // directly through ExecuteLine leave their output queued for the next Run. A wrong result code
    // is reported with the command text but does not stop the test.
    Lines Run(const std::string& line, TCommandResult expected = crOK)
    {
        EXPECT_EQ(console->ExecuteLine(line), expected) << line;
        return Drain();
    }
    // The snapshot VCLBeginEdit took of the component of that name.
    TStringList* Snapshot(const std::string& name)
    {
        // CopyState puts the snapshot under the name "snap" into the list at Items(0) of the
        // console's context. The object reached that way is the one VCLApplyEdit reads: tests
        // change its lines directly and see the change applied. After another VCLBeginEdit they
        // fetch it again.
        EXPECT_EQ(console->ExecuteLine("CopyState ConVCL_ComponentEdit." + name + " snap"), crOK);
        auto* state = static_cast<TStringList*>(console->Context()->Items(0));
        const int at = state->IndexOf("snap");
        // The negative index means no such entry. The null result is what callers test with
        // ASSERT_TRUE before they touch the lines.
        if (at < 0)
            return nullptr;
        return static_cast<TStringList*>(static_cast<TConObjectRecord*>(state->Objects(at))->object);
    }
    // The lines of a snapshot from the first line equal to first to the
    // first line equal to last after it.
    static Lines Slice(const TStringList& lines, const std::string& first, const std::string& last)
    {
        Lines out;
        for (int i = 0; i < lines.Count(); ++i) {
            // Lines are skipped until the first match, and the test on out.empty() ends the
            // skipping for good once one line is in. If first does not occur, the result is empty.
            if (out.empty() && lines[i] != first)
                continue;
            out.push_back(lines[i]);
            // The size check keeps the opening line from closing the slice as well when first and
            // last are the same text. If last does not occur, the slice runs to the end of the
            // list.
            if (lines[i] == last && out.size() > 1)
                break;
        }
        return out;
    }
    static ConsoleFolder* folder;
    static TfrmVellConsole* window;
    // Borrowed from ConsoleInstance and released through FreeConsoleInstance, not with delete.
    static TConsole* console;
    // one and two are owned by the fixture. The pointers after them are borrowed from the Qt tree
    // below the forms, so a test that deletes such a component also sets its pointer to null.
    TTestForm* one = nullptr;
    QWidget* two = nullptr;
    QFrame* pnlMain = nullptr;
    QPushButton* btnGo = nullptr;
    QLineEdit* edtName = nullptr;
    QPushButton* unnamed = nullptr;
    TTestThing* thing = nullptr;
};

ConsoleFolder* ConsoleVCL::folder = nullptr;
TfrmVellConsole* ConsoleVCL::window = nullptr;
TConsole* ConsoleVCL::console = nullptr;

TEST_F(ConsoleVCL, PathsNameOwnedComponents)
{
    struct Case {
        const char* path;
        TCommandResult result;
        // Null and "" mean different things: null expects no printed line at all, while "" expects
        // one empty line, which is how the unnamed button prints.
        const char* selected;
    } cases[] = {
        {"frmOne", crOK, "frmOne"},
        {"frmOne.btnGo", crOK, "btnGo"},
        {"frmOne.pnlMain.btnGo", crFailed, nullptr},  // ownership, not the parent control
        {"frmOne.thing", crOK, "thing"},
        {"frmTwo..", crOK, ""},                       // an empty name finds the unnamed component
        {"frmone", crFailed, nullptr},                // names compare with case
        {"nothing.btnGo", crFailed, nullptr},
        {"frmOne.nothing", crFailed, nullptr},
        {".", crFailed, nullptr},
    };
    // The selection is cleared before each path because selections add up; a failing path is then
    // checked against an empty printout and not against what the case before it had selected.
    for (const Case& c : cases) {
        Run("VCLClearSelection");
        Run("VCLSelectComponent \"" + std::string(c.path) + "\"", c.result);
        const Lines got = Run("VCLPrintSelection");
        EXPECT_EQ(got, c.selected ? Lines{c.selected} : Lines{}) << c.path;
    }
    // An empty path finds nothing and still leaves a selection.
    TStringList emptyPath;
    emptyPath.Add("");
    // The argument list is handed over directly, without going through the parsing of a command
    // line, so the command surely receives one argument that is empty.
    EXPECT_EQ(console->ExecuteCommand("VCLSelectComponent", &emptyPath), crFailed);
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"0"});
}

TEST_F(ConsoleVCL, MasksAndClassSelection)
{
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"0"});
    // Counting works without a selection and gives 0, but choosing children needs forms or
    // components to start from and fails.
    Run("VCLSelectChildren *", crFailed);  // no selection yet
    Run("VCLSelectForms *");
    Run("VCLSelectForms frm*");
    // Selecting adds without looking for duplicates: "*" takes both forms, "frm*" takes the same
    // two again, and 2 + 2 = 4.
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"4"});
    Run("VCLClearSelection");
    Run("VCLSelectForms frmO*;frmT?o");
    // A semicolon separates masks, and a form is taken if one of them matches. "frmO*" gives
    // frmOne; in "frmT?o" the question mark stands for the w of frmTwo.
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"frmOne", "frmTwo"}));
    Run("VCLSelectChildren *");
    // Without a second argument the children are added behind the forms they came from, which stay
    // selected. They follow form by form, and the last, empty line is the unnamed button.
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"frmOne", "frmTwo", "pnlMain", "btnGo", "thing", "edtName", ""}));
    Run("VCLClearSelection");
    Run("VCLSelectForms *");
    // An unnamed component matches every mask without a "/" in front, and
    // so no negated one.
    Run("VCLSelectChildren /btn* 1");
    // With the argument 1 the children replace the forms, so frmOne and frmTwo are gone from the
    // list. "/btn*" takes names that do not match btn*, which drops btnGo, and the unnamed button
    // is missing as described above.
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"pnlMain", "thing", "edtName"}));
    Run("VCLClearSelection");
    Run("VCLSelectForms *");
    Run("VCLSelectChildren * 1");
    Run("VCLSelectClasses QPushButton except");
    // "except" turns the selection down to the components of that class: out of five children the
    // two push buttons remain.
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"btnGo", ""}));
    Run("VCLClearSelection");
    Run("VCLSelectForms *");
    Run("VCLSelectChildren * 1");
    Run("VCLSelectClasses qabstractbutton except inherits");
    // The class name is matched without regard to case, and "inherits" lets a base class count.
    // Both buttons are QPushButton objects, found here through QAbstractButton.
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"btnGo", ""}));
    Run("VCLSelectClasses QPush* remove");
    // "remove" is the opposite of "except": the matching components go. The two buttons were all
    // that was left, so nothing is printed.
    EXPECT_EQ(Run("VCLPrintSelection"), Lines{});
    Run("VCLSelectClasses QPushButton", crFailed);
    Run("VCLSelectForms *");
    Run("VCLDeSelect frmT*");
    EXPECT_EQ(Run("VCLPrintSelection"), Lines{"frmOne"});
    // The name stored at selection time still matches after a rename.
    one->setObjectName("frmRenamed");
    Run("VCLDeSelect frmOne");
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"0"});
}

TEST_F(ConsoleVCL, PropertyValuesAndEventsPrinted)
{
    Run("VCLSelectComponent frmOne.thing");
    const Lines got = Run("VCLPrintSelection full");
    // Properties and events are sorted without regard to case, which is why objectName stands
    // between Mode and Options. An event is named "On" plus the signal with a capital letter.
    // destroyed appears twice because Qt gives a signal with a default argument a second entry
    // without it, and its unnamed parameter prints as Arg1.
    const Lines expected = {
        "thing",
        "{",
        "Properties:",
        "Active = 0 (False) [bool]",
        "Any = 7 [QVariant]",
        "Big = (Not implemented yet, domo...) [qlonglong]",
        "Box = Record type [QRect]",
        "Caption = Hello [QString]",
        "Count = 42 [int]",
        "Letter = Z [QChar]",
        "Link = Class variable [QObject*]",
        "Mode = 2 (mdAuto) [TTestThing::TMode]",
        "objectName = thing [QString]",
        "Options = 5: Set of TOption [QFlags<TTestThing::TOption>]",
        "Ratio = 0.1 [double]",
        "Events:",
        "OnChanged = Procedure( Sender: TObject; value: int ) [changed(int)]",
        "OnDestroyed = Procedure( Sender: TObject ) [destroyed()]",
        "OnDestroyed = Procedure( Sender: TObject; Arg1: QObject* ) [destroyed(QObject*)]",
        "OnObjectNameChanged = Procedure( Sender: TObject; objectName: QString ) [objectNameChanged(QString)]",
        "OnPinged = Procedure( Sender: TObject ) [pinged()]",
        "}",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(ConsoleVCL, TreeFollowsOwnership)
{
    // btnGo is indented like pnlMain although the panel is its parent on the screen: the tree
    // shows what each form owns, one level deep here.
    const Lines names = Run("VCLPrintTree");
    EXPECT_EQ(names, (Lines{"frmOne: TTestForm", "  pnlMain: QFrame", "  btnGo: QPushButton", "  thing: TTestThing",
                            "frmTwo: QWidget", "  edtName: QLineEdit", "  : QPushButton"}));
    // The detail word compares with case: "Properties" prints names only.
    EXPECT_EQ(Run("VCLPrintTree Properties"), names);
    const Lines detailed = Run("VCLPrintTree properties");
    ASSERT_GT(detailed.size(), 10u);
    EXPECT_EQ(detailed[0], "frmOne: TTestForm");
    EXPECT_EQ(detailed[1], "{");
    EXPECT_EQ(detailed[2], "  Properties:");
    // The block of thing is searched for and not addressed by index, because the lines before it
    // list the properties of Qt's own widget classes and their number depends on the Qt version.
    const auto thingAt = std::find(detailed.begin(), detailed.end(), "  thing: TTestThing");
    ASSERT_NE(thingAt, detailed.end());
    // A component's block is indented two spaces deeper than a form's: "{" at column 0 for frmOne
    // becomes "  {" for thing, and "  Properties:" becomes "    Properties:".
    EXPECT_EQ(*(thingAt + 1), "  {");
    EXPECT_EQ(*(thingAt + 2), "    Properties:");
    EXPECT_EQ(*(thingAt + 3), "    Active = 0 (False) [bool]");
}

TEST_F(ConsoleVCL, AComponentDestroyedWhileSelectedIsForgotten)
{
    Run("VCLSelectComponent frmOne.btnGo");
    Run("VCLSelectComponent frmOne.thing");
    // Deleted behind the console's back, with two entries selected. The count has to drop from 2
    // to 1 without another command in between, and printing must not reach the dead object.
    delete btnGo;
    btnGo = nullptr;
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"1"});
    EXPECT_EQ(Run("VCLPrintSelection"), Lines{"thing"});
    // thing owns nothing, so this adds no entry, and the removal after it finds no button. Both
    // commands walk over the selection once more after the deletion.
    Run("VCLSelectChildren *");
    Run("VCLSelectClasses QPushButton remove");
    EXPECT_EQ(Run("VCLPrintSelection"), Lines{"thing"});
}

// Ignores the instance and reads the printout of the whole selection, so the caller must have the
// object selected. The first line starting with the property's name wins; a property that is not
// printed gives an empty string.
std::string PropertyValueTextOf(QObject*, const QMetaProperty& prop)
{
    TConsole* console = ConsoleInstance();
    console->ExecuteLine("VCLPrintSelection properties");
    // Worked through on "Count = 16 [int]": the start text "Count = " is 8 characters long, the
    // last " [" is at 10, and the 2 characters between them are "16". Searching for the last
    // bracket keeps a value that itself contains " [" whole.
    const std::string start = std::string(prop.name()) + " = ";
    std::string found;
    // The loop goes on after the value is found, so no line of this printout is left over for the
    // next Run.
    while (console->HasOutput()) {
        const std::string line = console->ReadOutput();
        if (found.empty() && line.rfind(start, 0) == 0)
            found = line.substr(start.size(), line.rfind(" [") - start.size());
    }
    return found;
}

TEST_F(ConsoleVCL, EachValueKindSetFromText)
{
    // The rows run in order on the same object, and those marked unchanged expect the value left
    // by the row before. "$10" is hexadecimal, hence 16. In the sets 2 + 4 gives 6, 8 has no
    // option of its own and leaves 3, and the unknown name in the last set is passed over, leaving
    // opOne alone.
    struct Case {
        const char* prop;
        const char* text;
        const char* printed;  // the value text afterwards
    } cases[] = {
        {"Count", "7", "7"},
        {"Count", "$10", "16"},
        {"Count", "abc", "16"},           // no number: unchanged
        {"Count", "99999999999", "16"},   // out of range: unchanged
        {"Active", "true", "1 (True)"},
        {"Active", "0", "0 (False)"},
        {"Active", "maybe", "0 (False)"},
        {"Mode", "MDON", "1 (mdOn)"},
        {"Mode", "0", "0 (mdOff)"},
        {"Mode", "5", "0 (mdOff)"},       // no such value: unchanged
        {"Mode", "junk", "0 (mdOff)"},
        {"Options", "[opTwo, opFour]", "6: Set of TOption"},
        {"Options", "[]", "0: Set of TOption"},
        {"Options", "3", "3: Set of TOption"},
        {"Options", "8", "3: Set of TOption"},
        {"Options", "[ OPONE,nothing ]", "1: Set of TOption"},
        {"Caption", "New text", "New text"},
        {"Ratio", "2.5", "2.5"},
        {"Letter", "Q", "Q"},
        {"Any", "words", "words"},
        {"Box", "1", "Record type"},
    };
    Run("VCLSelectComponent frmOne.thing");
    Run("VCLSelectComponent frmOne.btnGo");  // has none of these: skipped
    for (const Case& c : cases) {
        // Run expects crOK for each row, also for a text that is not taken. A refused value is
        // therefore visible in the printed property and not in the result of the command.
        Run("VCLAlter " + std::string(c.prop) + " \"" + c.text + "\"");
        const QMetaObject* mo = thing->metaObject();
        const std::string printed = PropertyValueTextOf(thing, mo->property(mo->indexOfProperty(c.prop)));
        EXPECT_EQ(printed, c.printed) << c.prop << " = " << c.text;
    }
    // A float behaves differently from the other kinds: a text that is no number raises
    // EConvertError where Count silently kept its value. The 2.5 checked next comes from the Ratio
    // row of the table.
    EXPECT_THROW(console->ExecuteLine("VCLAlter Ratio x"), EConvertError);
    EXPECT_EQ(thing->ratio, 2.5);
    // A component property takes only a component of its class.
    Run("VCLAlter Link frmTwo.edtName");
    // The path names a component of the other form, which shows that Link is looked up among the
    // registered forms and not just among the owner's components.
    EXPECT_EQ(thing->link, edtName);
    Run("VCLAlter Link frmTwo.nothing");
    EXPECT_EQ(thing->link, edtName);
    Run("VCLAlter", crFailed);
}

TEST_F(ConsoleVCL, MethodsCalledByNameOnlyInShapesTheConsoleCanCall)
{
    Run("VCLSelectComponent frmOne.thing");
    Run("VCLSelectComponent frmOne.btnGo");
    // The name is found without regard to case. btnGo is selected too and has no such method, yet
    // the command succeeds because thing has it.
    Run("VCLCall POKE");
    EXPECT_EQ(thing->pokes, 1);
    Run("VCLCall noSuchMethod", crFailed);
    Run("VCLCall twoArgs", crFailed);
    // hit exists but needs an argument, which VCLCall does not supply. VCLCallEvent does, and
    // passes the selected object itself.
    Run("VCLCall hit", crFailed);
    Run("VCLCallEvent hit");
    EXPECT_EQ(thing->lastSender, thing);
    Run("VCLCallEvent poke");
    // The count is 2: one from VCLCall and one from VCLCallEvent, which also accepts a method
    // without parameters. The refused twoArgs would have made it 3.
    EXPECT_EQ(thing->pokes, 2);
}

TEST_F(ConsoleVCL, NewComponentsParentsAndKilledChildren)
{
    // The number before anything is created, 3 with the components from SetUp. The checks below
    // compare with it to show that refused commands add nothing and that VCLKillChildren takes
    // away exactly what was added.
    const int owned = Screen().ComponentCount(one);
    Run("VCLNew QPushButton frmOne btnNew");
    QObject* made = Screen().FindComponent(one, "btnNew");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<QWidget*>(made)->parentWidget(), one);
    // A refused name leaves nothing behind.
    EXPECT_THROW(console->ExecuteLine("VCLNew QPushButton frmOne btnNew"), EInvalidOperation);
    // Here the name itself is refused, as it begins with a digit; the line before failed because
    // the name was already in use on that form.
    EXPECT_THROW(console->ExecuteLine("VCLNew QLabel frmOne 1bad"), EInvalidOperation);
    EXPECT_EQ(Screen().ComponentCount(one), owned + 1);
    Run("VCLNew TNoSuchClass frmOne x", crFailed);
    Run("VCLNew QPushButton frmNowhere x", crFailed);
    Run("VCLNew QPushButton frmOne", crFailed);

    // Moves the button on the screen and leaves its owner alone: the path frmOne.btnGo still finds
    // it on the next line, when it already sits on frmTwo.
    Run("VCLSetParent frmOne.btnGo frmTwo");
    EXPECT_EQ(btnGo->parentWidget(), two);
    Run("VCLSetParent frmOne.btnGo frmOne.pnlMain");
    // btnGo is on the panel again at this point, so the move would make a ring of parents.
    Run("VCLSetParent frmOne.pnlMain frmOne.btnGo", crFailed);  // its own child
    Run("VCLSetParent frmOne.pnlMain frmOne.pnlMain", crFailed);
    Run("VCLSetParent frmOne.thing frmTwo", crFailed);
    // One check after the three refused moves: the button is still where the last successful one
    // put it.
    EXPECT_EQ(btnGo->parentWidget(), pnlMain);

    // Only what the console made is destroyed; the program's own stay.
    QPointer<QObject> watch(made);
    Run("VCLSelectForms frmOne");
    EXPECT_EQ(Run("VCLKillChildren frm*"),
              (Lines{"VCLKillChildren: pnlMain belongs to the program and was kept",
                     "VCLKillChildren: btnGo belongs to the program and was kept",
                     "VCLKillChildren: thing belongs to the program and was kept"}));
    // The QPointer turns null when the object is destroyed, so this shows that btnNew was really
    // deleted and not just taken off the form's list.
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(Screen().ComponentCount(one), owned);
}

TEST_F(ConsoleVCL, EventsBoundToHandlersOfTheOwningForm)
{
    Run("VCLSelectComponent frmOne.btnGo");
    Run("VCLAlter OnClicked btngoclick");
    // The command was given in lower case, and the binding holds the name as it is declared in the
    // class.
    EXPECT_EQ(Screen().GetEventHandler(btnGo, "clicked()").slotName, QStringLiteral("btnGoClick"));
    btnGo->click();
    EXPECT_EQ(one->clicks, 1);
    // A handler of another signature leaves the event as it was.
    Run("VCLAlter OnPressed thingChanged");
    // No receiver means the event is still unbound. The command itself reported success, so the
    // registry has to be asked.
    EXPECT_EQ(Screen().GetEventHandler(btnGo, "pressed()").receiver, nullptr);
    Run("VCLClearSelection");
    Run("VCLSelectComponent frmOne.thing");
    Run("VCLAlter OnChanged thingChanged");
    emit thing->changed(5);
    EXPECT_EQ(one->lastValue, 5);
    Run("VCLAlter OnChanged noSuchHandler");
    // An unknown handler name does not unbind the event: the handler set before is still there.
    EXPECT_EQ(Screen().GetEventHandler(thing, "changed(int)").slotName, QStringLiteral("thingChanged"));
    // The table's row for the form's class.
    ASSERT_EQ(console->ExecuteLine("CopyState ConVCL_EventList.TTestForm row"), crOK);
    auto* state = static_cast<TStringList*>(console->Context()->Items(0));
    auto* record = static_cast<TConObjectRecord*>(state->Objects(state->IndexOf("row")));
    auto* row = static_cast<TStringList*>(record->object);
    // "Self" takes the first place of the row, so handlers start at index 1. The checks for at
    // least 1 also fail on the negative index of a missing entry.
    EXPECT_EQ((*row)[0], "Self");
    EXPECT_GE(row->IndexOf("btnGoClick=Procedure( Sender: TObject )"), 1);
    EXPECT_GE(row->IndexOf("thingChanged=Procedure( Sender: TObject; value: int )"), 1);
}

TEST_F(ConsoleVCL, TextFormWrittenEditedAndAppliedBack)
{
    Run("VCLBeginEdit", crFailed);  // no selection
    Run("VCLSelectComponent frmOne.thing");
    Run("VCLBeginEdit");
    ASSERT_EQ(console->ExecuteLine("CopyState ConVCL_ComponentEdit.thing snap"), crOK);
    auto* state = static_cast<TStringList*>(console->Context()->Items(0));
    auto* snap = static_cast<TStringList*>(
        static_cast<TConObjectRecord*>(state->Objects(state->IndexOf("snap")))->object);
    // The text form keeps the order of declaration, unlike the sorted printout, and holds seven
    // properties. Link, Box, Any and Big have no line, and neither does the object's name, which
    // stands in the first line.
    EXPECT_EQ(snap->Text(), "object thing: TTestThing\r\n  Count = 42\r\n  Active = False\r\n  Ratio = 0.1\r\n"
                            "  Caption = 'Hello'\r\n  Mode = mdAuto\r\n  Options = [opOne, opFour]\r\n"
                            "  Letter = 'Z'\r\nend\r\n");
    // The value is Pascal text: the doubled quote stands for one quote character, and #13#10 adds
    // a carriage return and a line feed between the two quoted parts.
    Run("VCLEdit * Capt* \"'It''s done'#13#10'ok'\"");
    Run("VCLSet thing count 5");
    Run("VCLSet thing Ratio 2.5");
    // Takes the Mode line out of the text. A property without a line is not written on applying,
    // so the mode stays mdAuto instead of falling back to 0.
    Run("VCLClear * Mode x");
    Run("VCLEdit other* Active True");  // another component's lines stay
    Run("VCLApplyEdit");
    EXPECT_EQ(thing->caption, QStringLiteral("It's done\r\nok"));
    EXPECT_EQ(thing->count, 5);
    EXPECT_EQ(thing->ratio, 2.5);
    EXPECT_EQ(thing->mode, TTestThing::mdAuto);
    EXPECT_FALSE(thing->active);
    // A text that does not read changes nothing at all.
    Run("VCLSet thing Count 9");
    // Adds a line that the class cannot satisfy, after a valid change of Count to 9. Since Count
    // stays 5, the text must be read to its end before the first value is written.
    Run("VCLSet thing NoSuchProperty 1");
    EXPECT_THROW(console->ExecuteLine("VCLApplyEdit"), EReadError);
    EXPECT_EQ(thing->count, 5);
    Run("VCLEdit", crFailed);
}

TEST_F(ConsoleVCL, TextFormReachesOwnedComponentsAndKeepsToItsComponent)
{
    // The form alone is selected, yet its snapshot also contains the blocks of the components it
    // owns, which is how the edit below reaches thing.
    Run("VCLSelectForms frmOne");
    Run("VCLBeginEdit");
    Run("VCLEdit thing Count 77");
    Run("VCLEdit frmOne Count 1");  // the form has no Count line: nothing
    Run("VCLApplyEdit");
    EXPECT_EQ(thing->count, 77);
    // A snapshot belongs to the component it was taken of: another component
    // that takes the name later does not receive it.
    Run("VCLClearSelection");
    Run("VCLSelectComponent frmOne.thing");
    Run("VCLBeginEdit");
    Run("VCLEdit * Count 1");
    thing->setObjectName("old");
    auto* other = new TTestThing();
    other->setParent(one);
    other->setObjectName("thing");
    Screen().RegisterComponent(one, other);
    // The selection now holds two objects: the one the snapshot was taken of, since renamed, and
    // the new one that carries the name. Neither may receive Count = 1.
    Run("VCLSelectComponent frmOne.thing");
    Run("VCLApplyEdit");
    EXPECT_EQ(other->count, 42);
    EXPECT_EQ(thing->count, 77);  // renamed: skipped
}

// A larger font raises the header's narrowest section in Qt; a column's
// Width is still the width written, before or after the font changed.
TEST_F(ConsoleVCL, AColumnKeepsItsWidthAfterAFontChange)
{
    auto* list = new TListView(two);
    list->setObjectName("lstPairs");
    list->setHeaderLabels({QStringLiteral("Search for"), QStringLiteral("Replace by")});
    list->setColumnWidth(0, 100);
    Screen().RegisterComponent(two, list);
    QFont big = two->font();
    big.setPointSize(83);
    two->setFont(big);
    EXPECT_EQ(list->columnWidth(0), 100);
    Run("VCLSelectComponent frmTwo.lstPairs");
    Run("VCLBeginEdit");
    // The lower-case name finds the Width line of the first column, which is the one checked at
    // the end.
    Run("VCLSet lstPairs width 40");
    Run("VCLApplyEdit");
    EXPECT_EQ(list->columnWidth(0), 40);
}

TEST_F(ConsoleVCL, CollectionItemsWrittenEditedAndAppliedBack)
{
    auto* list = new TListView(two);
    list->setObjectName("lstPairs");
    // Wider than its columns: the last one still keeps the width it is given.
    list->resize(800, 300);
    list->setHeaderLabels({QStringLiteral("Search for"), QStringLiteral("Replace by")});
    list->setColumnWidth(0, 125);
    list->setColumnWidth(1, 125);
    Screen().RegisterComponent(two, list);
    Run("VCLSelectComponent frmTwo.lstPairs");
    Run("VCLBeginEdit");
    // The list is used down to the first successful applies below, since later commands work on
    // the same object and not on a copy of it.
    TStringList* snap = Snapshot("lstPairs");
    ASSERT_TRUE(snap);
    EXPECT_EQ(Slice(*snap, "  Columns = <", "    end>"),
              (Lines{"  Columns = <", "    item", "      Caption = 'Search for'", "      Width = 125", "    end",
                     "    item", "      Caption = 'Replace by'", "      Width = 125", "    end>"}));
    EXPECT_EQ((*snap)[snap->Count() - 1], "end");

    // The items' lines count as lines of the list's block, and their "end"
    // lines do not close it: a property set after them lands before the
    // list's own "end".
    Run("VCLEdit lstPairs Caption \"'Find'\"");
    Run("VCLSet lstPairs width 90");  // the first Width line met
    Run("VCLClear lstPairs toolTip x");
    Run("VCLSet lstPairs toolTip \"'pairs'\"");
    // VCLClear removed the line and VCLSet found none to replace, so it added a new one. Count() -
    // 1 is the closing "end", which makes Count() - 2 the last property.
    EXPECT_EQ((*snap)[snap->Count() - 2], "  toolTip = 'pairs'");
    Run("VCLApplyEdit");
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Find"));
    // VCLEdit changes each matching line in the block, so both captions become Find. VCLSet stops
    // at the first, so the widths are 90 and 125.
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Find"));
    EXPECT_EQ(list->columnWidth(0), 90);
    EXPECT_EQ(list->columnWidth(1), 125);
    EXPECT_EQ(list->toolTip(), QStringLiteral("pairs"));

    // An item added in the text adds a column.
    const int last = snap->IndexOf("    end>");
    ASSERT_GT(last, 0);
    // "end>" closes the item and the collection together. The last item gets a plain "end" so that
    // a further one can follow, and the new item's "end>" closes the collection in its place.
    snap->SetStrings(last, "    end");
    snap->Insert(last + 1, "    item [2]");
    snap->Insert(last + 2, "      Caption = 'Third'");
    snap->Insert(last + 3, "    end>");
    Run("VCLApplyEdit");
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(2), QStringLiteral("Third"));

    // A text that does not read changes nothing, also where it is read
    // before the fault.
    struct Broken {
        const char* line;  // inserted before the third item's "end>"
    } broken[] = {
        {"      NoSuchProperty = 1"},
        {"      Width = 'wide'"},
        {"      item"},
        {"    end"},
        {"      object x: QLabel"},
    };
    // Each round starts from a fresh snapshot and puts a valid caption change in front of the
    // broken line. The caption still reading Find proves that the part before the fault was not
    // applied either.
    for (const Broken& b : broken) {
        Run("VCLBeginEdit");
        snap = Snapshot("lstPairs");
        ASSERT_TRUE(snap);
        Run("VCLEdit lstPairs Caption \"'Changed'\"");
        snap->Insert(snap->IndexOf("    end>"), b.line);
        EXPECT_THROW(console->ExecuteLine("VCLApplyEdit"), EReadError) << b.line;
        EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Find")) << b.line;
        EXPECT_EQ(list->columnCount(), 3) << b.line;
    }
    // An item outside a collection, a collection never closed, "end>"
    // without an item, a property that is no collection.
    const char* outside[][2] = {
        {"    end>", "    item"},
        {"    end>", "    end"},
        {"  Columns = <", "  Columns = <>x"},
        {"    end>", "    end>x"},
    };
    for (const auto& o : outside) {
        Run("VCLBeginEdit");
        snap = Snapshot("lstPairs");
        ASSERT_TRUE(snap);
        // Swaps the first line equal to the left text of the pair for the right one, so each row
        // of the table damages the structure in a single place.
        snap->SetStrings(snap->IndexOf(o[0]), o[1]);
        EXPECT_THROW(console->ExecuteLine("VCLApplyEdit"), EReadError) << o[1];
        EXPECT_EQ(list->columnCount(), 3) << o[1];
    }
    Run("VCLBeginEdit");
    snap = Snapshot("lstPairs");
    snap->Insert(1, "  toolTip = <>");
    EXPECT_THROW(console->ExecuteLine("VCLApplyEdit"), EReadError);
    // An empty collection.
    Run("VCLBeginEdit");
    snap = Snapshot("lstPairs");
    const int open = snap->IndexOf("  Columns = <");
    const int close = snap->IndexOf("    end>");
    ASSERT_GT(close, open);
    // Deletes close - open + 1 lines, always at the same index, because the following lines move
    // up after each deletion.
    for (int i = open; i <= close; ++i)
        snap->Delete(open);
    snap->Insert(open, "  Columns = <>");
    Run("VCLApplyEdit");
    EXPECT_EQ(list->columnCount(), 0);
}

TEST_F(ConsoleVCL, FixedCollectionsKeepTheirNumberOfItems)
{
    auto* bar = new TStatusBar(two);
    bar->setObjectName("sbrTest");
    auto* first = new QLabel(QStringLiteral("ready"), bar);
    auto* second = new QLabel(bar);
    bar->AddPanel(first);
    bar->AddPanel(second);
    second->setFixedWidth(50);
    Screen().RegisterComponent(two, bar);
    Run("VCLSelectComponent frmTwo.sbrTest");
    Run("VCLBeginEdit");
    TStringList* snap = Snapshot("sbrTest");
    ASSERT_TRUE(snap);
    // One opening line and two panels of four lines each: item, two properties and the end line. 1
    // + 2 * 4 = 9.
    EXPECT_EQ(Slice(*snap, "  Panels = <", "    end>").size(), 9u);
    Run("VCLEdit sbrTest Text \"'Opening...'\"");
    Run("VCLApplyEdit");
    EXPECT_EQ(first->text(), QStringLiteral("Opening..."));
    EXPECT_EQ(second->text(), QStringLiteral("Opening..."));
    // The program draws into its panels: their number stays.
    Run("VCLEdit sbrTest Text \"'gone'\"");
    const int last = snap->IndexOf("    end>");
    // Counting back from the last line, last - 3 to last is the second panel, so last - 4 is the
    // "end" of the first. It becomes the "end>" of the collection, and the loop then drops the
    // four lines of the second panel. One panel remains where the bar has two.
    snap->SetStrings(last - 4, "    end>");
    for (int i = 0; i < 4; ++i)
        snap->Delete(last - 3);
    EXPECT_THROW(console->ExecuteLine("VCLApplyEdit"), EReadError);
    EXPECT_EQ(first->text(), QStringLiteral("Opening..."));
}

TEST_F(ConsoleVCL, FontsWrittenAsDottedLines)
{
    edtName->setFont(QFont(QStringLiteral("Courier"), 12));
    Run("VCLSelectComponent frmTwo.edtName");
    Run("VCLSelectComponent frmTwo");
    Run("VCLBeginEdit");
    TStringList* snap = Snapshot("edtName");
    ASSERT_TRUE(snap);
    // Index 0 is the "object" line, so a property line is found at 1 or later; a missing one gives
    // a negative index and fails the check.
    EXPECT_GE(snap->IndexOf("  font.Name = 'Courier'"), 1);
    EXPECT_GE(snap->IndexOf("  font.Size = 12"), 1);
    EXPECT_GE(snap->IndexOf("  font.Style = []"), 1);
    // The form's font was never set on it: no font lines.
    TStringList* form = Snapshot("frmTwo");
    ASSERT_TRUE(form);
    EXPECT_LT(form->IndexOf("  font.Size = 12"), 0);
    Run("VCLSet edtName FONT.size 20");
    Run("VCLEdit edtName font.Style \"[fsBold, fsItalic]\"");
    // Leaves edtName as the only selected component, so the text applied is that of its own
    // snapshot and not that of the form, whose text covers its components too.
    Run("VCLDeSelect frmTwo");
    Run("VCLApplyEdit");
    EXPECT_EQ(edtName->font().pointSize(), 20);
    EXPECT_TRUE(edtName->font().bold());
    EXPECT_TRUE(edtName->font().italic());
    EXPECT_EQ(edtName->font().family(), QStringLiteral("Courier"));
    // Four ways a dotted name can fail: a part the font does not have, a size that is no number, a
    // part below a plain string, and a part below a property that is no object.
    for (const char* line : {"  font.Nothing = 1", "  font.Size = big", "  font.Name.X = 1", "  windowTitle.X = 1"}) {
        Run("VCLBeginEdit");
        snap = Snapshot("edtName");
        // A valid change to 9 goes into the same text as the bad line. The size still being 20
        // afterwards shows that it was held back.
        snap->SetStrings(snap->IndexOf("  font.Size = 20"), "  font.Size = 9");
        snap->Insert(1, line);
        EXPECT_THROW(console->ExecuteLine("VCLApplyEdit"), EReadError) << line;
        EXPECT_EQ(edtName->font().pointSize(), 20) << line;
    }
    // A form whose text holds an unnamed component's block reads back: the
    // block is the form's unnamed component.
    unnamed->setText(QStringLiteral("kept"));
    Run("VCLClearSelection");
    Run("VCLSelectForms frmTwo");
    Run("VCLBeginEdit");
    // The mask reaches the text line of edtName; the unnamed button keeps its own text, and its
    // block is read back without an error.
    Run("VCLEdit * text \"'typed'\"");
    Run("VCLApplyEdit");
    EXPECT_EQ(edtName->text(), QStringLiteral("typed"));
    EXPECT_EQ(unnamed->text(), QStringLiteral("kept"));
    // Printed as a class value.
    Run("VCLClearSelection");
    Run("VCLSelectComponent frmTwo.edtName");
    const Lines printed = Run("VCLPrintSelection properties");
    EXPECT_NE(std::find(printed.begin(), printed.end(), "font = Class variable [QFont]"), printed.end());
}

TEST_F(ConsoleVCL, PropertyEditorOpensSubObjects)
{
    edtName->setFont(QFont(QStringLiteral("Courier"), 12));
    auto* list = new TListView(two);
    list->setObjectName("lstPairs");
    list->setHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
    Screen().RegisterComponent(two, list);
    struct Seen {
        QString fontLabel;
        QStringList fontRows;
        QString sizeText;
        QString backLabel;
        bool backRows = false;
        QString columnsLabel;
        QStringList columnsRows;
    } seen;
    // VCLShowEditor does not return while the editor is open, so the steps are queued beforehand
    // and run inside the dialog's event loop. What they see is stored in seen and compared after
    // the command has returned.
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        ASSERT_TRUE(editor);
        auto* tree = editor->findChild<QTreeWidget*>("TreeComponents");
        auto* rows = editor->findChild<QTreeWidget*>("lstProperties");
        auto* combo = editor->findChild<QComboBox*>("cmbEdit");
        auto* label = editor->findChild<QLabel*>("CurrentName");
        ASSERT_TRUE(tree && rows && combo && label);
        const auto node = [&](const QString& text) -> QTreeWidgetItem* {
            // Component nodes lie below their form, and findItems looks at the top level alone
            // unless MatchRecursive is given.
            const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
            return found.isEmpty() ? nullptr : found.first();
        };
        const auto row = [&](const QString& name) -> QTreeWidgetItem* {
            const auto found = rows->findItems(name, Qt::MatchExactly);
            return found.isEmpty() ? nullptr : found.first();
        };
        const auto names = [&] {
            QStringList out;
            for (int i = 0; i < rows->topLevelItemCount(); ++i)
                out << rows->topLevelItem(i)->text(0);
            return out;
        };
        tree->setCurrentItem(node(QStringLiteral("edtName: QLineEdit")));
        // A mouse click reports the row as current, then as clicked.
        rows->setCurrentItem(row(QStringLiteral("font")));
        QMetaObject::invokeMethod(editor, "lstPropertiesClick");
        // Opening the sub-object is complete once pending events have run. The row was reported
        // twice, as current and as clicked, but must be opened once: the label expected below goes
        // one step down, to font.
        QCoreApplication::processEvents();
        seen.fontLabel = label->text();
        seen.fontRows = names();
        rows->setCurrentItem(row(QStringLiteral("Size")));
        seen.sizeText = combo->currentText();
        combo->setEditText(QStringLiteral("16"));
        // The size is written to the font on Enter; setEditText on its own only fills the field.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        rows->setCurrentItem(row(QStringLiteral("Style")));
        QMetaObject::invokeMethod(editor, "btnBackClick");
        seen.backLabel = label->text();
        seen.backRows = names().contains(QStringLiteral("readOnly"));
        tree->setCurrentItem(node(QStringLiteral("lstPairs: TListView")));
        rows->setCurrentItem(row(QStringLiteral("Columns")));
        QCoreApplication::processEvents();
        seen.columnsLabel = label->text();
        seen.columnsRows = names();
        // The list goes while its columns are shown.
        delete list;
        QCoreApplication::processEvents();
        // Once the list is destroyed, the rows of its columns have to go as well, and Back must
        // cope with a place to return to that no longer exists.
        EXPECT_EQ(rows->topLevelItemCount(), 0);
        QMetaObject::invokeMethod(editor, "btnBackClick");
        // Ends the modal loop. Without it VCLShowEditor would not return and the test would hang.
        static_cast<QDialog*>(editor)->reject();
    });
    Run("VCLShowEditor");
    EXPECT_EQ(seen.fontLabel, QStringLiteral("edtName: QLineEdit -> font: QFont"));
    EXPECT_EQ(seen.fontRows, (QStringList{"Name", "objectName", "Size", "Style"}));
    EXPECT_EQ(seen.sizeText, QStringLiteral("12"));
    EXPECT_EQ(edtName->font().pointSize(), 16);
    EXPECT_EQ(seen.backLabel, QStringLiteral("edtName: QLineEdit"));
    EXPECT_TRUE(seen.backRows);
    EXPECT_EQ(seen.columnsLabel, QStringLiteral("lstPairs: TListView -> Columns: TListColumns"));
    EXPECT_EQ(seen.columnsRows, (QStringList{"Count", "objectName"}));
}

TEST_F(ConsoleVCL, PropertyEditorDrivenDirectly)
{
    struct Seen {
        QStringList top;
        QStringList rows;
        QStringList eventRows;
        QString label;
        QString backLabel;
        bool modePick = false;
    } seen;
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("Vellamor Property Editor"));
        auto* tree = editor->findChild<QTreeWidget*>("TreeComponents");
        auto* list = editor->findChild<QTreeWidget*>("lstProperties");
        auto* combo = editor->findChild<QComboBox*>("cmbEdit");
        auto* sets = editor->findChild<QListWidget*>("lstSets");
        auto* tabs = editor->findChild<QTabBar*>("tabTypes");
        auto* label = editor->findChild<QLabel*>("CurrentName");
        ASSERT_TRUE(tree && list && combo && sets && tabs && label);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            seen.top << tree->topLevelItem(i)->text(0);
        const auto node = [&](const QString& text) -> QTreeWidgetItem* {
            const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
            return found.isEmpty() ? nullptr : found.first();
        };
        const auto row = [&](const QString& name) -> QTreeWidgetItem* {
            const auto found = list->findItems(name, Qt::MatchExactly);
            return found.isEmpty() ? nullptr : found.first();
        };
        EXPECT_TRUE(node(QStringLiteral("[No name]: QPushButton")));
        tree->setCurrentItem(node(QStringLiteral("thing: TTestThing")));
        seen.label = label->text();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            seen.rows << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
        // A pick list for an enumeration, applied at once.
        list->setCurrentItem(row("Mode"));
        // An enumeration offers a fixed list, so the field is not editable and starts on the
        // current value.
        seen.modePick = !combo->isEditable() && combo->currentText() == QStringLiteral("mdAuto");
        combo->setCurrentIndex(1);
        // Qt does not emit activated() for an index set by code, so the slot is called by name in
        // place of the user's pick.
        QMetaObject::invokeMethod(editor, "cmbEditClick");
        // A check list for a set.
        list->setCurrentItem(row("Options"));
        // Item 1 is opTwo, in the order of declaration. 5 | 2 = 7, which is checked at the end.
        sets->item(1)->setCheckState(Qt::Checked);
        // A text, on Enter only, into the object the editor was opened for
        // even after another object is shown.
        list->setCurrentItem(row("objectName"));
        combo->setEditText(QStringLiteral("renamed"));
        tree->setCurrentItem(node(QStringLiteral("edtName: QLineEdit")));
        // Enter is pressed while edtName is already shown in the tree. The new name must go to
        // thing, whose row the field was opened for; the checks at the end look at both names.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        // Back to the object shown before, with its label.
        QMetaObject::invokeMethod(editor, "btnBackClick");
        seen.backLabel = label->text();
        // Events tab for the button.
        tree->setCurrentItem(node(QStringLiteral("btnGo: QPushButton")));
        tabs->setCurrentIndex(1);
        QMetaObject::invokeMethod(editor, "tabTypesClick");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            seen.eventRows << list->topLevelItem(i)->text(0);
        list->setCurrentItem(row("OnClicked"));
        // The pick list for an event offers the handlers of the owning form; findText gives the
        // position of the one wanted.
        const int handler = combo->findText(QStringLiteral("btnGoClick"));
        combo->setCurrentIndex(handler);
        QMetaObject::invokeMethod(editor, "cmbEditClick");
        // The shown component destroyed while shown is dropped.
        delete btnGo;
        btnGo = nullptr;
        EXPECT_EQ(list->topLevelItemCount(), 0);
        EXPECT_FALSE(node(QStringLiteral("btnGo: QPushButton")));
        // Applying with no object shown has to do nothing, as the button it would have written to
        // is gone.
        QMetaObject::invokeMethod(editor, "ApplyValue");
        static_cast<QDialog*>(editor)->reject();
    });
    Run("VCLShowEditor");
    EXPECT_EQ(seen.top, (QStringList{"frmOne: TTestForm", "frmTwo: QWidget"}));
    EXPECT_EQ(seen.label, QStringLiteral("thing: TTestThing"));
    // Eleven declared properties plus objectName inherited from QObject make 12.
    ASSERT_GE(seen.rows.size(), 12);
    // The rows are sorted like the printed list, so Active comes first, and a bool is shown as an
    // enumeration.
    EXPECT_EQ(seen.rows[0], QStringLiteral("Active|Enum"));
    EXPECT_TRUE(seen.rows.contains(QStringLiteral("Options|Set of TOption")));
    EXPECT_TRUE(seen.rows.contains(QStringLiteral("Caption|Extended String")));
    EXPECT_TRUE(seen.rows.contains(QStringLiteral("Count|Numeric")));
    EXPECT_TRUE(seen.modePick);
    EXPECT_EQ(thing->mode, TTestThing::mdOn);
    EXPECT_EQ(int(thing->options), 7);
    EXPECT_EQ(thing->objectName(), QStringLiteral("renamed"));
    EXPECT_EQ(edtName->objectName(), QStringLiteral("edtName"));
    EXPECT_EQ(seen.backLabel, QStringLiteral("thing: TTestThing"));
    EXPECT_TRUE(seen.eventRows.contains(QStringLiteral("OnClicked")));
    EXPECT_FALSE(seen.eventRows.contains(QStringLiteral("Active")));
}

TEST_F(ConsoleVCL, PropertyEditorReportsAFloatThatIsNoNumber)
{
    // The text goes to the application's exception handling (the debug
    // log), the property keeps its value and the window stays open; a
    // number is then taken as usual.
    struct Seen {
        double afterJunk = 0;
        bool openAfterJunk = false;
        double afterNumber = 0;
    } seen;
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        ASSERT_TRUE(editor);
        auto* tree = editor->findChild<QTreeWidget*>("TreeComponents");
        auto* rows = editor->findChild<QTreeWidget*>("lstProperties");
        auto* combo = editor->findChild<QComboBox*>("cmbEdit");
        ASSERT_TRUE(tree && rows && combo);
        const auto found = tree->findItems(QStringLiteral("thing: TTestThing"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_FALSE(found.isEmpty());
        tree->setCurrentItem(found.first());
        const auto ratio = rows->findItems(QStringLiteral("Ratio"), Qt::MatchExactly);
        ASSERT_FALSE(ratio.isEmpty());
        rows->setCurrentItem(ratio.first());
        // An editable combo box has a line edit and a fixed pick list has none, so this also
        // checks that a float is typed in as text.
        ASSERT_TRUE(combo->lineEdit());
        combo->setEditText(QStringLiteral("abc"));
        // The exception arises while the key press is handled inside the modal loop, so it cannot
        // be caught around Run. The test reads its effects instead: the value, the open window and
        // the log.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        seen.afterJunk = thing->ratio;
        seen.openAfterJunk = editor->isVisible();
        combo->setEditText(QStringLiteral("2.5"));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        seen.afterNumber = thing->ratio;
        static_cast<QDialog*>(editor)->reject();
    });
    Run("VCLShowEditor");
    EXPECT_EQ(seen.afterJunk, 0.1);
    EXPECT_TRUE(seen.openAfterJunk);
    EXPECT_EQ(seen.afterNumber, 2.5);
    TStringList log;
    DebugLogGet(log);
    ASSERT_GT(log.Count(), 0);
    // The error must be the last entry, so the valid number entered after it may not log anything.
    EXPECT_EQ(log[log.Count() - 1], "EXCEPTION: EConvertError 'abc' is not a valid floating point value");
}

}  // namespace

#include "vcl_test.moc"
