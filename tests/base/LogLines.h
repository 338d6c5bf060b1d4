// Reading back the module's debug log in tests.
#pragma once

#include <string>
#include <vector>

#include "base/DebugLog.h"
#include "base/StringList.h"

// All lines of the log so far.
inline std::vector<std::string> LogLines()
{
    TStringList list;
    DebugLogGet(list);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

// The lines written since a mark taken with LogMark().
inline size_t LogMark()
{
    return LogLines().size();
}

inline std::vector<std::string> LogSince(size_t mark)
{
    std::vector<std::string> all = LogLines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
}
