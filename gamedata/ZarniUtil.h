// The editing functions as every program of the system reaches them: pointers
// bound by name from the library list at start-up, so that a library placed in
// the program folder can supply newer versions; the ranking of the library
// list by editor version; the tool list gathered from every library's
// Zarni_GetPlugins; and the optional character translation ("Trans_Table")
// between the editor's text box and the level.
//
// Each module that compiles this unit has its own bindings, ranking and tool
// list, as it has its own library list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TStream;
class TMemoryStream;
class TStringList;
class QImage;
struct TTextSectionInfo;

// The calling contracts of the editing functions (the exports of libzarni.so,
// declared in gamedata/ZarniExports.h). Objects the callee returns are new and
// the caller frees them.

// Returns the dialogue string bytes of a decompressed field file; offsets
// receives a new list of the strings' offsets (caller frees); info's Threshold
// is set by the caller and the rest is filled in.
using TExtractTextProc = TMemoryStream* (*)(TStream* stream, std::vector<int32_t>*& offsets,
                                             TTextSectionInfo& info);
// Replaces text with the display text of all of the stream's game bytes.
using TDecodeTextProc = void (*)(TStream* stream, std::string& text);
// The game bytes of a display text, in a new memory stream positioned at its end.
using TEncodeTextProc = TMemoryStream* (*)(const std::string& text);
// The background of a decompressed field file as a new 15-bit image
// (QImage::Format_RGB555); raises on data it cannot read.
using TGetBackgroundProc = QImage* (*)(TMemoryStream* stream);
// Archive maintenance; names are cut to 255 characters. LGPCreate answers
// false when it refused the request (a validation block was asked for) and
// wrote nothing; it raises for every other failure.
using TLGPRepairProc = void (*)(const std::string& archive);
using TLGPCreateProc = bool (*)(const std::string& folder, const std::string& output, bool deleteSources,
                                bool useValidation);
using TLGPPackProc = void (*)(const std::string& archive);
// The exporting library's 64-bit file version (see EditorVersionValue).
using TEditorVersionProc = double (*)();
// A library's tool list export ("Zarni_GetPlugins"): appends (caption, entry
// routine) lines to the list, the entry routine (TPluginEntry) as the object.
using TGetPluginsProc = void (*)(TStringList* list);

// The bound editing functions. A field is null when no listed library exports
// the name; call through the checked accessors below, which raise
// EMissingFunction naming the export instead of calling through null.
struct TEditingFunctions {
    TExtractTextProc DU7Ze_ExtractText = nullptr;
    TDecodeTextProc DU7Ze_DecodeText = nullptr;
    TEncodeTextProc DU7Ze_EncodeText = nullptr;
    TGetBackgroundProc DU7Ze_GetBackground = nullptr;
    TLGPRepairProc LGPRepair = nullptr;
    TLGPCreateProc LGPCreate = nullptr;
    TLGPPackProc LGPPack = nullptr;

    // Checked access: the bound pointer, or EMissingFunction
    // ("Editing function <name> is not available: no library in the program
    // folder exports it").
    TExtractTextProc ExtractText() const;
    TDecodeTextProc DecodeText() const;
    TEncodeTextProc EncodeText() const;
    TGetBackgroundProc GetBackground() const;
    TLGPRepairProc Repair() const;
    TLGPCreateProc Create() const;
    TLGPPackProc Pack() const;
};

// The program-wide bindings.
extern TEditingFunctions EditingFunctions;

// The highest editor version seen while ranking the library list; 0 before.
extern uint64_t MaxEditorVersion;

// The tool list: one line per tool, the caption, with the tool's entry routine
// (a TPluginEntry) as the line's object. Null before ZarniUtilStart and after
// ZarniUtilStop.
extern TStringList* PluginList;

// Character translation: off until InitPlugins found a "Trans_Table" stream.
extern bool TransActive;
extern std::array<unsigned char, 256> TransMap;
extern std::array<unsigned char, 256> TransInverse;

// A version value as DU7Ze_EditorVersion returns it: four 16-bit words, from the
// least significant minor, major, build, release.
uint64_t EditorVersionValue(uint16_t major, uint16_t minor, uint16_t release, uint16_t build);

// Binds the editing functions by name over the library list in its present
// order (first exporting library wins), then ranks the list newest editor
// version first and logs the new order. The bindings are not redone by the
// ranking.
void AcquireEditingFunctions();

// -1 when a is the newer version, 1 when b is, 0 when equal (words compared as
// unsigned numbers in the order major, minor, release, build).
int CompareEditorVersions(uint64_t a, uint64_t b);

// The library ranking handed to SortLibraries: each module's DU7Ze_EditorVersion
// (0 when it exports none); the newer sorts first. Raises MaxEditorVersion to
// the versions it sees.
int CompareLibraries(void* handle1, void* handle2);

// MaxEditorVersion as "major.minor.release build N".
std::string EditorVersionText();

// Refills PluginList from every listed library's Zarni_GetPlugins in list
// order (the first library offering a caption, compared without regard to
// case, provides it) and loads the translation maps from "Trans_Table".
void InitPlugins();

// Translated copies of a text: TranslateOut for text going into the level,
// TranslateIn for text coming from it. Unchanged when translation is off.
std::string TranslateOut(const std::string& text);
std::string TranslateIn(const std::string& text);

// Resets the translation from the lines of a "Trans_Table" stream (line "c=v":
// character c is stored as the first character of v).
void LoadTranslation(TStream& stream);

// The unit's start: AcquireEditingFunctions, then the creation of PluginList.
// Run after the library list, the utility binding, the text code and the
// archive unit exist.
void ZarniUtilStart();
// The unit's stop: frees PluginList (before the library list is released).
void ZarniUtilStop();
