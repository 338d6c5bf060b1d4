// The component selection and printing commands on two test forms with
// owned components and a test object with one property per kind: paths,
// masks and class selection as tables, printed trees, and a component
// destroyed while selected.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QVariant>

#include "base/VellExceptions.h"
#include "console/ConVisual.h"
#include "console/vellcon.h"
#include "editor/FormRegistry.h"
#include "tests/console/ConsoleFolder.h"
#include "tests/fixtures/EditorApp.h"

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
    enum TMode { mdOff, mdOn, mdAuto };
    Q_ENUM(TMode)
    enum TOption { opOne = 1, opTwo = 2, opFour = 4 };
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    int count = 42;
    bool active = false;
    double ratio = 0.1;
    QString caption = QStringLiteral("Hello");
    TMode mode = mdAuto;
    TOptions options = TOptions(opOne | opFour);
    QObject* link = nullptr;
    QRect box;
    QVariant any = QVariant(7);
    QChar letter = QLatin1Char('Z');
    qint64 big = 1;

    TOptions Options() const { return options; }
    void SetOptions(TOptions value) { options = value; }

    int pokes = 0;
    QObject* lastSender = nullptr;

public slots:
    void poke() { ++pokes; }
    void hit(QObject* sender) { lastSender = sender; }
    void twoArgs(int, int) { ++pokes; }

signals:
    void changed(int value);
    void pinged();
};

namespace {

using Lines = std::vector<std::string>;

// The value text as the library prints it, read back through a printed
// selection (this program does not link the library's routines).
std::string PropertyValueTextOf(QObject* instance, const QMetaProperty& prop);

class ConsoleVCL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EditorTestApplication();
        folder = new ConsoleFolder(true);
        // The window makes the console and hands it "Screen"; it is not
        // itself on the form list here, so the list holds the test forms only.
        window = new TfrmVellConsole();
        console = ConsoleInstance();
    }
    static void TearDownTestSuite()
    {
        delete window;
        FreeConsoleInstance();
        delete folder;
    }
    void SetUp() override
    {
        one = new QWidget();
        one->setObjectName("frmOne");
        pnlMain = new QFrame(one);
        pnlMain->setObjectName("pnlMain");
        btnGo = new QPushButton(pnlMain);
        btnGo->setObjectName("btnGo");
        thing = new TTestThing();
        thing->setParent(one);
        thing->setObjectName("thing");
        two = new QWidget();
        two->setObjectName("frmTwo");
        edtName = new QLineEdit(two);
        edtName->setObjectName("edtName");
        unnamed = new QPushButton(two);
        Screen().RegisterForm(one);
        Screen().RegisterForm(two);
        // The button sits on the panel but belongs to the form.
        for (QObject* c : {static_cast<QObject*>(pnlMain), static_cast<QObject*>(btnGo), static_cast<QObject*>(thing)})
            Screen().RegisterComponent(one, c);
        Screen().RegisterComponent(two, edtName);
        Screen().RegisterComponent(two, unnamed);
        console->ExecuteLine("Stack_Empty");
        Drain();
    }
    void TearDown() override
    {
        delete one;
        delete two;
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
    static ConsoleFolder* folder;
    static TfrmVellConsole* window;
    static TConsole* console;
    QWidget* one = nullptr;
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
    for (const Case& c : cases) {
        Run("VCLClearSelection");
        Run("VCLSelectComponent \"" + std::string(c.path) + "\"", c.result);
        const Lines got = Run("VCLPrintSelection");
        EXPECT_EQ(got, c.selected ? Lines{c.selected} : Lines{}) << c.path;
    }
    // An empty path finds nothing and still leaves a selection.
    TStringList emptyPath;
    emptyPath.Add("");
    EXPECT_EQ(console->ExecuteCommand("VCLSelectComponent", &emptyPath), crFailed);
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"0"});
}

TEST_F(ConsoleVCL, MasksAndClassSelection)
{
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"0"});
    Run("VCLSelectChildren *", crFailed);  // no selection yet
    Run("VCLSelectForms *");
    Run("VCLSelectForms frm*");
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"4"});
    Run("VCLClearSelection");
    Run("VCLSelectForms frmO*;frmT?o");
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"frmOne", "frmTwo"}));
    Run("VCLSelectChildren *");
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"frmOne", "frmTwo", "pnlMain", "btnGo", "thing", "edtName", ""}));
    Run("VCLClearSelection");
    Run("VCLSelectForms *");
    // An unnamed component matches every mask without a "/" in front, and
    // so no negated one.
    Run("VCLSelectChildren /btn* 1");
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"pnlMain", "thing", "edtName"}));
    Run("VCLClearSelection");
    Run("VCLSelectForms *");
    Run("VCLSelectChildren * 1");
    Run("VCLSelectClasses QPushButton except");
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"btnGo", ""}));
    Run("VCLClearSelection");
    Run("VCLSelectForms *");
    Run("VCLSelectChildren * 1");
    Run("VCLSelectClasses qabstractbutton except inherits");
    EXPECT_EQ(Run("VCLPrintSelection"), (Lines{"btnGo", ""}));
    Run("VCLSelectClasses QPush* remove");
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
    const Lines names = Run("VCLPrintTree");
    EXPECT_EQ(names, (Lines{"frmOne: QWidget", "  pnlMain: QFrame", "  btnGo: QPushButton", "  thing: TTestThing",
                            "frmTwo: QWidget", "  edtName: QLineEdit", "  : QPushButton"}));
    // The detail word compares with case: "Properties" prints names only.
    EXPECT_EQ(Run("VCLPrintTree Properties"), names);
    const Lines detailed = Run("VCLPrintTree properties");
    ASSERT_GT(detailed.size(), 10u);
    EXPECT_EQ(detailed[0], "frmOne: QWidget");
    EXPECT_EQ(detailed[1], "{");
    EXPECT_EQ(detailed[2], "  Properties:");
    const auto thingAt = std::find(detailed.begin(), detailed.end(), "  thing: TTestThing");
    ASSERT_NE(thingAt, detailed.end());
    EXPECT_EQ(*(thingAt + 1), "  {");
    EXPECT_EQ(*(thingAt + 2), "    Properties:");
    EXPECT_EQ(*(thingAt + 3), "    Active = 0 (False) [bool]");
}

TEST_F(ConsoleVCL, AComponentDestroyedWhileSelectedIsForgotten)
{
    Run("VCLSelectComponent frmOne.btnGo");
    Run("VCLSelectComponent frmOne.thing");
    delete btnGo;
    btnGo = nullptr;
    EXPECT_EQ(Run("VCLGetSelCount"), Lines{"1"});
    EXPECT_EQ(Run("VCLPrintSelection"), Lines{"thing"});
    Run("VCLSelectChildren *");
    Run("VCLSelectClasses QPushButton remove");
    EXPECT_EQ(Run("VCLPrintSelection"), Lines{"thing"});
}

std::string PropertyValueTextOf(QObject*, const QMetaProperty& prop)
{
    TConsole* console = ConsoleInstance();
    console->ExecuteLine("VCLPrintSelection properties");
    const std::string start = std::string(prop.name()) + " = ";
    std::string found;
    while (console->HasOutput()) {
        const std::string line = console->ReadOutput();
        if (found.empty() && line.rfind(start, 0) == 0)
            found = line.substr(start.size(), line.rfind(" [") - start.size());
    }
    return found;
}

TEST_F(ConsoleVCL, EachValueKindSetFromText)
{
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
        Run("VCLAlter " + std::string(c.prop) + " \"" + c.text + "\"");
        const QMetaObject* mo = thing->metaObject();
        const std::string printed = PropertyValueTextOf(thing, mo->property(mo->indexOfProperty(c.prop)));
        EXPECT_EQ(printed, c.printed) << c.prop << " = " << c.text;
    }
    EXPECT_THROW(console->ExecuteLine("VCLAlter Ratio x"), EConvertError);
    EXPECT_EQ(thing->ratio, 2.5);
    // A component property takes only a component of its class.
    Run("VCLAlter Link frmTwo.edtName");
    EXPECT_EQ(thing->link, edtName);
    Run("VCLAlter Link frmTwo.nothing");
    EXPECT_EQ(thing->link, edtName);
    Run("VCLAlter", crFailed);
}

TEST_F(ConsoleVCL, MethodsCalledByNameOnlyInShapesTheConsoleCanCall)
{
    Run("VCLSelectComponent frmOne.thing");
    Run("VCLSelectComponent frmOne.btnGo");
    Run("VCLCall POKE");
    EXPECT_EQ(thing->pokes, 1);
    Run("VCLCall noSuchMethod", crFailed);
    Run("VCLCall twoArgs", crFailed);
    Run("VCLCall hit", crFailed);
    Run("VCLCallEvent hit");
    EXPECT_EQ(thing->lastSender, thing);
    Run("VCLCallEvent poke");
    EXPECT_EQ(thing->pokes, 2);
}

TEST_F(ConsoleVCL, NewComponentsParentsAndKilledChildren)
{
    const int owned = Screen().ComponentCount(one);
    Run("VCLNew QPushButton frmOne btnNew");
    QObject* made = Screen().FindComponent(one, "btnNew");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<QWidget*>(made)->parentWidget(), one);
    // A refused name leaves nothing behind.
    EXPECT_THROW(console->ExecuteLine("VCLNew QPushButton frmOne btnNew"), EInvalidOperation);
    EXPECT_THROW(console->ExecuteLine("VCLNew QLabel frmOne 1bad"), EInvalidOperation);
    EXPECT_EQ(Screen().ComponentCount(one), owned + 1);
    Run("VCLNew TNoSuchClass frmOne x", crFailed);
    Run("VCLNew QPushButton frmNowhere x", crFailed);
    Run("VCLNew QPushButton frmOne", crFailed);

    Run("VCLSetParent frmOne.btnGo frmTwo");
    EXPECT_EQ(btnGo->parentWidget(), two);
    Run("VCLSetParent frmOne.btnGo frmOne.pnlMain");
    Run("VCLSetParent frmOne.pnlMain frmOne.btnGo", crFailed);  // its own child
    Run("VCLSetParent frmOne.pnlMain frmOne.pnlMain", crFailed);
    Run("VCLSetParent frmOne.thing frmTwo", crFailed);
    EXPECT_EQ(btnGo->parentWidget(), pnlMain);

    // Only what the console made is destroyed; the program's own stay.
    QPointer<QObject> watch(made);
    Run("VCLSelectForms frmOne");
    EXPECT_EQ(Run("VCLKillChildren frm*"),
              (Lines{"VCLKillChildren: pnlMain belongs to the program and was kept",
                     "VCLKillChildren: btnGo belongs to the program and was kept",
                     "VCLKillChildren: thing belongs to the program and was kept"}));
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(Screen().ComponentCount(one), owned);
}

}  // namespace

#include "vcl_test.moc"
