// The real console library in a scratch program folder, reached through the
// console window as the editor makes it: registration, every command's
// results and output texts, functions, prefixes, data objects, the hostile
// cases that must end, start-up scripts and the window itself.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <fstream>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "base/Vellstream.h"
#include "console/ConVisual.h"
#include "console/vellcon.h"
#include "editor/FormRegistry.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "tests/console/ConsoleFolder.h"
#include "tests/fixtures/EditorApp.h"

namespace {

using Lines = std::vector<std::string>;

// Console, window and folder are built once for the suite and kept in static members, since gtest
// makes a new fixture object per test. What one test changes in the console is therefore there for
// the next, apart from what SetUp resets: the capture hook, the prefix rules, pushed states and
// waiting output. The tests mostly feed lines through RunSteps and then look into the console's
// lists or the objects stored in its state.
class ConsoleCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt needs its application object before a widget is made, and the folder must stand
        // before the window, because creating the console registers the libraries found through
        // the program folder.
        EditorTestApplication();
        folder = new ConsoleFolder(true);
        frmVellConsole = new TfrmVellConsole();
        Screen().RegisterForm(frmVellConsole);
        Screen().RegisterNamedDescendants(frmVellConsole);
        console = ConsoleInstance();
        // The registration lines wait in the output queue. They are kept here because SetUp drains
        // the queue before the first test could read them.
        registration = Drain();
    }
    static void TearDownTestSuite()
    {
        // The window goes before the console, and the folder last: its destructor resets the
        // program folder, which so stays overridden until both are gone.
        delete frmVellConsole;
        frmVellConsole = nullptr;
        FreeConsoleInstance();
        delete folder;
    }
    void SetUp() override
    {
        // The hook and the prefix lists are reset before Stack_Empty runs. A hook left over from
        // an unfinished function body would swallow the line, and a leftover prefix rule could
        // wrap it in another command.
        console->SetCallback(nullptr);
        console->FPrefixes->Clear();
        console->FPrefixExceptions->Clear();
        console->ExecuteLine("Stack_Empty");
        Drain();
    }
    // Empties the queue, oldest line first. Called after every step, it ties output to the line
    // that wrote it.
    static Lines Drain()
    {
        Lines lines;
        while (console->HasOutput())
            lines.push_back(console->ReadOutput());
        return lines;
    }
    // The string list stored under name in the current state (none: null).
    static TStringList* StateList(const std::string& name)
    {
        // Item 0 is the current state only between commands. While a command runs, its parameter
        // list sits there, so this helper must not be used from inside one.
        auto* state = static_cast<TStringList*>(console->Context()->Items(0));
        const int i = state->IndexOf(name);
        if (i < 0)
            return nullptr;
        // The state stores records, not the objects themselves. The class check guards the cast:
        // it answers false for an object of another class, such as a stream, and for one already
        // freed, so both give null here.
        auto* record = static_cast<TConObjectRecord*>(state->Objects(i));
        return RecordInheritsFrom(record, "TStringList") ? static_cast<TStringList*>(record->object) : nullptr;
    }

    struct Step {
        std::string line;
        TCommandResult result;
        Lines output;
    };
    // Steps run in order on the same console, so a later one may rely on variables or objects made
    // earlier. A mismatch is reported with its line and the rest still run. The output is compared
    // whole: an empty list demands that the command wrote nothing.
    void RunSteps(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            EXPECT_EQ(console->ExecuteLine(s.line), s.result) << s.line;
            EXPECT_EQ(Drain(), s.output) << s.line;
        }
    }

    static ConsoleFolder* folder;
    static TConsole* console;
    static Lines registration;
};

ConsoleFolder* ConsoleCommands::folder = nullptr;
TConsole* ConsoleCommands::console = nullptr;
Lines ConsoleCommands::registration;

TEST_F(ConsoleCommands, TheLibraryListedTwiceRegistersEachExecuterOnce)
{
    // The folder scan lists the library, and the window adds it again.
    Lines expected;
    for (const char* c : {"TBasicCon: Vellamor basic console commands", "TVCLCon: Vellamor VCL interface commands",
                          "TUtilityCon: Vellamor console utility commands",
                          "TDataCon: Vellamor console data object commands"})
        expected.push_back(std::string("Registered new command executer: ") + c);
    // On the second listing the same four executers are offered again, and each is refused with a
    // message instead of being added.
    for (const char* c : {"TBasicCon", "TVCLCon", "TUtilityCon", "TDataCon"})
        expected.push_back(std::string("Received request to register executer ") + c + " but was already registered!");
    Lines got;
    int trying = 0;
    // How many libraries are tried depends on what the list holds, so these lines are only
    // counted, and the remaining ones are compared exactly and in order.
    for (const std::string& line : registration)
        if (line.rfind("Trying to register VellStream library ", 0) == 0)
            ++trying;
        else
            got.push_back(line);
    EXPECT_EQ(got, expected);
    // Searching from the back finds the last library tried, which is the one the window adds under
    // its own spelling, not the link in the folder.
    const auto lastTrying = std::find_if(registration.rbegin(), registration.rend(), [](const std::string& l) {
        return l.rfind("Trying", 0) == 0;
    });
    ASSERT_NE(lastTrying, registration.rend());
    EXPECT_EQ(*lastTrying, "Trying to register VellStream library vellconsole.dll");
    EXPECT_GE(trying, 3);
    ASSERT_EQ(console->FExecuters->Count(), 4);
    const Lines descriptions = {(*console->FExecuters)[0], (*console->FExecuters)[1], (*console->FExecuters)[2],
                                (*console->FExecuters)[3]};
    EXPECT_EQ(descriptions, (Lines{"Vellamor basic console commands", "Vellamor VCL interface commands",
                                   "Vellamor console utility commands", "Vellamor console data object commands"}));
    // Named objects: the console's three, then the window's three.
    const Lines names = {(*console->FNamedObjects)[3], (*console->FNamedObjects)[4], (*console->FNamedObjects)[5]};
    EXPECT_EQ(names, (Lines{"Screen", "Application", "GetClassFunc"}));
    EXPECT_EQ(console->FNamedObjects->Objects(3), &Screen());
}

TEST_F(ConsoleCommands, BasicCommandsAndVariables)
{
    // VarSet runs the rest of its line and keeps what it printed; "VarSet y hello" reports failure
    // and still leaves y as hello. "$$" gives one dollar sign. An unset name reads as empty while
    // the state holds variables ($a_1 beside a), but as the name itself in a state without any
    // ($abc right after Stack_Push, $y after Stack_Clear). A pushed state hides the one below: y
    // is 1 inside it and hello again after the pop. The last state cannot be popped.
    RunSteps({
        {"Echo", crOK, {""}},
        {"echo \"a  b\" c", crOK, {"a  b c"}},
        {"TBasicCon.Echo x", crOK, {"x"}},
        {"tbasiccon.Echo x", crError, {}},
        {"VarSet a Echo x", crOK, {}},
        {"Var Echo $a", crOK, {"x"}},
        {"Var Echo $$a ab$$c $a_1 $a-b $ end", crOK, {"$a ab$c  x-b  end"}},
        {"VarSet x", crFailed, {}},
        {"Var Echo [$x]", crOK, {"[ ]"}},
        {"VarSet y hello", crFailed, {}},
        {"Var Echo $y", crOK, {"hello"}},
        {"VarSet x Echo", crOK, {}},
        {"Var Echo [$x]", crOK, {"[]"}},
        {"Var", crFailed, {}},
        {"VarSet", crFailed, {}},
        {"Stack_Push", crOK, {}},
        {"Var Echo $abc", crOK, {"abc"}},
        {"VarShift", crFailed, {}},
        {"VarSet y Echo 1", crOK, {}},
        {"Var Echo $y", crOK, {"1"}},
        {"Stack_Pop", crOK, {}},
        {"Var Echo $y", crOK, {"hello"}},
        {"Stack_Pop", crFailed, {}},
        {"Stack_Clear", crOK, {}},
        {"Var Echo $y", crOK, {"y"}},
        {"Stack_Empty", crOK, {}},
        {"ConsoleCall Anything", crFailed, {}},
        {"ConsoleCall", crFailed, {}},
    });
}

TEST_F(ConsoleCommands, FunctionsCaptureTheirBodyAndCallSetsNumberedVariables)
{
    // While a body is captured, each line answers OK without running. Call sets $0 to the function
    // name and the following numbers to its arguments, but leaves higher ones from an earlier
    // call: after x and "y z", a call with one argument still shows "y z" as $2. A call without
    // arguments sets $1 to a single double quote. VarShift then moves the values down by one, so
    // $0 becomes that quote, $1 "y z" and $2 empty.
    RunSteps({
        {"Function f {", crOK, {}},
        {"Echo a", crOK, {}},
        {"no such command", crOK, {}},
        {"}", crOK, {}},
        {"Call f", crOK, {"a"}},
        {"Call f()", crOK, {"a"}},
        {"Call CALL call f", crOK, {"a"}},
        {"Call g", crFailed, {}},
        {"Call CALL", crFailed, {}},
        {"Function g {", crOK, {}},
        {"Var Echo $0 $1 $2", crOK, {}},
        {"}", crOK, {}},
        {"Call g x \"y z\"", crOK, {"g x y z"}},
        {"Call g \"say \"\"hi\"\"\"", crOK, {"g say \"hi\" y z"}},
        {"Call g", crOK, {"g \" y z"}},
        {"VarShift", crOK, {}},
        {"Var Echo $0 [$1] [$2]", crOK, {"\" [y z] []"}},
        {"Function h", crFailed, {}},
        {"Function h (", crFailed, {}},
    });
    // The body is an ordinary string list under "Func_" and the name. Parameters are stored
    // quoted, and the line naming no known command was dropped, which is why calling f succeeded.
    TStringList* body = StateList("Func_f");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Text(), "Echo \"a\"\r\n");
}

TEST_F(ConsoleCommands, PrefixRulesFromCommands)
{
    // With the rule in place, a line containing "$" is run through Var, so Echo prints x. A
    // leading backslash skips the rules for one line, while ExceptPrefix does so for a command
    // from then on. The name is stored in capitals and still matches "Echo".
    RunSteps({
        {"VarSet a Echo x", crOK, {}},
        {"AddPrefix Var $", crOK, {}},
        {"Echo $a", crOK, {"x"}},
        {"\\Echo $a", crOK, {"$a"}},
        {"ExceptPrefix echo", crOK, {}},
        {"Echo $a", crOK, {"$a"}},
        {"AddPrefix Var", crFailed, {}},
        {"ExceptPrefix", crFailed, {}},
    });
    EXPECT_EQ((*console->FPrefixes)[0], "Var=$");
    EXPECT_EQ((*console->FPrefixExceptions)[0], "ECHO");
}

TEST_F(ConsoleCommands, DataObjectsAndStateKeys)
{
    const std::string file = folder->dir.File("data.txt");
    // CaptureStrings stores the printed text "Echo from list", which is itself a command, so
    // executing the list prints "from list". PersistDuplicate makes a separate object, while
    // CopyState only adds a second name: freeing dup leaves x as an entry without a live object,
    // which can still be removed. Commands given a stream where a list is needed, or the reverse,
    // fail. PullState makes l reachable from the pushed state and answers OK even for an unknown
    // name.
    RunSteps({
        {"NewStrings l", crOK, {}},
        {"NewStream s", crOK, {}},
        {"Echo waiting", crOK, {"waiting"}},
        {"Echo before", crOK, {"before"}},
        {"CaptureStrings out Echo \"Echo from list\"", crOK, {}},
        {"ExecuteStrings out", crOK, {"from list"}},
        {"StringsToStream out s", crOK, {}},
        {"StreamToStrings s l", crOK, {}},
        {"ExecuteStrings l", crOK, {"from list"}},
        {"StringsToStream s out", crFailed, {}},
        {"PersistDuplicate out dup", crOK, {}},
        {"PersistDuplicate s dup2", crFailed, {}},
        {"PersistCopy out l", crOK, {}},
        {"PersistCopy s l", crFailed, {}},
        {"CopyState dup x", crOK, {}},
        {"CopyState nothing x", crFailed, {}},
        {"CopyState dup", crFailed, {}},
        {"RemoveState out free", crOK, {}},
        {"ExecuteStrings out", crFailed, {}},
        {"RemoveState out", crFailed, {}},
        {"RemoveState dup free", crOK, {}},
        // x named the same object: it reads as none now.
        {"ExecuteStrings x", crFailed, {}},
        {"StringsToStream x s", crFailed, {}},
        {"RemoveState x free", crOK, {}},
        {"GetFileStream " + file + " fs", crOK, {}},
        {"StringsToStream l fs", crOK, {}},
        {"NewStream s2", crOK, {}},
        {"StreamToStream s s2", crOK, {}},
        {"StreamToStream s", crFailed, {}},
        {"NewStream", crFailed, {}},
        {"NewStrings", crFailed, {}},
        {"GetStream no-such-stream", crFailed, {}},
        {"CaptureStrings onlyname", crFailed, {}},
        {"Stack_Push", crOK, {}},
        {"PullState l", crOK, {}},
        {"PullState nothing", crOK, {}},
        {"ExecuteStrings l", crOK, {"from list"}},
        {"Stack_Pop", crOK, {}},
        {"RemoveState fs free", crOK, {}},
    });
    // Read in binary so that the carriage return is seen. The stream was freed by the last step,
    // before the file is opened here.
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "Echo from list\r\n");
    // The capture took the lines that were waiting in the queue too.
    RunSteps({
        {"Echo one", crOK, {"one"}},
        {"Echo two", crOK, {"two"}},
    });
    // Written directly, because RunSteps would drain the queue before the capture could find the
    // line.
    console->WriteShort("queued");
    ASSERT_EQ(console->ExecuteLine("CaptureStrings cap Echo hi"), crOK);
    ASSERT_TRUE(StateList("cap"));
    EXPECT_EQ(StateList("cap")->Text(), "queued\r\nhi\r\n");
    // An existing file opens unchanged; "overwrite" empties it.
    RunSteps({{"GetFileStream " + file + " fs keep", crOK, {}}, {"RemoveState fs free", crOK, {}}});
    // The 14 characters of "Echo from list" and the two of its line end make 16.
    EXPECT_EQ(ReadWholeFile(file).size(), 16u);
    RunSteps({{"GetFileStream " + file + " fs overwrite", crOK, {}}, {"RemoveState fs free", crOK, {}}});
    EXPECT_EQ(ReadWholeFile(file).size(), 0u);
    EXPECT_THROW(console->ExecuteLine("GetFileStream " + folder->dir.File("no/such/folder/f")), EFCreateError);
    // The exception passed through ExecuteLine, and the nesting count must still return to zero,
    // or repeated failures would use up the nesting limit.
    EXPECT_EQ(console->Depth(), 0);
}

TEST_F(ConsoleCommands, CopyStateWalksPathsThroughLists)
{
    ASSERT_EQ(console->ExecuteLine("NewStrings outer"), crOK);
    ASSERT_EQ(console->ExecuteLine("NewStream inner"), crOK);
    // A list whose line "x" holds a stream the console knows, and a line
    // holding something that is not an object.
    TStringList* outer = StateList("outer");
    // StateList answers string lists only, so the stream is fetched from its record by hand.
    auto* state = static_cast<TStringList*>(console->Context()->Items(0));
    void* stream = static_cast<TConObjectRecord*>(state->Objects(state->IndexOf("inner")))->object;
    // The line carries the bare object, not its record; the console can recognise it because it
    // already tracks that address. The function address added next is unknown to it, so the path
    // "outer.raw" fails.
    outer->AddObject("x", stream);
    outer->AddObject("raw", reinterpret_cast<void*>(&ConsoleGetClass));
    // A step in the path may be a line's text or its index. StringsToStream succeeding on s and t
    // proves that both name the stream. After "outer.5" the path stays at outer, so r is that
    // list, and executing it answers OK although its lines are no commands.
    RunSteps({
        {"CopyState outer.x s", crOK, {}},
        {"StringsToStream outer s", crOK, {}},
        {"CopyState outer.0 t", crOK, {}},
        {"StringsToStream outer t", crOK, {}},
        {"CopyState outer.$0 t", crOK, {}},
        {"CopyState outer.raw r", crFailed, {}},
        {"CopyState outer.5 r", crOK, {}},  // out of range: the step changes nothing
        {"ExecuteStrings r", crOK, {}},
        {"CopyState outer.x.y r", crOK, {}},
    });
}

TEST_F(ConsoleCommands, PrintStackMemAndCalls)
{
    ASSERT_EQ(console->ExecuteLine("PrintStack"), crOK);
    Lines out = Drain();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], "Stack item 1 Parameter list");
    EXPECT_EQ(out[1], "  TStringList");
    EXPECT_EQ(out[2], "Stack item 2 Execute state on stack");
    // Holds out by reference, so the same check works on the new output after each later Drain.
    const auto has = [&](const std::string& text) { return std::find(out.begin(), out.end(), text) != out.end(); };
    EXPECT_TRUE(has("Stack item 3 Console information"));
    EXPECT_FALSE(has("      Stored data (not an Object)"));
    ASSERT_EQ(console->ExecuteLine("PrintStack full"), crOK);
    out = Drain();
    EXPECT_TRUE(has("      Stored data (not an Object)"));
    EXPECT_TRUE(has("      TConsole"));
    EXPECT_TRUE(has("      Screen: FormRegistry"));
    EXPECT_TRUE(has("          TBasicCon"));

    // The figures vary by machine, so only the number of lines and the start of the first and last
    // are checked.
    ASSERT_EQ(console->ExecuteLine("Mem"), crOK);
    out = Drain();
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[0].rfind("Total address space: ", 0), 0u);
    EXPECT_EQ(out[9].rfind("Error status: ", 0), 0u);

    // A name that is not found fails without output, while a routine that exists but cannot be
    // called this way says why. The successful first call leaves its result under
    // "ConUtil_Result", and the failing calls after it do not replace it.
    RunSteps({
        {"ProcCall Vell_TempPath", crOK, {}},
        {"ProcCall", crFailed, {}},
        {"ProcCall No_Such_Routine", crFailed, {}},
        {"ProcCall Vell_StrTokenize", crFailed, {"Routine Vell_StrTokenize has no calling form the console knows"}},
        {"ProcCall Vell_ReadFileVersionInfo", crFailed,
         {"Routine Vell_ReadFileVersionInfo needs a state object: use ProcCallState"}},
        {"ProcCallState Vell_TempPath nokey", crFailed, {}},
        {"CaptureStrings txt Echo Hello", crOK, {}},
        {"ProcCallState Vell_TempPath txt", crFailed, {"Routine Vell_TempPath takes no argument: use ProcCall"}},
    });
    TStringList* temp = StateList("ConUtil_Result");
    ASSERT_TRUE(temp);
    EXPECT_EQ((*temp)[0], vellplatform::TempFolder());
    // The editor's own exports, through their declared forms: a text to game
    // bytes and back.
    RunSteps({
        {"ProcCallState DU7Ze_EncodeText txt", crOK, {}},
        {"CopyState ConUtil_Result coded", crOK, {}},
        {"ProcCallState DU7Ze_DecodeText coded", crOK, {}},
    });
    TStringList* decoded = StateList("ConUtil_Result");
    ASSERT_TRUE(decoded);
    ASSERT_GE(decoded->Count(), 1);
    EXPECT_EQ((*decoded)[0].rfind("Hello", 0), 0u) << (*decoded)[0];
}

TEST_F(ConsoleCommands, HostileLinesEnd)
{
    // A function that calls itself, twice per level.
    RunSteps({{"Function r {", crOK, {}}, {"Call r", crOK, {}}, {"Call r", crOK, {}}, {"}", crOK, {}}});
    console->ExecuteLine("Call r");
    const Lines out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("Error: commands nested more than", 0), 0u);
    EXPECT_EQ(console->Depth(), 0);

    // A prefix rule that turns the pops of Stack_Empty into something else.
    RunSteps({
        {"Stack_Push", crOK, {}},
        {"Stack_Push", crOK, {}},
        {"AddPrefix Echo POP", crOK, {}},
        {"Stack_Empty", crOK, {}},
    });
    // Three entries are the context at rest: the base state, the library list and the named
    // objects. Both pushed states are gone even though the rule interfered.
    EXPECT_EQ(console->Context()->Count(), 3);

    // A variable whose value names itself from its second character on.
    console->FPrefixes->Clear();
    // VarSet does not expand its line, so v holds the literal text "x$v". Expanding it would go on
    // for ever; the output stops at the 255 characters a line can show.
    RunSteps({{"VarSet v Echo x$v", crOK, {}}});
    ASSERT_EQ(console->ExecuteLine("Var Echo $v"), crOK);
    const Lines grown = Drain();
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].size(), 255u);

    // A list that holds itself is printed, not entered again.
    ASSERT_EQ(console->ExecuteLine("NewStrings self"), crOK);
    TStringList* self = StateList("self");
    // Following the entry would lead back to the same list without end, so a bounded number of
    // lines proves that the print stops there.
    self->AddObject("me", self);
    ASSERT_EQ(console->ExecuteLine("PrintStack states"), crOK);
    EXPECT_LT(Drain().size(), 200u);
}

TEST_F(ConsoleCommands, VariablesExpandWhateverTheLengthAndOnlySelfReferenceIsCut)
{
    // ExceptPrefix keeps its parameter whole (in capitals), so the whole
    // expansion shows where Echo's line is cut to 255 characters.
    const auto expanded = [&](const std::string& parameter) {
        EXPECT_EQ(console->ExecuteLine("Var ExceptPrefix " + parameter), crOK);
        Drain();
        return console->FPrefixExceptions->Count()
            ? (*console->FPrefixExceptions)[console->FPrefixExceptions->Count() - 1]
            : std::string();
    };
    const std::string letters(70000, 'a');
    std::string many;
    std::string hellos;
    // The 5000 references sit side by side in one parameter and grow to 25000 characters, so a
    // limit on the number of replacements would show up here.
    for (int i = 0; i < 5000; ++i) {
        many += "$x";
        hellos += "HELLO";
    }
    RunSteps({
        { "VarSet x Echo hello", crOK, {} },
        { "Var Echo \"$x " + letters + "\"", crOK, { ShortString("hello " + letters) } },
    });
    EXPECT_EQ(expanded("\"$x-" + letters + "-$x\""), "HELLO-" + UpperCaseAscii(letters) + "-HELLO");
    EXPECT_EQ(expanded(many), hellos);

    // A chain of 400 different variables is no self-reference: followed to its end.
    std::string chain;
    // c0 holds "0.$c1", c1 holds "1.$c2" and so on to c399, whose "$c400" is never set and reads
    // as empty. The result is "0.1.2." and onward to "399.".
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        RunSteps({ { "VarSet c" + n + " Echo " + n + ".$c" + std::to_string(i + 1), crOK, {} } });
        chain += n + ".";
    }
    EXPECT_EQ(expanded("$c0"), chain);

    // Values that lead back to themselves end: the reference is left as it
    // stands once the line is long enough to show the endless text.
    std::string ab;
    // 128 pairs make 256 characters, one more than an output line holds, hence the cut to 255
    // below.
    for (int i = 0; i < 128; ++i)
        ab += "ab";
    RunSteps({
        { "VarSet a Echo a$b", crOK, {} },
        { "VarSet b Echo b$a", crOK, {} },
        { "Var Echo $a", crOK, { ab.substr(0, 255) } },
        { "VarSet v Echo x$v$v", crOK, {} },
        { "Var Echo $v", crOK, { std::string(255, 'x') } },
    });
    // Seen whole, the expansion is the 256 letters, one further a, and then "$b" left unexpanded.
    EXPECT_EQ(expanded("$a"), UpperCaseAscii(ab) + "A$B");

    // Values that multiply one another past any memory: refused, not cut.
    for (int i = 0; i < 10; ++i) {
        const std::string next = "$w" + std::to_string(i + 1);
        RunSteps({ { "VarSet w" + std::to_string(i) + " Echo " + std::string(100, 'w') + next + next + next + next,
            crOK, {} } });
    }
    RunSteps({ { "Var Echo ok $w0", crFailed,
        { "Error: a parameter grows past 4194304 characters when its variables are put in; \"Echo\" was not "
          "run" } } });
}

TEST_F(ConsoleCommands, ScriptsRunInNameOrderAndAnExceptionEndsTheRun)
{
    const auto write = [&](const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the scripts run. Binary mode keeps the line ends as given.
        std::ofstream(folder->dir.File(name), std::ios::binary) << text;
    };
    // This script is written first but needs sf from a.zarniscript, so it works only if files run
    // in name order. Its lines end in CR LF, LF and CR alone, and each must count as a line end.
    // The failing Stack_Pop does not stop the script, but the exception from GetFileStream ends it
    // and keeps c.zarniscript from starting.
    write("b.zarniscript", "Call sf\r\nStack_Pop\nEcho after a failed line\rGetFileStream " + folder->dir.File("no/x")
                               + "\nEcho never\n");
    write("a.zarniscript", "Echo one\n\nFunction sf {\nEcho in sf\n}\n");
    write("c.zarniscript", "Echo not reached\n");
    write("d.txt", "Echo not a script\n");
    EXPECT_THROW(RunConsoleScripts(".zarniscript"), EFCreateError);
    EXPECT_EQ(Drain(), (Lines{"one", "in sf", "after a failed line"}));
    // The folder is shared by the suite, so the files are removed; the next run must then find no
    // script and do nothing.
    for (const char* name : {"a.zarniscript", "b.zarniscript", "c.zarniscript", "d.txt"})
        ::unlink(folder->dir.File(name).c_str());
    RunConsoleScripts(".zarniscript");
    EXPECT_TRUE(Drain().empty());
    // The function defined by a script stays for later lines.
    RunSteps({{"Call sf", crOK, {"in sf"}}});
}

TEST_F(ConsoleCommands, TheWindowRunsTheLineOnEnter)
{
    TfrmVellConsole& w = *frmVellConsole;
    console->WriteShort("queued before");
    w.edtCommand->setText(QStringLiteral("Echo hi there"));
    QTest::keyClick(w.edtCommand, Qt::Key_Return);
    EXPECT_EQ(w.lblResult->text(), QStringLiteral("OK"));
    EXPECT_TRUE(w.edtCommand->text().isEmpty());
    QStringList memo = w.mmoOutput->toPlainText().split('\n');
    // The memo may hold earlier text, so the lines are counted from its end. The queued line comes
    // before the command's own output.
    ASSERT_GE(memo.size(), 2);
    EXPECT_EQ(memo[memo.size() - 2], QStringLiteral("queued before"));
    EXPECT_EQ(memo.last(), QStringLiteral("hi there"));
    // The edit was cleared by the successful command, so this Enter runs an empty line, which is
    // an error.
    QTest::keyClick(w.edtCommand, Qt::Key_Return);
    EXPECT_EQ(w.lblResult->text(), QStringLiteral("Error!"));
    w.edtCommand->setText(QStringLiteral("Stack_Pop"));
    QTest::keyClick(w.edtCommand, Qt::Key_Return);
    EXPECT_EQ(w.lblResult->text(), QStringLiteral("Failed"));
    // A command that raises leaves the line, the label and the memo alone.
    const QString before = w.mmoOutput->toPlainText();
    w.edtCommand->setText(QStringLiteral("GetFileStream /no/such/folder/f"));
    QTest::keyClick(w.edtCommand, Qt::Key_Return);
    // This text is left over from the Stack_Pop above; the raising command did not set it.
    EXPECT_EQ(w.lblResult->text(), QStringLiteral("Failed"));
    EXPECT_EQ(w.edtCommand->text(), QStringLiteral("GetFileStream /no/such/folder/f"));
    EXPECT_EQ(w.mmoOutput->toPlainText(), before);
    // Other keys type as usual.
    w.edtCommand->clear();
    QTest::keyClicks(w.edtCommand, QStringLiteral("ab"));
    EXPECT_EQ(w.edtCommand->text(), QStringLiteral("ab"));
    // The edit keeps clear of the label.
    w.resize(600, 300);
    // The panel is sized by hand and its handler called directly, so the check does not wait for a
    // layout pass. The edit gets 600 - 101 = 499, which leaves room for the label's 81 and a
    // margin of 20.
    w.Panel->resize(600, 30);
    w.PanelResize();
    EXPECT_EQ(w.edtCommand->width(), 600 - 101);
    EXPECT_EQ(w.lblResult->width(), 81);
    // The class lookup offered to the library.
    EXPECT_EQ(ConsoleGetClass("qlineedit"), &QLineEdit::staticMetaObject);
    EXPECT_EQ(ConsoleGetClass("TfrmVellConsole"), &TfrmVellConsole::staticMetaObject);
    EXPECT_EQ(ConsoleGetClass("TNoSuchClass"), nullptr);
}

}  // namespace
