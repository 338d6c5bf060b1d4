// The editor's own settings: section "Zarni" of "VELLAMOR.INI" in the
// settings folder. Integers are decimal text, Booleans "1" and "0" (any
// non-zero number reads as true); a missing file or key, or a number that
// does not convert, gives the default.
#pragma once

#include <string>

namespace vellplatform {
class IniFile;
}

constexpr const char* kSettingsFileName = "VELLAMOR.INI";
constexpr const char* kSettingsSection = "Zarni";

struct ZarniSettings {
    int Compression = 2;  // 0 none, 1 8-bit, 2 16-bit, 3 Dravo's, 4 Temmerin
    int Width = 487;
    int Height = 416;
    int Top = 201;
    int Left = 1495;
    int ViewBackground = 5;  // background view option 0 to 5
    int MIDIDesc = 0;        // music list as 0 file names, 1 titles, 2 descriptions
    bool QuickLGP = false;   // fast archive updates
    bool FlatBtn = false;    // flat toolbar buttons
    bool TextBtn = true;     // captions on toolbar buttons
    std::string FF7Path = "::";  // game folder as stored (no separator added)
    int BackSeek = 6;        // back-step of the dialogue-block locator; read only
    bool ConstantRecalc = true;  // kept and written back unchanged
    bool DodgyComp = true;       // kept and written back unchanged
};

// Reads every key of the section in the design's order; backSeekDefault is
// the locator's current value, the default of BackSeek. Never throws for bad
// values; a file that cannot be read gives the defaults.
ZarniSettings ReadZarniSettings(const vellplatform::IniFile& ini, int backSeekDefault);

// Writes the keys the program keeps, in the design's order: Compression,
// FlatBtn, TextBtn, FF7Path, ConstantRecalc, DodgyComp, QuickLGP, MIDIDesc,
// Width, Height, Top, Left, ViewBackground (BackSeek is never written).
// Raises EIniFileException when the file cannot be written.
void WriteZarniSettings(vellplatform::IniFile& ini, const ZarniSettings& settings);

// The entry picker's check box "Background &Preview" (key LGPContentsPreview).
bool ReadLGPContentsPreview(const vellplatform::IniFile& ini);
void WriteLGPContentsPreview(vellplatform::IniFile& ini, bool on);

// The game folder from the stored text: a non-empty text that does not end in
// a separator ("/", or "\" as a folder written on Windows) gets "/"; an empty
// text stays empty (no folder).
std::string GameFolderFromSetting(const std::string& stored);
