// Settings files and the Wine registry as junk (fixed seeds): damaged
// "VELLAMOR.INI" files read as values or defaults and take writes without
// losing the lines they do not understand; damaged "system.reg" texts give a
// value or none, never an exception or a read outside the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/VellExceptions.h"
#include "platform/IniFile.h"
#include "platform/WineRegistry.h"
#include "tests/fixtures/Mutation.h"
#include "tests/platform/ScratchFolder.h"

using namespace vellplatform;
using mutation::Rng;

namespace {

// Feeds damaged copies of two sound texts to the settings reader and the registry reader and
// checks what must hold whatever the damage. Each round seeds its own Rng with the loop number,
// lets MutatedText damage the sample and works on the result, so a failure can be repeated from
// the seed in its trace. Expected values come from an earlier read in the same round, from what
// was just written, or from a bound. Both loops stop at the first failing seed.
const std::string kIni
    = "[Zarni]\r\nFF7Folder=C:\\Games\\FF7\\\r\nWidth=640\r\nHeight=$1E0\r\nFast=1\r\n"
      "; a comment\r\n\r\n[Other]\r\nkey = value with = sign \r\nnokeyline\r\n[Zarni]\r\nWidth=1\r\n";

// AppPath, Escapes and the default value are strings, DiskNo and Binary are not, so the undamaged
// text gives three hits for the five names asked below.
const std::string kReg = "WINE REGISTRY Version 2\n"
                         ";; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
                         "[Software\\\\Square Soft, Inc.\\\\Final Fantasy VII] 1700000000\n"
                         "#time=1d9a1b2c3d4e5f6\n"
                         "\"AppPath\"=\"C:\\\\Games\\\\Final Fantasy VII\\\\\"\n"
                         "\"DiskNo\"=dword:00000000\n"
                         "\"Escapes\"=\"tab\\tnl\\ncaf\\xe9 \\x20ac\\101\"\n"
                         "\"Binary\"=hex:01,02,\\\n  03\n"
                         "@=\"default value\"\n";
// Single backslashes here, while the file text doubles them.
const char kKey[] = "Software\\Square Soft, Inc.\\Final Fantasy VII";

std::string MutatedText(const std::string& sound, Rng& rng)
{
    std::string s = mutation::Mutated(sound, rng, {}, 4);
    // Characters the formats give a meaning to, inserted at random places.
    const uint32_t extra = rng.Below(4);
    // The "+ 1" lets an insertion land behind the last character too. The twelve characters are
    // picked by index because one of them is a zero byte, where a C string would end.
    for (uint32_t i = 0; i < extra; ++i)
        s.insert(rng.Below(static_cast<uint32_t>(s.size() + 1)), 1, "[]=\"\\\r\n\0x@;#"[rng.Below(12)]);
    return s;
}

} // namespace

TEST(SettingsJunk, DamagedIniFilesReadAndTakeWrites)
{
    ScratchFolder dir;
    for (uint32_t seed = 0; seed < 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const std::string text = MutatedText(kIni, rng);
        IniFile ini(dir.Write("v.ini", text));
        // Whatever the damage left, a number or the default -7, is kept; the write below stores
        // one more. From -7 that is -6, which a read that fell back to the default could not
        // return.
        const int width = ini.ReadInteger("Zarni", "Width", -7);
        ini.ReadBool("zarni", "fast", false);
        ini.ReadString("ZARNI", "FF7Folder", "");
        std::vector<std::string> sections = ini.ReadSections();
        // Reads everything the file lists without expecting values: the calls only have to return.
        for (const std::string& s : sections) {
            for (const std::string& k : ini.ReadSection(s))
                ini.ReadString(s, k, "d");
            ini.ReadSectionValues(s);
        }
        ini.WriteInteger("Zarni", "Width", width + 1);
        EXPECT_EQ(ini.ReadInteger("Zarni", "Width", -7), width + 1);
        ini.WriteString("Zarni", "New", "v");
        EXPECT_EQ(ini.ReadString("Zarni", "New", ""), "v");
        // Sections that were there still are.
        for (const std::string& s : sections)
            EXPECT_TRUE(ini.SectionExists(s)) << s;
        ini.DeleteKey("Zarni", "New");
        EXPECT_FALSE(ini.ValueExists("Zarni", "New"));
        if (HasFailure())
            return;
    }
}

TEST(SettingsJunk, DamagedRegistryTextsGiveAValueOrNone)
{
    ScratchFolder prefix;
    int found = 0;
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const std::string text = MutatedText(kReg, rng);
        for (const char* value : { "AppPath", "Escapes", "@", "DiskNo", "Binary" }) {
            const std::optional<std::string> v = ReadRegistryString(text, kKey, value);
            if (v) {
                ++found;
                EXPECT_EQ(v->find('\0'), std::string::npos);
                // Unescaping normally shrinks the text: \x20ac is six characters and gives three
                // bytes of UTF-8. Three times the whole text is a loose ceiling.
                EXPECT_LE(v->size(), text.size() * 3);
            }
        }
        // Only 150 of the 3000 rounds go through a real file, as each needs a write to disk.
        if (seed % 20 == 0) {
            prefix.Write("system.reg", text);
            ReadMachineRegistryString(kKey, "AppPath", prefix.Path());
            EXPECT_NO_THROW(GameFolderFromRegistry(prefix.Path()));
        }
        if (HasFailure())
            return;
    }
    // Without this a reader that never found anything would pass. Undamaged texts would give 9000
    // hits, so a third of that must survive.
    EXPECT_GT(found, 3000);
}
