#include "base/DebugLog.h"

#include <QDateTime>
#include <memory>
#include <mutex>

#include "base/Streams.h"
#include "base/StringList.h"
#include "platform/ProgramInfo.h"

namespace {
std::unique_ptr<TStringList> g_lines;
std::string g_path;
// Work spread over threads (a search over every level of an archive) logs
// from each of them; the lines go in one at a time.
std::recursive_mutex g_mutex;
} // namespace

// Pulled in by the linker through vell_debuglog's link options, so the
// variant is linked even when only the base units call the log.
extern "C" const int vell_debuglog_anchor = 1;

void DebugLogOpen()
{
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_lines)
        return;
    // The log goes into the folder of the module that holds this unit (the
    // editor's library lies beside its program); a test that points the
    // program folder elsewhere gets its log there.
    std::string folder;
    if (vellplatform::ProgramFolderOverridden())
        folder = vellplatform::ProgramFolder();
    else
        folder = vellplatform::FolderOf(vellplatform::ModulePathOf(reinterpret_cast<const void*>(&DebugLogOpen)));
    if (folder.empty())
        folder = vellplatform::FolderOf(vellplatform::ProgramPath());
    g_path = vellplatform::WithTrailingSlash(folder) + "LOG.TXT";
    g_lines = std::make_unique<TStringList>();
    const std::string now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    g_lines->Add("Debug log created at " + now + " for program " + vellplatform::ProgramPath());
}

void DebugLogWrite(const std::string& line)
{
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DebugLogOpen();
    g_lines->Add(line);
}

void DebugLogSave(const std::string& fileName)
{
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_lines)
        return;
    try {
        g_lines->SaveToFile(fileName);
    } catch (...) {
        // A read-only program folder must not stop the exit.
    }
}

void DebugLogGet(TStringList& target)
{
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    DebugLogOpen();
    target.Assign(*g_lines);
}

void DebugLogStop()
{
    const std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_lines)
        return;
    DebugLogSave(g_path);
    g_lines.reset();
    g_path.clear();
}

std::string DebugLogFilePath()
{
    return g_path;
}

bool DebugLogRecords()
{
    return true;
}
