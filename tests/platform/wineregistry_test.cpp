// The game's registry entry read from a Wine prefix's system.reg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Files.h"
#include "platform/WineRegistry.h"
#include "tests/platform/ScratchFolder.h"

using namespace vellplatform;

namespace {

// Checks how string values are read from a Wine registry text and how the game's Windows path
// becomes a Linux folder. The tests climb from ReadRegistryString on text in memory, through
// MapWineDrivePath and ReadMachineRegistryString on a prefix, to GameFolderFromRegistry, whose
// result needs both the value and the drive link. Tests that need a prefix build one in a
// ScratchFolder, with drive_c, dosdevices links and system.reg. The last test changes WINEPREFIX
// for the process and puts it back.
const char kKey[] = "Software\\Square Soft, Inc.\\Final Fantasy VII";

// The shape Wine gives the file.
const char kSystemReg[] = "WINE REGISTRY Version 2\n"
                          ";; All keys relative to \\\\Machine\n"
                          "\n"
                          "#arch=win32\n"
                          "\n"
                          "[Software\\\\Square Soft, Inc.\\\\Final Fantasy VII] 1700000000\n"
                          "#time=1d9a1b2c3d4e5f6\n"
                          "\"AppPath\"=\"C:\\\\Games\\\\Final Fantasy VII\\\\\"\n"
                          "\"DataDrive\"=\"D:\\\\\"\n"
                          "\"DiskNo\"=dword:00000000\n"
                          "\"Expand\"=str(2):\"%ProgramFiles%\\\\x\"\n"
                          "\"Multi\"=str(7):\"a\\0b\\0\"\n"
                          "\"Binary\"=hex:01,02,\\\n"
                          "  03\n"
                          "\"Quote \\\"q\\\"\"=\"say \\\"hi\\\"\"\n"
                          "\"Escapes\"=\"tab\\tnl\\ncaf\\xe9 \\x20ac\\101\"\n"
                          "\"Cut\"=\"abc\\0def\"\n"
                          "@=\"default value\"\n"
                          "\n"
                          "[Software\\\\Other] 1700000000\n"
                          "\"AppPath\"=\"wrong key\"\n";

} // namespace

// Keys and value names match without regard to case, and a leading backslash on the key is
// accepted. The key must match whole: its parent "Software\Square Soft, Inc." finds nothing.
TEST(WineRegistry, ReadsAndUnescapesStringValues)
{
    // Plain strings and str(2) count as string values, the latter with %ProgramFiles% left
    // unexpanded; dword, hex and str(7) give none. An empty name and "@" both mean the default
    // value.
    struct Case {
        const char* key;
        const char* name;
        const char* expected; // nullptr: no string value
    } cases[] = {
        { kKey, "AppPath", "C:\\Games\\Final Fantasy VII\\" },
        { "\\SOFTWARE\\square soft, inc.\\final fantasy vii", "apppath", "C:\\Games\\Final Fantasy VII\\" },
        { kKey, "DataDrive", "D:\\" },
        { kKey, "DiskNo", nullptr },
        { kKey, "Expand", "%ProgramFiles%\\x" },
        { kKey, "Multi", nullptr },
        { kKey, "Binary", nullptr },
        { kKey, "Quote \"q\"", "say \"hi\"" },
        { kKey, "Escapes",
            "tab\tnl\ncaf\xc3\xa9 \xe2\x82\xac"
            "A" },
        { kKey, "Cut", "abc" },
        { kKey, "", "default value" },
        { kKey, "@", "default value" },
        { kKey, "Missing", nullptr },
        { "Software\\Other", "AppPath", "wrong key" },
        { "Software\\Square Soft, Inc.", "AppPath", nullptr },
    };
    // In "Escapes", \xe9 becomes the UTF-8 bytes c3 a9, \x20ac becomes e2 82 ac and octal \101 is
    // "A". The expected literal is split before that "A", which would otherwise be read as one
    // more hex digit. "Cut" ends at its \0.
    for (const Case& c : cases) {
        const auto v = ReadRegistryString(kSystemReg, c.key, c.name);
        if (c.expected) {
            // ASSERT_ and not EXPECT_, since the next line dereferences the value.
            ASSERT_TRUE(v.has_value()) << c.name;
            EXPECT_EQ(*v, c.expected) << c.name;
        } else {
            EXPECT_FALSE(v.has_value()) << c.name;
        }
    }
}

TEST(WineRegistry, JunkIsToleratedAndNeverReturnsHalfAValue)
{
    // No time stamp follows the bracket, and the last check of this test shows that such a header
    // is still accepted.
    const std::string key = "[Software\\\\Square Soft, Inc.\\\\Final Fantasy VII]\n";
    // Values cut in the string, in an escape, in the name or at the equals sign. The body with
    // zero bytes needs its length of 5, or the string would end at the first zero and be empty.
    for (const std::string& body : { std::string("\"AppPath\"=\"unterminated\n"),
             std::string("\"AppPath\"=\"ends in \\"), std::string("\"AppPath\"\n"), std::string("\"AppPath"),
             std::string("\"AppPath\"=\n"), std::string("\0\0\xff[\\", 5), std::string("@") }) {
        EXPECT_FALSE(ReadRegistryString(key + body, kKey, "AppPath").has_value()) << body;
    }
    // Here the key line itself lacks its closing bracket.
    EXPECT_FALSE(ReadRegistryString("[Software\\\\Square Soft, Inc.\\\\Final Fantasy VII", kKey, "AppPath"));
    EXPECT_FALSE(ReadRegistryString("", kKey, "AppPath"));
    // Windows line ends are fine.
    EXPECT_EQ(ReadRegistryString(key + "\"AppPath\"=\"x\"\r\n", kKey, "AppPath").value_or("?"), "x");
}

TEST(WineRegistry, GameFolderThroughTheDriveLinks)
{
    ScratchFolder prefix;
    // The folders differ in case from the registry's "Games\Final Fantasy VII", so the mapping has
    // to look up the names that exist on disk.
    prefix.Write("drive_c/GAMES/final fantasy vii/data/field/flevel.lgp", "x");
    ::mkdir((prefix / "dosdevices").c_str(), 0700);
    ::symlink("../drive_c", (prefix / "dosdevices/c:").c_str());
    ::symlink("/", (prefix / "dosdevices/z:").c_str());
    ::symlink("../nowhere", (prefix / "dosdevices/e:").c_str());
    prefix.Write("system.reg", kSystemReg);

    const std::string driveC = prefix / "drive_c/";
    // Each part takes the spelling found on disk, and a closing backslash becomes a closing slash.
    // The next path has none and gets none.
    EXPECT_EQ(MapWineDrivePath("C:\\Games\\Final Fantasy VII\\", prefix.Path()), driveC + "GAMES/final fantasy vii/");
    EXPECT_EQ(
        MapWineDrivePath("c:\\games\\FINAL FANTASY VII\\Data", prefix.Path()), driveC + "GAMES/final fantasy vii/data");
    // A bare drive gives the same folder as the drive with a backslash, with the slash at the end.
    EXPECT_EQ(MapWineDrivePath("C:", prefix.Path()), driveC);
    EXPECT_EQ(MapWineDrivePath("C:\\", prefix.Path()), driveC);
    // The result is the link's target and not a path through dosdevices: z: points to "/", so this
    // is plain "/tmp/".
    EXPECT_EQ(MapWineDrivePath("Z:\\tmp\\", prefix.Path()), "/tmp/");
    EXPECT_EQ(MapWineDrivePath("E:\\x", prefix.Path()), ""); // broken link
    EXPECT_EQ(MapWineDrivePath("D:\\x", prefix.Path()), ""); // no such drive
    // Paths without a drive letter map to nothing.
    EXPECT_EQ(MapWineDrivePath("\\\\server\\share", prefix.Path()), "");
    EXPECT_EQ(MapWineDrivePath("relative\\path", prefix.Path()), "");
    EXPECT_EQ(MapWineDrivePath("", prefix.Path()), "");

    // The value itself stays in Windows form; only GameFolderFromRegistry maps it.
    EXPECT_EQ(
        ReadMachineRegistryString(kKey, "AppPath", prefix.Path()).value_or("?"), "C:\\Games\\Final Fantasy VII\\");
    EXPECT_EQ(GameFolderFromRegistry(prefix.Path()), driveC + "GAMES/final fantasy vii/");
}

TEST(WineRegistry, Wow6432NodeAndMissingEntries)
{
    ScratchFolder prefix;
    ::mkdir((prefix / "drive_c").c_str(), 0700);
    ::mkdir((prefix / "dosdevices").c_str(), 0700);
    ::symlink("../drive_c", (prefix / "dosdevices/c:").c_str());
    EXPECT_EQ(GameFolderFromRegistry(prefix.Path()), ""); // no system.reg at all

    // The key exists only below Wow6432Node, where 64-bit Windows keeps the entries of 32-bit
    // programs, so a hit proves that this place is searched too.
    prefix.Write("system.reg",
        "WINE REGISTRY Version 2\n"
        "[Software\\\\Wow6432Node\\\\Square Soft, Inc.\\\\Final Fantasy VII] 1\n"
        "\"AppPath\"=\"C:\\\\\"\n");
    EXPECT_EQ(GameFolderFromRegistry(prefix.Path()), prefix / "drive_c/");

    // A registry without the key gives the same empty result as a prefix without the file.
    prefix.Write("system.reg", "WINE REGISTRY Version 2\n");
    EXPECT_EQ(GameFolderFromRegistry(prefix.Path()), "");
}

TEST(WineRegistry, PrefixFromTheEnvironment)
{
    const char* old = std::getenv("WINEPREFIX");
    // Copied before setenv, which may invalidate the text that getenv returned. Later the old
    // pointer is only compared with null, so a variable that was unset stays unset.
    const std::string saved = old ? old : "";
    ::setenv("WINEPREFIX", "/opt/prefix", 1);
    EXPECT_EQ(WinePrefix(), "/opt/prefix/");
    ::unsetenv("WINEPREFIX");
    // Falls back to the folder in the user's home, so the test needs HOME to be set.
    EXPECT_EQ(WinePrefix(), std::string(std::getenv("HOME")) + "/.wine/");
    if (old)
        ::setenv("WINEPREFIX", saved.c_str(), 1);
}
