/*
 * Moves the editor's settings between one INI section and a plain struct. Reading starts from a
 * struct that already holds the defaults and passes each field as its own fallback, so a default
 * is changed in the struct alone. BackSeek is the exception, as its fallback comes from the caller
 * and it isn't written back. The entry picker's check box shares the section but bypasses the
 * struct.
 */
#include "editor/ZarniSettings.h"

#include "platform/IniFile.h"

using vellplatform::IniFile;

ZarniSettings ReadZarniSettings(const IniFile& ini, int backSeekDefault)
{
    ZarniSettings s;
    const char* z = kSettingsSection;
    s.Compression = ini.ReadInteger(z, "Compression", s.Compression);
    s.Width = ini.ReadInteger(z, "Width", s.Width);
    s.Height = ini.ReadInteger(z, "Height", s.Height);
    s.Top = ini.ReadInteger(z, "Top", s.Top);
    s.Left = ini.ReadInteger(z, "Left", s.Left);
    s.ViewBackground = ini.ReadInteger(z, "ViewBackground", s.ViewBackground);
    s.MIDIDesc = ini.ReadInteger(z, "MIDIDesc", s.MIDIDesc);
    s.QuickLGP = ini.ReadBool(z, "QuickLGP", s.QuickLGP);
    s.FlatBtn = ini.ReadBool(z, "FlatBtn", s.FlatBtn);
    s.TextBtn = ini.ReadBool(z, "TextBtn", s.TextBtn);
    s.FF7Path = ini.ReadString(z, "FF7Path", s.FF7Path);
    // The struct's own initial value is not used here, so the caller's default wins when the key
    // is missing.
    s.BackSeek = ini.ReadInteger(z, "BackSeek", backSeekDefault);
    s.ConstantRecalc = ini.ReadBool(z, "ConstantRecalc", s.ConstantRecalc);
    s.DodgyComp = ini.ReadBool(z, "DodgyComp", s.DodgyComp);
    return s;
}

void WriteZarniSettings(IniFile& ini, const ZarniSettings& s)
{
    const char* z = kSettingsSection;
    ini.WriteInteger(z, "Compression", s.Compression);
    ini.WriteBool(z, "FlatBtn", s.FlatBtn);
    ini.WriteBool(z, "TextBtn", s.TextBtn);
    ini.WriteString(z, "FF7Path", s.FF7Path);
    ini.WriteBool(z, "ConstantRecalc", s.ConstantRecalc);
    ini.WriteBool(z, "DodgyComp", s.DodgyComp);
    ini.WriteBool(z, "QuickLGP", s.QuickLGP);
    ini.WriteInteger(z, "MIDIDesc", s.MIDIDesc);
    ini.WriteInteger(z, "Width", s.Width);
    ini.WriteInteger(z, "Height", s.Height);
    ini.WriteInteger(z, "Top", s.Top);
    ini.WriteInteger(z, "Left", s.Left);
    ini.WriteInteger(z, "ViewBackground", s.ViewBackground);
}

bool ReadLGPContentsPreview(const IniFile& ini)
{
    return ini.ReadBool(kSettingsSection, "LGPContentsPreview", false);
}

void WriteLGPContentsPreview(IniFile& ini, bool on)
{
    ini.WriteBool(kSettingsSection, "LGPContentsPreview", on);
}

std::string GameFolderFromSetting(const std::string& stored)
{
    if (stored.empty())
        return stored;
    // "/games/ff7" becomes "/games/ff7/", while a text ending in a backslash stays as it is. The
    // struct's default "::" is not empty and so becomes "::/".
    const char last = stored.back();
    if (last == '/' || last == '\\')
        return stored;
    return stored + "/";
}
