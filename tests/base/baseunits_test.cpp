// The start and stop sequence of the units of a module.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/BaseUnits.h"
#include "base/DebugLog.h"
#include "base/VellGarbage.h"
#include "base/VellUtil.h"
#include "base/Vellstream.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"
#include "tests/base/LogLines.h"
#include "tests/platform/ScratchFolder.h"

namespace {

std::vector<std::string> g_events;

bool LogHas(const std::string& line)
{
    for (const std::string& l : LogLines())
        if (l == line)
            return true;
    return false;
}

// Each unit records its start and stop and what the base units looked like then.
void ArchiveStart()
{
    g_events.push_back(std::string("archive start") + (LogHas("VellProc initialized and ready") ? " after list" : ""));
}
void ArchiveStop()
{
    g_events.push_back(std::string("archive stop") + (LogHas("VellProc cleaning up") ? " after free" : ""));
}
void TextStart()
{
    g_events.push_back("text start");
}
void TextStop()
{
    g_events.push_back("text stop");
}
void ConsoleStart()
{
    g_events.push_back("console start");
}
void ConsoleStop()
{
    g_events.push_back("console stop");
}
void EditingStart()
{
    g_events.push_back("editing start");
}
void EditingStop()
{
    g_events.push_back("editing stop");
}
void LateStart()
{
    g_events.push_back("late start");
}
void LateStop()
{
    g_events.push_back("late stop");
}
void FailingStop()
{
    g_events.push_back("failing stop");
    throw std::runtime_error("stop failed");
}

class BaseUnitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vellplatform::SetProgramFolderOverride(dir_.Path());
        g_events.clear();
    }
    void TearDown() override
    {
        if (BaseUnitsRunning())
            BaseUnitsStop();
        vellplatform::SetProgramFolderOverride("");
    }
    ScratchFolder dir_;
};

} // namespace

// Registration is process-wide, so one test walks the whole life.
TEST_F(BaseUnitsTest, UnitsStartInRankOrderAndStopInReverse)
{
    RegisterUnit("console", kUnitRankConsole, ConsoleStart, ConsoleStop);
    RegisterUnit("archive", kUnitRankArchive, ArchiveStart, ArchiveStop);
    RegisterUnit("text code", kUnitRankGameData, TextStart, TextStop);
    RegisterUnit("editing functions", kUnitRankGameData, EditingStart, EditingStop);
    RegisterUnit("archive", kUnitRankArchive, ArchiveStart, ArchiveStop); // once only
    EXPECT_FALSE(BaseUnitsRunning());

    BaseUnitsStart();
    EXPECT_TRUE(BaseUnitsRunning());
    BaseUnitsStart(); // does nothing
    EXPECT_EQ(g_events,
        (std::vector<std::string> { "archive start after list", "text start", "editing start", "console start" }));
    // The log is open with its creation line, the list is built.
    EXPECT_EQ(LogLines().front().rfind("Debug log created at ", 0), 0u);
    EXPECT_TRUE(LogHas("VellProc initialized and ready"));

    RegisterUnit("late", kUnitRankEditor, LateStart, LateStop);
    EXPECT_EQ(g_events.back(), "late start");

    auto* leftover = new TVellMemoryStream();
    EXPECT_TRUE(GarbageContains(leftover));
    g_events.clear();
    BaseUnitsStop();
    EXPECT_FALSE(BaseUnitsRunning());
    EXPECT_EQ(g_events,
        (std::vector<std::string> { "console stop", "late stop", "editing stop", "text stop", "archive stop" }));
    EXPECT_EQ(GarbageCount(), 0);
    // The log was written last, with the list's stop lines in it.
    const std::string log = dir_.Read("LOG.TXT");
    EXPECT_NE(log.find("VellStream & VellProc finalized\r\n"), std::string::npos);
    EXPECT_EQ(log.rfind("Debug log created at ", 0), 0u);
    BaseUnitsStop(); // does nothing

    // A second life starts every unit again, and a failing stop does not keep
    // the others from stopping.
    RegisterUnit("failing", kUnitRankTools, nullptr, FailingStop);
    g_events.clear();
    BaseUnitsStart();
    EXPECT_EQ(g_events,
        (std::vector<std::string> {
            "archive start after list", "text start", "editing start", "late start", "console start" }));
    g_events.clear();
    EXPECT_THROW(BaseUnitsStop(), std::runtime_error);
    EXPECT_FALSE(BaseUnitsRunning());
    EXPECT_EQ(g_events,
        (std::vector<std::string> {
            "console stop", "failing stop", "late stop", "editing stop", "text stop", "archive stop" }));
    EXPECT_TRUE(vellplatform::FileExists(dir_ / "LOG.TXT"));
}
