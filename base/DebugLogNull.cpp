#include "base/DebugLog.h"

#include "base/StringList.h"

// The variant for modules that do not log: every line is dropped.
extern "C" const int vell_debuglog_anchor = 0;
void DebugLogWrite(const std::string&) { }
void DebugLogOpen() { }
void DebugLogSave(const std::string&) { }
void DebugLogGet(TStringList& target)
{
    target.Clear();
}
void DebugLogStop() { }
std::string DebugLogFilePath()
{
    return std::string();
}
bool DebugLogRecords()
{
    return false;
}
