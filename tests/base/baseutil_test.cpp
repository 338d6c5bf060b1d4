// Binding of the 27 utility functions over the library list: first use,
// binding once, the first exporting library winning, an absent library, and
// calls through a variable that nothing could bind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/BaseAssert.h"
#include "base/DebugLog.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"
#include "platform/Module.h"
#include "platform/ProgramInfo.h"

namespace fs = std::filesystem;

namespace {

// Built from the same macro list that names the functions, so a function added there is covered by
// the loops below without a change here.
const char* const kUtilityNames[] = {
#define VELL_NAME_ENTRY(name) #name,
    VELL_UTILITY_FUNCTIONS(VELL_NAME_ENTRY)
#undef VELL_NAME_ENTRY
};

// Each test runs in its own program folder holding the files it names, with
// a fresh library list and unbound variables.
class BaseUtilBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty TMPDIR counts as unset. mkdtemp then overwrites the six X characters in place,
        // which is why the pattern is a writable string.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/baseutil_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
        // Unbinding comes before freeing, because bound variables point into the code of the
        // loaded libraries.
        UnbindBaseFunctions();
        FreeLibraries();
        vellplatform::SetProgramFolderOverride(folder_);
        TStringList log;
        DebugLogGet(log);
        // The log outlives a single test, so its length now marks where this test's own lines
        // begin.
        logStart_ = log.Count();
    }

    void TearDown() override
    {
        UnbindBaseFunctions();
        FreeLibraries();
        vellplatform::SetProgramFolderOverride("");
        // With an error code the removal reports failure without throwing, so a leftover file
        // cannot fail the test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The folder already ends in a slash. Tests copy their libraries in before the first binding
    // or utility call, since that is when the folder's libraries are needed.
    void Install(const std::string& from, const std::string& file) { fs::copy_file(from + "/" + file, folder_ + file); }
    void InstallUtilityLibrary() { Install(std::getenv("VELL_BIN_DIR"), "libvellamor.so"); }
    void InstallTestLibrary(const std::string& file) { Install(VELL_UTIL_TESTLIBS, file); }

    // The log lines written since the test began.
    std::vector<std::string> NewLogLines() const
    {
        TStringList log;
        DebugLogGet(log);
        std::vector<std::string> lines;
        for (int i = logStart_; i < log.Count(); ++i)
            lines.push_back(log[i]);
        return lines;
    }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : NewLogLines())
            if (l == line)
                return true;
        return false;
    }

    // Counts whole-text matches instead of stopping at the first, so that a library listed twice
    // shows up as 2.
    static int ListLinesNamed(const std::string& text)
    {
        int n = 0;
        TStringList& list = LibraryList();
        for (int i = 0; i < list.Count(); ++i)
            n += list[i] == text ? 1 : 0;
        return n;
    }
    // The list keeps each library's module handle as the object beside its text. Null means that
    // no line has this text, or that the line carries no handle.
    static void* ListedHandle(const std::string& text)
    {
        TStringList& list = LibraryList();
        for (int i = 0; i < list.Count(); ++i)
            if (list[i] == text)
                return list.Objects(i);
        return nullptr;
    }

    std::string folder_;
    int logStart_ = 0;
};

} // namespace

TEST_F(BaseUtilBinding, FirstCallThroughAStubBindsEveryVariable)
{
    InstallUtilityLibrary();
    // Guards the test itself: were the variable already bound, the next call would not go through
    // the stub.
    ASSERT_FALSE(BaseFunctionBound("Vell_BeginsWith"));

    // No explicit binding: the stub binds, then forwards with the same arguments.
    EXPECT_TRUE(Vell_BeginsWith(std::string("FLEVEL.LGP"), std::string("FLEVEL")));
    // The suffix differs only in case, so this also fixes the comparison as case-sensitive.
    EXPECT_FALSE(Vell_EndsWith("FLEVEL.LGP", "lgp"));

    for (const char* name : kUtilityNames)
        EXPECT_TRUE(BaseFunctionBound(name)) << name;
    void* library = ListedHandle(folder_ + "libvellamor.so");
    ASSERT_NE(library, nullptr);
    // The variable holds the library's own export address, so later calls go straight there and no
    // longer pass through the stub.
    EXPECT_EQ(reinterpret_cast<void*>(Vell_BeginsWith), vellplatform::ModuleExport(library, "Vell_BeginsWith"));
    EXPECT_EQ(ListLinesNamed("vellamor.dll"), 1);
    EXPECT_TRUE(Logged("VellProc: Function Vell_StrTokenize found in library " + folder_ + "libvellamor.so"));
    EXPECT_TRUE(Logged("VellProc: Function Vell_GetFileRec found in library " + folder_ + "libvellamor.so"));

    // Bound calls with every kind of argument reach the library.
    std::string slots[2];
    // Two slots for three parts: the first gets "a", and the last takes the rest with the
    // separator dropped, hence "bc".
    EXPECT_EQ(Vell_StrTokenize("a,b,c", slots, 2, VellCharSet(",")), 2);
    EXPECT_EQ(slots[1], "bc");
    void* block = nullptr;
    // The pointer is passed by reference: getting memory fills it in, and freeing sets it back to
    // null.
    Vell_GlobalGetMem(block, 16);
    EXPECT_NE(block, nullptr);
    Vell_GlobalFreeMem(block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(Vell_Min(3, 3), 3);
}

TEST_F(BaseUtilBinding, EachStubBindsOnFirstUse)
{
    InstallUtilityLibrary();
    // Whichever variable is called first, its stub binds the whole set.
    struct Case {
        // The lambdas capture nothing, so they convert to plain function pointers.
        const char* name;
        void (*call)();
    };
    const Case cases[] = {
        { "Vell_IntToFullStr", [] { EXPECT_EQ(Vell_IntToFullStr(0), "+0"); } },
        { "Vell_MakeColor", [] { EXPECT_EQ(Vell_MakeColor(255, 0, 0), 255u); } },
        { "Vell_MinF", [] { EXPECT_EQ(Vell_MinF(1.5f, 2.5f), 1.5f); } },
        { "Vell_MatchWildcard", [] { EXPECT_TRUE(Vell_MatchWildcard("*.LGP", "FLEVEL.LGP")); } },
        { "Vell_FileSizeStr", [] { EXPECT_EQ(Vell_FileSizeStr(1536), "1.50 KB"); } },
    };
    for (const Case& c : cases) {
        // One call binds the whole set, so without this only the first case would start from a
        // stub.
        UnbindBaseFunctions();
        ASSERT_FALSE(BaseFunctionBound(c.name)) << c.name;
        c.call();
        EXPECT_TRUE(BaseFunctionBound(c.name)) << c.name;
    }
}

TEST_F(BaseUtilBinding, SecondBindingDoesNothing)
{
    InstallUtilityLibrary();
    BindBaseFunctions();
    // An unchanged list and an unchanged log together show that the second call neither adds a
    // library nor repeats the search for names.
    const int lines = LibraryList().Count();
    const size_t logLines = NewLogLines().size();
    BindBaseFunctions();
    EXPECT_EQ(LibraryList().Count(), lines);
    EXPECT_EQ(ListLinesNamed("vellamor.dll"), 1);
    EXPECT_EQ(NewLogLines().size(), logLines);
}

TEST_F(BaseUtilBinding, FirstListedLibraryExportingANameSuppliesIt)
{
    // Listed before libvellamor.so by name.
    InstallTestLibrary("libutiltest_max.so");
    InstallUtilityLibrary();
    BindBaseFunctions();
    // The test library answers 1000 + 1 + 2 = 1003, where a real maximum would be 2. It does not
    // export Vell_Min, so the search for that name goes on to the next library.
    EXPECT_EQ(Vell_Max(1, 2), 1003);
    EXPECT_EQ(Vell_Min(1, 2), 1);
    EXPECT_TRUE(Logged("VellProc: Function Vell_Max found in library " + folder_ + "libutiltest_max.so"));
    EXPECT_TRUE(Logged("VellProc: Function Vell_Min found in library " + folder_ + "libvellamor.so"));
}

TEST_F(BaseUtilBinding, AbsentUtilityLibraryLeavesEveryVariableUnbound)
{
    // Binding without the library does not raise; it only logs. The exception comes when a
    // function is called, as the next test shows.
    BindBaseFunctions();
    EXPECT_TRUE(Logged("Warning! Fatal error in baseutil: Vellamor.dll not loaded"));
    EXPECT_EQ(ListLinesNamed("vellamor.dll"), 0);
    for (const char* name : kUtilityNames) {
        EXPECT_FALSE(BaseFunctionBound(name)) << name;
        EXPECT_TRUE(Logged(std::string("VellProc: Couldn't locate function ") + name)) << name;
    }
}

TEST_F(BaseUtilBinding, RegressionCallWithoutAnyLibraryRaisesNamingTheFunction)
{
    struct Case {
        const char* name;
        void (*call)();
    };
    const Case cases[] = {
        { "Vell_Min", [] { Vell_Min(1, 2); } },
        { "Vell_BeginsWith", [] { Vell_BeginsWith("a", "b"); } },
        { "Vell_TempPath", [] { Vell_TempPath(); } },
        { "Vell_GlobalGetMem",
            [] {
                void* block = nullptr;
                Vell_GlobalGetMem(block, 4);
            } },
        { "Vell_StrQuotesSLTokenize",
            [] {
                TStringList list;
                Vell_StrQuotesSLTokenize("a b", list, VellCharSet(" "), VellCharSet("\""));
            } },
    };
    // The first call goes through the first-use stub, the second through the
    // missing-function stub that binding left behind: both raise.
    for (int round = 0; round < 2; ++round) {
        // Nothing is unbound between the rounds, so the second one meets the variables just as the
        // first left them.
        for (const Case& c : cases) {
            try {
                c.call();
                // Reached only if the call returns. An exception of another type is not caught
                // here and fails the test through the framework.
                ADD_FAILURE() << c.name << " returned without a library";
            } catch (const EMissingFunction& e) {
                // The message must name the function that was called, not merely the first one
                // that could not be bound.
                EXPECT_NE(e.Message().find(c.name), std::string::npos) << e.Message();
                EXPECT_STREQ(e.ClassName(), "EMissingFunction");
            }
        }
    }
}

TEST_F(BaseUtilBinding, StopReturnsTheVariablesToTheirStubs)
{
    InstallUtilityLibrary();
    BindBaseFunctions();
    ASSERT_TRUE(BaseFunctionBound("Vell_CountChar"));
    UnbindBaseFunctions();
    for (const char* name : kUtilityNames)
        EXPECT_FALSE(BaseFunctionBound(name)) << name;
    // The library can go now; a late call binds afresh instead of jumping
    // into released code.
    FreeLibraries();
    // The library file is still in the program folder, so the stub can load it again after the
    // release; the two dots in "a.b.c" give 2.
    EXPECT_EQ(Vell_CountChar("a.b.c", '.'), 2);
    EXPECT_TRUE(BaseFunctionBound("Vell_CountChar"));
}

// Needs no fixture, as the answer depends on the name alone: an unknown or empty name gives false
// and does not raise.
TEST(BaseUtilNames, UnknownNameIsNeverBound)
{
    EXPECT_FALSE(BaseFunctionBound("Vell_Nothing"));
    EXPECT_FALSE(BaseFunctionBound(""));
}
