// The editor's own tools, offered to its Tools menu the way any library
// offers tools: through the export Zarni_GetPlugins, answered from the table
// kBuiltinTools in zarni_default.cpp, one (caption, entry routine) line per
// tool in menu-list order.
//
// Every entry routine has the plug-in entry shape (gamedata/PluginTypes.h):
// it takes the plug-in record, works on a copy of it, prepares its tool
// window (created once at start by CreateZarniForms, which registers it with
// the form registry so the console can reach it), shows the window modally
// through ShowToolWindow and returns the result flags. A tool's entry routine
// is defined beside its window and declared here; an exception it raises
// ends the call and reaches the main window's plug-in call, which logs it.
#pragma once

#include <cstdint>
#include <string>

#include "base/VellExport.h"
#include "gamedata/PluginTypes.h"

class QDialog;
class TStringList;

// The record's length-prefixed text fields as strings.
std::string PluginGameFolder(const TPluginData& data);
std::string PluginDocument(const TPluginData& data);

// Shows a tool window modally (through the prompt service, so tests act the
// user's part) and returns when the user closed it.
void ShowToolWindow(QDialog& window);

// The entry routines, in menu-list order. Each answers the result flags of
// its tool: prSuccess, with prClearDocument where the tool may have moved the
// document's data.
int32_t RunInternalEditor(TPluginData* data);    // kernel text editor: 1
int32_t RunAudioEditor(TPluginData* data);       // sound tool: 1
int32_t RunPatchTool(TPluginData* data);         // patch maker: 3
int32_t RunSearchReplace(TPluginData* data);     // search and replace: 3
int32_t RunBackgroundEditor(TPluginData* data);  // background editor: 7
// Packs the archive of the open document in place through the bound LGPPack
// and answers 7 (the document's data has moved). Answers 0, packing nothing,
// when the document is not an archive entry (no "?") or no listed library
// exports LGPPack. Raises what the packer raises.
int32_t RunPackLGP(TPluginData* data);

// Appends the built-in tools to list: each caption with its entry routine
// (a TPluginEntry) as the line's object.
VELL_API void Zarni_GetPlugins(TStringList* list);

// The background rebuilder's entry: no rebuilder is supplied, so it does
// nothing and answers 0.
VELL_API int32_t DU7Ze_BackgroundRebuilder();
