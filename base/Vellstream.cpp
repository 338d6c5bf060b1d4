#include "base/Vellstream.h"

#include <set>
#include <vector>

#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/VellUtil.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/ProgramInfo.h"

namespace {

TStringList* g_libraries = nullptr;
bool g_initialized = false;
// Upper-cased names of the streams the program writes into the user's data
// folder; only these are looked up there.
std::set<std::string>* g_userDataStreams = nullptr;

// Names reach these lookups as short strings.
std::string ShortString(const std::string& s)
{
    return s.size() > 255 ? s.substr(0, 255) : s;
}

std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool IsUserDataStream(const std::string& name)
{
    return g_userDataStreams && g_userDataStreams->count(UpperAscii(name)) != 0;
}

// The path of a named stream's file beside the program, else, for a stream
// the program writes there itself, in the user's data folder (where the
// program keeps what it cannot write beside itself), or "" when none. Any
// other file in the data folder is left alone, so a stale copy there never
// hides a shipped table. Named streams are bare names: one holding a folder
// separator or ".." could reach any file on the system, so it never names a file.
std::string StreamFilePath(const std::string& name)
{
    if (!vellplatform::IsBareName(name))
        return std::string();
    std::vector<std::string> folders {vellplatform::ProgramFolder()};
    if (IsUserDataStream(name))
        folders.push_back(vellplatform::DataFolder());
    for (const std::string& folder : folders) {
        const std::string found = vellplatform::FindNameNoCase(folder, name);
        if (!found.empty() && vellplatform::FileExists(folder + found))
            return folder + found;
    }
    return std::string();
}

// Whether a listed file is one of the running program's own modules: the
// library named after the program ("libzarni.so" for "zarni"), which holds
// the program's code and exports.
bool IsProgramLibrary(const std::string& fileName)
{
    const std::string program = vellplatform::FileNameOf(vellplatform::ProgramPath());
    return !program.empty() && UpperAscii(fileName) == UpperAscii("lib" + program + ".so");
}

bool ResourceOf(void* module, const std::string& name, const void** data, size_t* size)
{
    return vellplatform::IsBareName(name) && vellplatform::FindModuleResource(module, name, data, size);
}

void NotLocated(const std::string& name)
{
    DebugLogWrite("VellStream " + name + " not located!");
}

} // namespace

TStringList& LibraryList()
{
    if (!g_initialized)
        InitLibraries();
    return *g_libraries;
}

void InitLibraries()
{
    if (g_initialized)
        return;
    g_initialized = true;
    DebugLogWrite("VellStream initialized and ready");
    if (!g_libraries)
        g_libraries = new TStringList();
    const std::string folder = vellplatform::ProgramFolder();
    LoadLibraries(folder + "*.so");
    // The program's own modules come after every other library, so that a
    // library beside the program can supply newer functions, tools and
    // executers: first the library that holds the program's code, then the
    // program file itself.
    for (int i = 0, n = g_libraries->Count(); i < n;) {
        const std::string text = g_libraries->Strings(i);
        if (IsProgramLibrary(vellplatform::FileNameOf(text))) {
            void* module = g_libraries->Objects(i);
            g_libraries->Delete(i);
            g_libraries->AddObject(text, module);
            --n;
        } else {
            ++i;
        }
    }
    // Programs cannot be loaded as libraries on Linux; the running one is the
    // only program of the folder that can be listed, last.
    if (void* self = vellplatform::ProgramModule()) {
        const std::string file = vellplatform::FileNameOf(vellplatform::ProgramPath());
        g_libraries->AddObject(folder + file, self);
        DebugLogWrite("VellProc: Got library " + file);
    }
    DebugLogWrite("VellProc initialized and ready");
}

void LoadLibraries(const std::string& fileMask)
{
    if (!g_libraries)
        g_libraries = new TStringList();
    const std::string folder = vellplatform::FolderOf(fileMask);
    const std::string mask = vellplatform::FileNameOf(fileMask);
    for (const auto& entry : vellplatform::ListFolder(folder, mask)) {
        void* module = vellplatform::LoadModule(folder.empty() ? "./" + entry.name : folder + entry.name);
        if (!module)
            continue; // not a library of ours, or broken: left out silently
        g_libraries->AddObject(folder + entry.name, module);
        DebugLogWrite("VellProc: Got library " + entry.name);
    }
}

namespace {

// The search shared by VellStream and TrackedStream: a file beside the program
// (or in the user's data folder), else the first listed library holding a
// resource of that name. makeFile and makeResource create the stream (the
// latter answers nullptr for a library without the resource). A failure of
// any kind ends in nil and the "not located!" line; plain absence writes
// that line only when logAbsence is set.
template <class MakeFile, class MakeResource>
TStream* LocateStream(const std::string& streamName, MakeFile makeFile, MakeResource makeResource, bool logAbsence)
{
    const std::string name = ShortString(streamName);
    try {
        if (!vellplatform::IsBareName(name)) {
            NotLocated(name);
            return nullptr;
        }
        const std::string file = StreamFilePath(name);
        if (!file.empty()) {
            TStream* stream = makeFile(file);
            DebugLogWrite("VellStream " + name + " located from external file");
            return stream;
        }
        TStringList& list = LibraryList();
        for (int i = 0; i < list.Count(); ++i) {
            TStream* stream = makeResource(list.Objects(i), name);
            if (!stream)
                continue;
            DebugLogWrite("VellStream " + name + " located as resource in library " + list.Strings(i));
            return stream;
        }
    } catch (...) {
        NotLocated(name);
        return nullptr;
    }
    if (logAbsence)
        NotLocated(name);
    return nullptr;
}

} // namespace

TStream* VellStream(const std::string& streamName)
{
    return LocateStream(
        streamName, [](const std::string& file) -> TStream* { return new TFileStream(file, fmOpenRead | fmShareDenyNone); },
        [](void* module, const std::string& name) -> TStream* {
            const void* data = nullptr;
            size_t size = 0;
            if (!ResourceOf(module, name, &data, &size))
                return nullptr;
            return new TResourceStream(data, static_cast<int64_t>(size));
        },
        true);
}

TStream* TrackedStream(const std::string& streamName)
{
    return LocateStream(
        streamName,
        [](const std::string& file) -> TStream* { return new TVellFileStream(file, fmOpenRead | fmShareDenyNone); },
        [](void* module, const std::string& name) -> TStream* {
            try {
                return new TVellResourceStream(module, name, "RCDATA");
            } catch (...) {
                return nullptr; // this library does not hold it: try the next one
            }
        },
        false);
}

bool StreamExists(const std::string& streamName)
{
    const std::string name = ShortString(streamName);
    if (!vellplatform::IsBareName(name))
        return false;
    if (!StreamFilePath(name).empty())
        return true;
    TStringList& list = LibraryList();
    for (int i = 0; i < list.Count(); ++i) {
        const void* data = nullptr;
        size_t size = 0;
        if (ResourceOf(list.Objects(i), name, &data, &size))
            return true;
    }
    return false;
}

void* VellProc(const std::string& exportName)
{
    const std::string name = ShortString(exportName);
    TStringList& list = LibraryList();
    for (int i = 0; i < list.Count(); ++i) {
        if (void* address = vellplatform::ModuleExport(list.Objects(i), name)) {
            DebugLogWrite("VellProc: Function " + name + " found in library " + list.Strings(i));
            return address;
        }
    }
    DebugLogWrite("VellProc: Couldn't locate function " + name);
    return nullptr;
}

void SortLibraries(const std::function<int(void*, void*)>& compare)
{
    DebugLogWrite("VellProc: Sorting source libraries");
    TStringList& list = LibraryList();
    struct Line {
        std::string text;
        void* module;
    };
    std::vector<Line> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back({list.Strings(i), list.Objects(i)});
    // A plain insertion sort of the lines: the list is short, lines that
    // compare equal stay as listed, and a comparison that contradicts itself
    // (it comes from a caller) can only give an odd order, never a step
    // outside the vector. Each line keeps its own text, so a library listed
    // twice (under its path and under the name another unit gave it) is
    // still listed under both.
    for (size_t i = 1; i < lines.size(); ++i) {
        Line line = std::move(lines[i]);
        size_t j = i;
        while (j > 0 && compare(line.module, lines[j - 1].module) < 0) {
            lines[j] = std::move(lines[j - 1]);
            --j;
        }
        lines[j] = std::move(line);
    }
    auto* sorted = new TStringList();
    for (const Line& line : lines)
        sorted->AddObject(line.text, line.module);
    delete g_libraries;
    g_libraries = sorted;
}

void AddUserDataStream(const std::string& name)
{
    if (!g_userDataStreams)
        g_userDataStreams = new std::set<std::string>();
    g_userDataStreams->insert(UpperAscii(ShortString(name)));
}

void FreeLibraries()
{
    DebugLogWrite("VellProc cleaning up");
    if (g_libraries) {
        for (int i = 0; i < g_libraries->Count(); ++i)
            vellplatform::FreeModule(g_libraries->Objects(i));
        delete g_libraries;
        g_libraries = nullptr;
    }
    // A later start (or a late use) builds a fresh list.
    g_initialized = false;
    DebugLogWrite("VellStream & VellProc finalized");
}
