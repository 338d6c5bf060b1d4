// The exit order: the console is freed with the units, running its final
// "Stack_Empty" and freeing its executers while the library list and its
// libraries are still there; only then does the list release them.
#include <gtest/gtest.h>

#include "base/BaseUnits.h"
#include "base/VellExport.h"
#include "base/Vellstream.h"
#include "console/vellcon.h"
#include "tests/console/ConsoleFolder.h"

namespace {

std::vector<std::string> g_events;

TCommandResult Cmd_Stack_Empty(TCommandContext*)
{
    g_events.push_back("Stack_Empty with " + std::to_string(LibraryList().Count()) + " libraries");
    return crOK;
}

const TConMethodEntry kMethods[] = {{"Cmd_Stack_Empty", Cmd_Stack_Empty}};
extern const TConClassInfo kExitCon;

class TExitCon : public TConExecuter {
public:
    ~TExitCon() override { g_events.push_back("executer freed with " + std::to_string(LibraryList().Count()) + " libraries"); }
    std::string ConDescription() override { return "Exit order commands"; }
    TConExecuterClass ClassType() const override { return &kExitCon; }
    static TConExecuter* Create() { return new TExitCon(); }
};

const TConClassInfo kExitCon = {"TExitCon", nullptr, kMethods, 1, &TExitCon::Create};

}  // namespace

VELL_API int Vell_ConGetNumRegister()
{
    return 1;
}

VELL_API TConExecuterClass Vell_ConGetRegister(int index)
{
    return index == 0 ? &kExitCon : nullptr;
}

TEST(ConsoleExit, TheConsoleAndItsExecutersGoBeforeTheLibraries)
{
    ConsoleFolder folder(false);
    RegisterConsoleUnit();
    BaseUnitsStart();
    TConsole* console = ConsoleInstance();
    const int libraries = LibraryList().Count();
    ASSERT_GT(libraries, 0);
    ASSERT_EQ(console->FExecuters->Count(), 1);
    // A prefix rule and a capture that would swallow or change the final
    // line do not reach it.
    console->FPrefixes->Add("Nothing=STACK");
    console->SetCallback([](const std::string&, TCommandContext*) { return true; });
    BaseUnitsStop();
    const std::string count = std::to_string(libraries);
    EXPECT_EQ(g_events, (std::vector<std::string>{"Stack_Empty with " + count + " libraries",
                                                  "executer freed with " + count + " libraries"}));
}
