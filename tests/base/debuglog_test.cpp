// The debug log: lines in memory, the creation line first, and "LOG.TXT"
// written at an orderly exit only.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/DebugLog.h"
#include "base/StringList.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"
#include "tests/base/LogLines.h"
#include "tests/platform/ScratchFolder.h"

namespace {

// Runs a program with one argument and returns its exit status (-1 on failure).
int RunProgram(const std::string& program, const std::string& arg)
{
    // The child becomes the program through execl, which returns only when it fails; _exit(127)
    // then ends the child without running this test program's exit handlers. A program that cannot
    // be started thus shows as status 127, not as -1.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // The fork is checked first, so a failed one never reaches waitpid, where a pid of -1 would
    // mean any child. A child ended by a signal also yields -1, since WEXITSTATUS has a meaning
    // only when WIFEXITED holds.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Expects CR LF after every line, the last one included. A tail without it is kept but marked, so
// a comparison with the expected lines fails visibly: "a\r\nb" gives "a" and "<unterminated>b".
// Empty text gives no lines, while "\r\n" gives one empty line.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back("<unterminated>" + text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A miss returns npos, and a search that starts at npos finds nothing and returns npos again.
// Calls can therefore be chained, each starting at the last hit, and one check at the end covers
// them all.
size_t Find(const std::vector<std::string>& lines, const std::string& line, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return std::string::npos;
}

const std::string kHelpers = std::string(VELL_TEST_HELPER_DIR) + "/";

} // namespace

TEST(DebugLog, TheFirstWriteOpensTheLogWithTheCreationLine)
{
    ScratchFolder dir;
    // Ends a log that earlier code may have left open, so that the write below is the one that
    // opens it.
    DebugLogStop();
    vellplatform::SetProgramFolderOverride(dir.Path());
    DebugLogWrite("first line of a unit");
    DebugLogWrite("");
    DebugLogWrite(std::string(5000, 'x')); // no length limit
    const std::vector<std::string> lines = LogLines();
    // Three writes make four lines: the creation line is added in front, and the empty text counts
    // as a line of its own.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Debug log created at ", 0), 0u) << lines[0];
    // The middle of the creation line changes from run to run, so only its start and its end are
    // compared.
    const std::string tail = " for program " + vellplatform::ProgramPath();
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
    EXPECT_EQ(lines[1], "first line of a unit");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].size(), 5000u);
    EXPECT_EQ(DebugLogFilePath(), dir / "LOG.TXT");
    EXPECT_TRUE(DebugLogRecords());

    // Nothing is written until the stop.
    EXPECT_FALSE(vellplatform::FileExists(dir / "LOG.TXT"));
    DebugLogStop();
    const std::vector<std::string> saved = SplitCrLf(dir.Read("LOG.TXT"));
    // Equality also proves that every saved line ends in CR LF, because SplitCrLf would have
    // marked an open tail.
    EXPECT_EQ(saved, lines);
    EXPECT_EQ(DebugLogFilePath(), "");
    vellplatform::SetProgramFolderOverride("");
}

TEST(DebugLog, OpeningTwiceKeepsTheLog)
{
    DebugLogStop();
    DebugLogOpen();
    DebugLogWrite("a");
    DebugLogOpen();
    // The creation line and "a". Had the second open started afresh there would be one line; a
    // second creation line would make three.
    EXPECT_EQ(LogLines().size(), 2u);
    TStringList target;
    target.Add("old");
    DebugLogGet(target);
    // DebugLogGet replaces what the target held: with "old" kept, the count would be 3.
    EXPECT_EQ(target.Count(), 2);
    EXPECT_EQ(target[1], "a");
    DebugLogStop();
}

TEST(DebugLog, AnUnwritableLogDoesNotStopTheExit)
{
    ScratchFolder dir;
    DebugLogStop();
    // Neither of these folders exists, so the file cannot be created; the stop and the direct save
    // must both swallow that failure.
    vellplatform::SetProgramFolderOverride(dir / "missing/folder");
    DebugLogWrite("lost");
    EXPECT_NO_THROW(DebugLogStop());
    EXPECT_NO_THROW(DebugLogSave(dir / "missing/LOG.TXT"));
    vellplatform::SetProgramFolderOverride("");
}

TEST(DebugLog, AnOrderlyExitWritesLogTxtBesideTheProgram)
{
    ScratchFolder dir;
    // The program writes its log beside itself, so it runs from a copy in the scratch folder. The
    // copy's new name is also the one its log must show as a library below.
    const std::string program = dir.Copy(kHelpers + "vell_logexit_debuglog", "editorlike");
    ASSERT_EQ(RunProgram(program, "orderly"), 0);
    const std::string text = dir.Read("LOG.TXT");
    const std::vector<std::string> lines = SplitCrLf(text);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("Debug log created at ", 0), 0u);
    EXPECT_NE(lines[0].find(" for program " + program), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "written before start");
    // The base units log in their order, and the stop lines come last.
    const size_t ready = Find(lines, "VellStream initialized and ready");
    // Each search starts at the previous hit, so the chain checks the order as well as the
    // presence of the lines.
    const size_t listed = Find(lines, "VellProc: Got library editorlike", ready);
    const size_t done = Find(lines, "VellProc initialized and ready", listed);
    const size_t two = Find(lines, "line two", done);
    const size_t cleaning = Find(lines, "VellProc cleaning up", two);
    EXPECT_NE(cleaning, std::string::npos) << text;
    EXPECT_EQ(lines.back(), "VellStream & VellProc finalized");

    // A second run replaces the file.
    ASSERT_EQ(RunProgram(program, "orderly"), 0);
    const std::vector<std::string> again = SplitCrLf(dir.Read("LOG.TXT"));
    EXPECT_EQ(again.size(), lines.size());
    // An appended file would hold "line two" twice; the search from just after the first hit must
    // find no other.
    EXPECT_EQ(Find(again, "line two", Find(again, "line two") + 1), std::string::npos);
}

TEST(DebugLog, AProgramThatEndsWithoutStoppingLeavesNoLog)
{
    ScratchFolder dir;
    const std::string program = dir.Copy(kHelpers + "vell_logexit_debuglog", "editorlike");
    // Status 3 comes from the helper's _exit, called after its writes and before BaseUnitsStop. As
    // _exit runs no handlers or destructors, the lines in memory go with the process.
    ASSERT_EQ(RunProgram(program, "killed"), 3);
    EXPECT_FALSE(vellplatform::FileExists(dir / "LOG.TXT"));
}

TEST(DebugLog, TheEmptyVariantWritesNothing)
{
    ScratchFolder dir;
    const std::string program = dir.Copy(kHelpers + "vell_logexit_debuglog_null", "applierlike");
    // Status 0 shows that the program started and ran to its end, so the absent file is not the
    // result of a failed start.
    ASSERT_EQ(RunProgram(program, "orderly"), 0);
    EXPECT_FALSE(vellplatform::FileExists(dir / "LOG.TXT"));
}
