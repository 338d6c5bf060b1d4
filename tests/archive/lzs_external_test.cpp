// The outside compression method: "DRAVOLZS.DLL" absent, present without its
// export, well-behaved, and answering unsound data, with stand-in libraries
// built by lzs.cmake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/DebugLog.h"
#include "base/StringList.h"
#include "platform/ProgramInfo.h"
#include "tests/fixtures/LzsWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sample(char first)
{
    std::string s(1, first);
    while (s.size() < 3000)
        s += "the same words again and again, ";
    return Bytes(s.begin(), s.end());
}

Bytes BuiltIn16(const Bytes& data)
{
    // Names the finder outright, so the expected bytes do not depend on the current LZSMethod.
    return LZSCompressBuffer(data.data(), data.size(), MatchFinder16);
}

// Takes its method from the global LZSMethod, so the result can also be built-in output once a
// fallback has happened.
Bytes CompressExternal(const Bytes& data)
{
    TMemoryStream source { Bytes(data) };
    return LZSCompress(source)->Bytes();
}

int g_progressCalls = 0;
void CountProgress(int32_t, int32_t)
{
    ++g_progressCalls;
}

class LzsExternal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A library loaded by an earlier test would otherwise stay in use, whatever folder this
        // test names.
        FFLZsStop();
        LZSMethod = LZSMethodExternal;
    }
    void TearDown() override
    {
        FFLZsStop();
        vellplatform::SetProgramFolderOverride("");
        LZSMethod = MatchFinder16;
        LZSProgress = nullptr;
    }
    // Takes effect at the next load only, so call it before the first compression or after
    // FFLZsStop().
    static void UseStandIn(const std::string& kind)
    {
        vellplatform::SetProgramFolderOverride(std::string(VELL_LZS_STANDIN_DIR) + "/" + kind + "/");
    }
    static int LogCount()
    {
        TStringList log;
        DebugLogGet(log);
        return log.Count();
    }
    static std::string LastLogLine()
    {
        TStringList log;
        DebugLogGet(log);
        return log.Count() ? log[log.Count() - 1] : std::string();
    }
};

TEST_F(LzsExternal, MissingLibraryFallsBackToMatchFinder16ForTheRun)
{
    for (const char* kind : { "absent", "noexport" }) {
        SCOPED_TRACE(kind);
        FFLZsStop();
        // The fallback of the previous round left MatchFinder16 here.
        LZSMethod = LZSMethodExternal;
        UseStandIn(kind);
        const Bytes data = Sample('a');
        EXPECT_EQ(CompressExternal(data), BuiltIn16(data));
        EXPECT_EQ(LZSMethod, &MatchFinder16);
        // Nothing is shown or logged for a missing library.
        const int before = LogCount();
        // Asking for the outside method again after a failed load must still give the built-in
        // result.
        LZSMethod = LZSMethodExternal;
        EXPECT_EQ(CompressExternal(data), BuiltIn16(data));
        EXPECT_EQ(LogCount(), before);
    }
}

TEST_F(LzsExternal, WellBehavedLibraryIsUsed)
{
    UseStandIn("good");
    g_progressCalls = 0;
    LZSProgress = CountProgress;
    // Empty input comes back as four zero header bytes; 'x' becomes six bytes: a header of 2, the
    // flag byte 0x01 and the literal.
    for (const Bytes& data : { Sample('a'), Bytes {}, Bytes { 'x' } }) {
        SCOPED_TRACE(data.size());
        EXPECT_EQ(CompressExternal(data), LzsLiteral(data));
        // Any stream: copied into memory first.
        TResourceStream resource(data.data(), static_cast<int64_t>(data.size()));
        EXPECT_EQ(LZSCompress(resource)->Bytes(), LzsLiteral(data));
        TMemoryStream memory { Bytes(data) };
        EXPECT_EQ(LZSCompressExternal(memory)->Bytes(), LzsLiteral(data));
    }
    EXPECT_EQ(LZSMethod, &LZSMethodExternal);
    EXPECT_EQ(g_progressCalls, 0);
}

TEST_F(LzsExternal, UnsoundAnswersAreLoggedAndReplaced)
{
    UseStandIn("bad");
    struct Case {
        char mode;
        const char* what;
    };
    const Case cases[] = {
        { 'B', "length beyond the capacity" },
        { 'S', "length below 4" },
        { 'N', "negative length" },
        { 'H', "header not the length minus 4" },
        { 'C', "body that decodes to other data" },
        { 'X', "whole capacity with a zero header" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = Sample(c.mode);
        const int before = LogCount();
        EXPECT_EQ(CompressExternal(data), BuiltIn16(data));
        EXPECT_EQ(LogCount(), before + 1);
        EXPECT_EQ(LastLogLine().rfind("DRAVOLZS.DLL: ", 0), 0u) << LastLogLine();
        // A bad answer does not change the method.
        EXPECT_EQ(LZSMethod, &LZSMethodExternal);
    }
}

TEST_F(LzsExternal, LibraryStaysLoadedUntilTheUnitStops)
{
    UseStandIn("good");
    const Bytes data = Sample('B');
    EXPECT_EQ(CompressExternal(data), LzsLiteral(data));
    // Another folder changes nothing while the library is loaded...
    UseStandIn("bad");
    EXPECT_EQ(CompressExternal(data), LzsLiteral(data));
    // ...and after the stop the next call loads afresh.
    FFLZsStop();
    EXPECT_EQ(CompressExternal(data), BuiltIn16(data));
}

} // namespace
