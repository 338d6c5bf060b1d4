// The module's debug log. In the editor every line is kept in memory and
// written to "LOG.TXT" in the program folder at orderly exit, creation line
// first, CR LF line ends. Modules that do not log link the empty variant
// (target vell_debuglog_null), whose DebugLogWrite does nothing.
#pragma once

#include <string>

class TStringList;

// Opens the log if needed and appends the line exactly as given.
void DebugLogWrite(const std::string& line);
// Decides the log file path (the folder of the module holding this unit, or
// the test folder set with SetProgramFolderOverride, + "LOG.TXT") and starts
// the list with the creation line "Debug log created at <local date and
// time> for program <program path>"; does nothing if open.
void DebugLogOpen();
// Writes all lines to the named file (CR LF), replacing it. Never throws.
void DebugLogSave(const std::string& fileName);
// Replaces target's lines with a copy of the log lines.
void DebugLogGet(TStringList& target);
// The unit's stop: saves to the log file path (replacing an earlier file;
// a failure is ignored so the exit completes), then frees the list. A line
// written afterwards opens a new log, which is saved only by another stop.
void DebugLogStop();
// The path decided when the log was opened ("" when not open).
std::string DebugLogFilePath();
// True in the variant that records lines.
bool DebugLogRecords();
