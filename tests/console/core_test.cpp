// The console core with executers defined here (this program exports them,
// so the console finds it in the library list like any library): the
// tokenizer, prefix rules and exceptions, the class filter, registration
// messages, capture, the output queue, nesting limits and exceptions.
#include <gtest/gtest.h>

#include <functional>

#include "base/VellExceptions.h"
#include "base/VellExport.h"
#include "base/Vellstream.h"
#include "console/vellcon.h"
#include "platform/ProgramInfo.h"
#include "tests/console/ConsoleFolder.h"

namespace {

TStringList* Params(TCommandContext* c)
{
    return static_cast<TStringList*>(c->Items(0));
}

TConsole* Console(TCommandContext* c)
{
    auto* named = static_cast<TStringList*>(c->Items(c->Count() - 1));
    return static_cast<TConsole*>(named->Objects(0));
}

// Writes "Say:" and its parameters, each in brackets.
TCommandResult Cmd_Say(TCommandContext* c)
{
    std::string line = "Say:";
    for (int i = 0; i < Params(c)->Count(); ++i)
        line += "[" + (*Params(c))[i] + "]";
    Console(c)->WriteShort(line);
    return crOK;
}

TCommandResult Cmd_SayB(TCommandContext* c)
{
    Console(c)->WriteShort("B");
    return crOK;
}

TCommandResult Cmd_Fail(TCommandContext*)
{
    return crFailed;
}

TCommandResult Cmd_Throw(TCommandContext*)
{
    throw EConvertError("thrown by a command");
}

// Runs itself again: a command that never stops nesting.
TCommandResult Cmd_Recurse(TCommandContext* c)
{
    Console(c)->ExecuteShort("Recurse");
    Console(c)->ExecuteShort("Recurse");
    return crOK;
}

TCommandResult Cmd_Depth(TCommandContext* c)
{
    Console(c)->WriteShort(std::to_string(Console(c)->Depth()) + "/" + std::to_string(c->Count()));
    return crOK;
}

const TConMethodEntry kAMethods[] = {
    {"Cmd_Say", Cmd_Say},     {"Cmd_Fail", Cmd_Fail},   {"Cmd_Throw", Cmd_Throw},
    {"Cmd_Recurse", Cmd_Recurse}, {"Cmd_Depth", Cmd_Depth},
};
const TConMethodEntry kBMethods[] = {{"CMD_say", Cmd_SayB}, {"Cmd_OnlyB", Cmd_SayB}};

extern const TConClassInfo kTestA;
extern const TConClassInfo kTestB;
extern const TConClassInfo kTestDup;

template <const TConClassInfo* Info, const char* Description>
class TestExecuter : public TConExecuter {
public:
    std::string ConDescription() override { return Description; }
    TConExecuterClass ClassType() const override { return Info; }
    static TConExecuter* Create() { return new TestExecuter(); }
};

constexpr char kDescA[] = "Test commands A";
constexpr char kDescB[] = "Test commands B";
using TTestA = TestExecuter<&kTestA, kDescA>;
using TTestB = TestExecuter<&kTestB, kDescB>;
using TTestDup = TestExecuter<&kTestDup, kDescA>;

const TConClassInfo kTestA = {"TTestA", nullptr, kAMethods, 5, &TTestA::Create};
// TTestB descends from TTestA: its own Say first, then A's commands.
const TConClassInfo kTestB = {"TTestB", &kTestA, kBMethods, 2, &TTestB::Create};
const TConClassInfo kTestDup = {"TTestDup", nullptr, kAMethods, 5, &TTestDup::Create};

}  // namespace

// Index 1 answers none although it is below the count: it is skipped.
VELL_API int Vell_ConGetNumRegister()
{
    return 4;
}

VELL_API TConExecuterClass Vell_ConGetRegister(int index)
{
    static const TConClassInfo* const table[] = {&kTestA, nullptr, &kTestB, &kTestDup};
    return index >= 0 && index < 4 ? table[index] : nullptr;
}

namespace {

class ConsoleCore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new ConsoleFolder(false);
        console = ConsoleInstance();
        // The registration lines wait in the queue for the first reader.
        while (console->HasOutput())
            registration.push_back(console->ReadOutput());
    }
    static void TearDownTestSuite()
    {
        FreeConsoleInstance();
        delete folder;
    }
    void SetUp() override
    {
        console->FPrefixes->Clear();
        console->FPrefixExceptions->Clear();
        console->SetCallback(nullptr);
        Drain();
    }
    std::vector<std::string> Drain()
    {
        std::vector<std::string> lines;
        while (console->HasOutput())
            lines.push_back(console->ReadOutput());
        return lines;
    }
    // Runs a line and answers its result and the one output line it wrote
    // ("" when none, "*n" for n lines).
    std::pair<TCommandResult, std::string> Run(const std::string& line)
    {
        const TCommandResult r = console->ExecuteLine(line);
        const auto out = Drain();
        return {r, out.empty() ? "" : out.size() == 1 ? out[0] : "*" + std::to_string(out.size())};
    }

    static ConsoleFolder* folder;
    static TConsole* console;
    static std::vector<std::string> registration;
};

ConsoleFolder* ConsoleCore::folder = nullptr;
TConsole* ConsoleCore::console = nullptr;
std::vector<std::string> ConsoleCore::registration;

TEST_F(ConsoleCore, RegistrationAsksEveryListedLibraryAndRefusesADescriptionTwice)
{
    TStringList& libraries = LibraryList();
    // This program is listed after the folder's libraries; its executers
    // are registered in table order, the none skipped, the duplicate refused.
    std::vector<std::string> got = registration;
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[0], "Trying to register VellStream library " + libraries[0]);
    EXPECT_EQ(got[got.size() - 4], "Trying to register VellStream library " + vellplatform::ProgramFolder()
                                        + vellplatform::FileNameOf(vellplatform::ProgramPath()));
    const std::vector<std::string> tail(got.end() - 3, got.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Registered new command executer: TTestA: Test commands A",
                        "Registered new command executer: TTestB: Test commands B",
                        "Received request to register executer TTestDup but was already registered!",
                    }));
    EXPECT_EQ(console->FExecuters->Count(), 2);
    // The named objects start with the console's own three, in this order.
    EXPECT_EQ((*console->FNamedObjects)[0], "The Console");
    EXPECT_EQ(console->FNamedObjects->Objects(0), console);
    EXPECT_EQ((*console->FNamedObjects)[1], "Console Utilities");
    EXPECT_EQ((*console->FNamedObjects)[2], "Registered command executers");
    EXPECT_EQ(console->FNamedObjects->Objects(2), console->FExecuters);
}

TEST_F(ConsoleCore, TokenizerTable)
{
    struct Case {
        const char* line;
        TCommandResult result;
        const char* output;
    } cases[] = {
        {"", crError, ""},
        {"   \t ", crError, ""},
        {"\"\"", crError, ""},  // the command word is one double quote
        {"Say", crOK, "Say:"},
        {"  \x01 Say a b", crOK, "Say:[a][b]"},
        {"Say   a\t\tb  ", crOK, "Say:[a][b]"},
        {"Say \"a b\" c", crOK, "Say:[a b][c]"},
        {"Say a\"b c\"d", crOK, "Say:[ab cd]"},
        {"Say \"say \"\"hi\"\"\"", crOK, "Say:[say \"hi\"]"},
        {"Say \"\" x", crOK, "Say:[\"][x]"},
        {"say A", crOK, "Say:[A]"},
        {"SAY", crOK, "Say:"},
        {"Nothing here", crError, ""},
        {"Fail", crFailed, ""},
    };
    for (const Case& c : cases) {
        const auto [r, out] = Run(c.line);
        EXPECT_EQ(r, c.result) << c.line;
        EXPECT_EQ(out, c.output) << c.line;
    }
}

TEST_F(ConsoleCore, ClassFilterComparesTheClassNameExactly)
{
    struct Case {
        const char* line;
        TCommandResult result;
        const char* output;
    } cases[] = {
        {"TTestA.Say x", crOK, "Say:[x]"},
        {"TTestB.Say x", crOK, "B"},      // B's own Say comes before its ancestor's
        {"TTestB.Fail", crFailed, ""},    // found in the ancestor
        {"ttesta.Say", crError, ""},
        {".Say x", crOK, "Say:[x]"},      // empty filter: no filter
        {"TTestA.OnlyB", crError, ""},
        {"OnlyB", crOK, "B"},
        {"TTestA.", crError, ""},
        {"NoSuchClass.Say", crError, ""},
    };
    for (const Case& c : cases) {
        const auto [r, out] = Run(c.line);
        EXPECT_EQ(r, c.result) << c.line;
        EXPECT_EQ(out, c.output) << c.line;
    }
    EXPECT_TRUE(console->CommandExists("TTestB.OnlyB 1"));
    EXPECT_FALSE(console->CommandExists("ttestb.OnlyB"));
    EXPECT_FALSE(console->CommandExists(""));
}

TEST_F(ConsoleCore, PrefixRulesWrapInOrderAndExceptionsAndBackslashEscape)
{
    console->FPrefixes->Add("Say=()");
    console->FPrefixes->Add("OnlyB=$");
    // foo() $x: Say wraps foo, then OnlyB wraps Say.
    EXPECT_EQ(Run("foo() $x"), std::make_pair(crOK, std::string("B")));
    console->FPrefixes->Delete(1);
    EXPECT_EQ(Run("foo() $x"), std::make_pair(crOK, std::string("Say:[foo()][$x]")));
    // Every rule is tested against the line as it came in.
    EXPECT_EQ(Run("Fail ()"), std::make_pair(crOK, std::string("Say:[Fail][()]")));
    EXPECT_EQ(Run("\\Fail ()"), std::make_pair(crFailed, std::string("")));
    console->FPrefixExceptions->Add("FAIL");
    EXPECT_EQ(Run("fail ()"), std::make_pair(crFailed, std::string("")));
    // CommandExists sees what ExecuteCommand would run.
    EXPECT_TRUE(console->CommandExists("nothing()"));
    EXPECT_FALSE(console->CommandExists("\\nothing()"));
}

TEST_F(ConsoleCore, CaptureTakesEveryLineUntilTheHookSaysStop)
{
    static std::vector<std::string> seen;
    seen.clear();
    console->SetCallback([](const std::string& line, TCommandContext*) {
        seen.push_back(line);
        return line != "end";
    });
    EXPECT_EQ(console->ExecuteLine("Say \"a b\" c\"d"), crOK);
    EXPECT_EQ(console->ExecuteLine("nothing at all"), crOK);
    EXPECT_EQ(console->ExecuteLine("end"), crOK);
    EXPECT_EQ(console->GetCallback(), nullptr);
    EXPECT_EQ(console->ExecuteLine("nothing"), crError);
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(seen, (std::vector<std::string>{"Say \"a b\" \"cd\"", "nothing \"at\" \"all\"", "end"}));
}

TEST_F(ConsoleCore, ParametersSurviveBeingRebuiltAndTokenizedAgain)
{
    const std::vector<std::string> params = {"plain", "two words", "\"", "a\"b", "\"lead", "trail\"", "\"\"",
                                             "\" spaced \"", "x\"\" y", "\"\"\"three"};
    TStringList list;
    for (const std::string& p : params)
        list.Add(p);
    const std::string line = RebuildCommandLine("Say", list);
    const auto [r, out] = Run(line);
    EXPECT_EQ(r, crOK);
    std::string expected = "Say:";
    for (const std::string& p : params)
        expected += "[" + p + "]";
    EXPECT_EQ(out, expected) << line;
}

TEST_F(ConsoleCore, OutputQueueReadsFromBothEnds)
{
    EXPECT_EQ(console->ReadOutput(), "");
    EXPECT_EQ(console->ReadLastOutput(), "");
    console->WriteShort("a");
    console->Write("b");
    EXPECT_EQ(console->ReadLastOutput(), "b");
    EXPECT_EQ(console->ReadOutput(), "a");
    EXPECT_FALSE(console->HasOutput());
    console->WriteShort(std::string(300, 'x'));
    console->Write(std::string(300, 'y'));
    EXPECT_EQ(console->ReadOutput().size(), 255u);
    EXPECT_EQ(console->ReadOutputShort().size(), 255u);
}

TEST_F(ConsoleCore, DepthAndContextDuringAndAfterCommands)
{
    const int count = console->Context()->Count();
    EXPECT_EQ(console->Depth(), 0);
    EXPECT_EQ(count, 3);  // base state, library list, named objects
    EXPECT_EQ(Run("Depth"), std::make_pair(crOK, "1/" + std::to_string(count + 1)));
    EXPECT_THROW(console->ExecuteLine("Throw"), EConvertError);
    EXPECT_EQ(console->Depth(), 0);
    EXPECT_EQ(console->Context()->Count(), count);
    EXPECT_EQ(console->ExecuteArgs("Say", {"a b", std::string(300, 'z')}), crOK);
    // The command word and each parameter are cut to 255 characters, and so
    // is the line the command writes.
    EXPECT_EQ(Drain()[0], ShortString("Say:[a b][" + std::string(255, 'z') + "]"));
}

TEST_F(ConsoleCore, ACommandThatNestsWithoutEndStopsWithAnError)
{
    // Each level runs itself twice: without the limit it would overflow the
    // stack, and without unwinding it would run 2^depth times.
    EXPECT_EQ(console->ExecuteLine("Recurse"), crOK);
    const auto out = Drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "Error: commands nested more than 120 deep; \"Recurse\" was not run");
    EXPECT_EQ(console->Depth(), 0);
    // The next line runs normally.
    EXPECT_EQ(Run("Say ok"), std::make_pair(crOK, std::string("Say:[ok]")));
}

TEST_F(ConsoleCore, ObjectRecordsReadAsDeadOnceFreed)
{
    static int freed = 0;
    auto* list = new TStringList();
    TConObjectRecord* r = console->TrackObject(list, StringListClasses(list), [](void* p) {
        ++freed;
        delete static_cast<TStringList*>(p);
    });
    EXPECT_EQ(console->TrackObject(list, {}, nullptr), r);
    EXPECT_TRUE(RecordInheritsFrom(r, "tstrings"));
    EXPECT_FALSE(RecordInheritsFrom(r, "TStream"));
    EXPECT_TRUE(console->FreeObject(r));
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(r->alive);
    EXPECT_FALSE(RecordInheritsFrom(r, "TStringList"));
    EXPECT_FALSE(console->FreeObject(r));
    EXPECT_EQ(console->FindObject(list), nullptr);
    // The host's own objects cannot be freed by a command.
    EXPECT_FALSE(console->FreeObject(console->FindObject(console)));
}

}  // namespace
