#include "tools/zarni_default.h"

#include <QDialog>

#include "base/StringList.h"
#include "editor/Prompts.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/ff7background.h"

namespace {

struct BuiltinTool {
    const char* caption;
    TPluginEntry entry;
};

// The built-in tools in the order the Tools menu lists them (the menu shows
// them bottom-up): "Internal Editor", "Audio Editor", "Patch Tool",
// "Search/Replace Tool", "Background Editor", "Pack LGP". A tool joins with
// one line here, in its place, once its window exists; a tool that is not
// built yet has no line, so the menu never shows a dead entry.
const BuiltinTool kBuiltinTools[] = {
    {"Internal Editor", &RunInternalEditor},
    {"Audio Editor", &RunAudioEditor},
    {"Patch Tool", &RunPatchTool},
    {"Search/Replace Tool", &RunSearchReplace},
    {"Background Editor", &RunBackgroundEditor},
    {"Pack LGP", &RunPackLGP},
};

std::string ShortStringField(const unsigned char* field)
{
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

}  // namespace

std::string PluginGameFolder(const TPluginData& data)
{
    return ShortStringField(data.GameFolder);
}

std::string PluginDocument(const TPluginData& data)
{
    return ShortStringField(data.Document);
}

void ShowToolWindow(QDialog& window)
{
    Prompts().ShowModal(window);
}

int32_t RunPackLGP(TPluginData* data)
{
    if (!data)
        return 0;
    const TPluginData record = *data;
    const std::string document = PluginDocument(record);
    const size_t mark = document.find('?');
    if (mark == std::string::npos)
        return 0;
    if (!EditingFunctions.LGPPack)
        return 0;
    // The record's field is already a short string: the path is at most 255
    // characters.
    EditingFunctions.LGPPack(document.substr(0, mark));
    return prSuccess | prClearDocument | 4;
}

VELL_API void Zarni_GetPlugins(TStringList* list)
{
    if (!list)
        return;
    for (const BuiltinTool& tool : kBuiltinTools)
        list->AddObject(tool.caption, reinterpret_cast<void*>(tool.entry));
}

VELL_API int32_t DU7Ze_BackgroundRebuilder()
{
    return RebuildBackground();
}
