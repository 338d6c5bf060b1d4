// A tool library for the editor's tests: every tool of Zarni_GetPlugins
// exercises one answer of the plug-in protocol. Built by plugins.cmake.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "archive/lgpstruct.h"
#include "base/StringList.h"
#include "base/VellExport.h"
#include "gamedata/PluginTypes.h"

namespace {

std::string lastGameFolder;
std::string lastDocument;
void* lastWindow = nullptr;
int calls = 0;

std::string ShortString(const unsigned char* field)
{
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

void Remember(TPluginData* data)
{
    ++calls;
    lastGameFolder = ShortString(data->GameFolder);
    lastDocument = ShortString(data->Document);
    lastWindow = data->WindowHandle;
}

std::string ArchiveOf(TPluginData* data)
{
    const std::string doc = ShortString(data->Document);
    const size_t mark = doc.find('?');
    return mark == std::string::npos ? std::string() : doc.substr(0, mark);
}

int32_t Return0(TPluginData* d) { Remember(d); return 0; }
int32_t Return1(TPluginData* d) { Remember(d); return prSuccess; }
int32_t Return3(TPluginData* d) { Remember(d); return prSuccess | prClearDocument; }
int32_t Return7(TPluginData* d) { Remember(d); return 7; }
int32_t Throw(TPluginData* d)
{
    Remember(d);
    throw std::runtime_error("plugin exploded");
}

// Packs the document's archive in place: every data offset may move.
int32_t Pack(TPluginData* d)
{
    Remember(d);
    const std::string archive = ArchiveOf(d);
    if (archive.empty())
        return 0;
    PackLGP(archive);
    return prSuccess;
}

// Swaps the names of the first two TOC records: the document's entry index
// now names another entry.
int32_t SwapNames(TPluginData* d)
{
    Remember(d);
    const std::string archive = ArchiveOf(d);
    FILE* f = std::fopen(archive.c_str(), "r+b");
    if (!f)
        return 0;
    char a[20], b[20];
    std::fseek(f, 16, SEEK_SET);
    size_t ok = std::fread(a, 1, 20, f);
    std::fseek(f, 16 + 27, SEEK_SET);
    ok += std::fread(b, 1, 20, f);
    std::fseek(f, 16, SEEK_SET);
    ok += std::fwrite(b, 1, 20, f);
    std::fseek(f, 16 + 27, SEEK_SET);
    ok += std::fwrite(a, 1, 20, f);
    std::fclose(f);
    return ok == 80 ? prSuccess : 0;
}

// Uses the service routines and reports through the log routine.
int32_t Services(TPluginData* d)
{
    Remember(d);
    d->Log("testplugin: services called");
    void* proc = d->FindProc("No_Such_Function_Anywhere");
    const int exists = d->StreamExists("no such stream at all");
    TStream* missing = d->FindStream("no such stream at all");
    return (proc == nullptr && exists == 0 && missing == nullptr) ? prSuccess : 0;
}

}  // namespace

VELL_API void Zarni_GetPlugins(TStringList* list)
{
    list->AddObject("Test Return 0", reinterpret_cast<void*>(&Return0));
    list->AddObject("Test Return 1", reinterpret_cast<void*>(&Return1));
    list->AddObject("Test Return 3", reinterpret_cast<void*>(&Return3));
    list->AddObject("Test Return 7", reinterpret_cast<void*>(&Return7));
    list->AddObject("Test Throw", reinterpret_cast<void*>(&Throw));
    list->AddObject("Test Pack", reinterpret_cast<void*>(&Pack));
    list->AddObject("Test Swap Names", reinterpret_cast<void*>(&SwapNames));
    list->AddObject("Test Services", reinterpret_cast<void*>(&Services));
}

// What the last call received, for the tests to check.
VELL_API const char* TestPluginLastGameFolder() { return lastGameFolder.c_str(); }
VELL_API const char* TestPluginLastDocument() { return lastDocument.c_str(); }
VELL_API void* TestPluginLastWindow() { return lastWindow; }
VELL_API int TestPluginCalls() { return calls; }
