// A stand-in for a library placed beside the editor that supplies its own
// text functions, version and tools. Built twice with different versions and
// tool captions; every answer carries the library's tag, so a test can tell
// which library a bound pointer belongs to.
#include <cstdint>
#include <string>
#include <vector>

#include "base/StringList.h"
#include "base/Streams.h"
#include "gamedata/PluginTypes.h"
#include "gamedata/ZarniExports.h"

namespace {

constexpr int kTools = ZU_TOOL_BASE;

int32_t AudioEntry(TPluginData*) { return kTools + 1; }
int32_t OwnToolEntry(TPluginData*) { return kTools + 2; }
[[maybe_unused]] int32_t ForeignToolEntry(TPluginData*) { return kTools + 3; }

void* Entry(TPluginEntry e) { return reinterpret_cast<void*>(e); }

}  // namespace

VELL_API TMemoryStream* DU7Ze_ExtractText(TStream*, std::vector<int32_t>*& offsets, TTextSectionInfo&)
{
    offsets = new std::vector<int32_t>{kTools};
    return new TMemoryStream(std::string(ZU_TAG));
}

VELL_API void DU7Ze_DecodeText(TStream*, std::string& text)
{
    text = ZU_TAG;
}

VELL_API TMemoryStream* DU7Ze_EncodeText(const std::string& text)
{
    return new TMemoryStream(std::string(ZU_TAG) + ":" + text);
}

VELL_API double DU7Ze_EditorVersion()
{
    const uint64_t v = uint64_t(ZU_MINOR) | (uint64_t(ZU_MAJOR) << 16) | (uint64_t(ZU_BUILD) << 32) |
                       (uint64_t(ZU_RELEASE) << 48);
    return static_cast<double>(v);
}

VELL_API void Zarni_GetPlugins(TStringList* list)
{
#if ZU_TOOL_BASE == 10
    list->AddObject("audio editor", Entry(AudioEntry));
    list->AddObject("Alpha Tool", Entry(OwnToolEntry));
#else
    list->AddObject("AUDIO EDITOR", Entry(AudioEntry));
    list->AddObject("Beta Tool", Entry(OwnToolEntry));
    list->AddObject("alpha tool", Entry(ForeignToolEntry));
#endif
}
