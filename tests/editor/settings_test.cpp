// The settings of section "Zarni": defaults, a round trip, and bad values.
#include <gtest/gtest.h>

#include "editor/ZarniSettings.h"
#include "platform/IniFile.h"
#include "tests/fixtures/LgpBuilder.h"

using vellplatform::IniFile;

// The temporary folder is new and nothing writes the file, so each value read here is the fallback
// for a missing key. This also pins that reading settings from a file that does not exist is an
// ordinary case and not an error.
TEST(Settings, DefaultsWithoutAFile)
{
    lgpfixture::LgpTempDir dir;
    IniFile ini(dir.File("VELLAMOR.INI"));
    const ZarniSettings s = ReadZarniSettings(ini, 6);
    EXPECT_EQ(s.Compression, 2);
    EXPECT_EQ(s.Width, 487);
    EXPECT_EQ(s.Height, 416);
    EXPECT_EQ(s.Top, 201);
    EXPECT_EQ(s.Left, 1495);
    EXPECT_EQ(s.ViewBackground, 5);
    EXPECT_EQ(s.MIDIDesc, 0);
    EXPECT_FALSE(s.QuickLGP);
    EXPECT_FALSE(s.FlatBtn);
    EXPECT_TRUE(s.TextBtn);
    EXPECT_EQ(s.FF7Path, "::");
    // The fallback for BackSeek is the second argument of ReadZarniSettings, here 6, where the
    // other defaults come from the settings code itself.
    EXPECT_EQ(s.BackSeek, 6);
    EXPECT_TRUE(s.ConstantRecalc);
    EXPECT_TRUE(s.DodgyComp);
    EXPECT_FALSE(ReadLGPContentsPreview(ini));
}

TEST(Settings, RoundTripInTheDesignsOrderWithoutBackSeek)
{
    lgpfixture::LgpTempDir dir;
    IniFile ini(dir.File("VELLAMOR.INI"));
    // Each value set below differs from its default, so a key that was dropped on the way would
    // come back as the default and show up.
    ZarniSettings s;
    s.Compression = 4;
    s.Width = 600;
    s.Height = 500;
    s.Top = 10;
    s.Left = 20;
    s.ViewBackground = 1;
    s.MIDIDesc = 2;
    s.QuickLGP = true;
    s.FlatBtn = true;
    s.TextBtn = false;
    s.FF7Path = "/games/ff7/";
    s.BackSeek = 9;
    s.ConstantRecalc = false;
    s.DodgyComp = false;
    WriteZarniSettings(ini, s);
    WriteLGPContentsPreview(ini, true);
    const ZarniSettings r = ReadZarniSettings(ini, 6);
    EXPECT_EQ(r.Compression, 4);
    EXPECT_EQ(r.Width, 600);
    EXPECT_EQ(r.Left, 20);
    EXPECT_EQ(r.MIDIDesc, 2);
    EXPECT_TRUE(r.QuickLGP);
    EXPECT_TRUE(r.FlatBtn);
    EXPECT_FALSE(r.TextBtn);
    EXPECT_EQ(r.FF7Path, "/games/ff7/");
    EXPECT_EQ(r.BackSeek, 6);  // never written
    EXPECT_FALSE(r.ConstantRecalc);
    EXPECT_FALSE(r.DodgyComp);
    EXPECT_TRUE(ReadLGPContentsPreview(ini));
    // The keys come back in the order they stand in the file. LGPContentsPreview is last because
    // its own write call runs after WriteZarniSettings.
    const std::vector<std::string> keys = ini.ReadSection("Zarni");
    const std::vector<std::string> order = {"Compression", "FlatBtn", "TextBtn", "FF7Path", "ConstantRecalc",
                                            "DodgyComp", "QuickLGP", "MIDIDesc", "Width", "Height", "Top", "Left",
                                            "ViewBackground", "LGPContentsPreview"};
    EXPECT_EQ(keys, order);
    EXPECT_EQ(ini.ReadString("Zarni", "QuickLGP", ""), "1");
    EXPECT_EQ(ini.ReadString("Zarni", "TextBtn", ""), "0");
}

TEST(Settings, BadValuesGiveDefaults)
{
    lgpfixture::LgpTempDir dir;
    const std::string path = dir.File("VELLAMOR.INI");
    // The section name is in lower case and still has to match "Zarni". The last line has control
    // bytes and no equals sign, and must not disturb the keys before it.
    lgpfixture::WriteFileBytes(path, [] {
        const std::string text =
            "[zarni]\r\nWidth=wide\r\nHeight=12x\r\nCompression=\r\nQuickLGP=7\r\nTextBtn=yes\r\n"
            "MIDIDesc=4\r\nViewBackground=9\r\nBackSeek=abc\r\nFF7Path=/games/ff7\r\n\x01\x02garbage line\r\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    IniFile ini(path);
    const ZarniSettings s = ReadZarniSettings(ini, 6);
    EXPECT_EQ(s.Width, 487);
    // A number followed by other characters is refused as a whole: "12x" gives 416, not 12.
    EXPECT_EQ(s.Height, 416);
    EXPECT_EQ(s.Compression, 2);
    EXPECT_TRUE(s.QuickLGP);   // any non-zero number is true
    EXPECT_TRUE(s.TextBtn);    // not a number: the default
    // Range is not checked at this level: 4 and 9 are numbers, so they pass through, and the
    // window decides what to do with them.
    EXPECT_EQ(s.MIDIDesc, 4);
    EXPECT_EQ(s.ViewBackground, 9);
    EXPECT_EQ(s.BackSeek, 6);
    EXPECT_EQ(GameFolderFromSetting(s.FF7Path), "/games/ff7/");
}

TEST(Settings, GameFolderGetsItsSeparator)
{
    EXPECT_EQ(GameFolderFromSetting("::"), "::/");
    EXPECT_EQ(GameFolderFromSetting("/games/ff7/"), "/games/ff7/");
    EXPECT_EQ(GameFolderFromSetting("C:\\FF7\\"), "C:\\FF7\\");
    // An empty setting stays empty. With a separator added it would become "/", the root folder.
    EXPECT_EQ(GameFolderFromSetting(""), "");
}
