// The settings file class on small sample files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/VellExceptions.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "tests/fixtures/FileSizeLimit.h"
#include "tests/platform/ScratchFolder.h"

using vellplatform::IniFile;

namespace {

// A file as the original program on Windows would have left it.
const char kWindowsIni[] = "[Zarni]\r\n"
                           "Compression=3\r\n"
                           "Width=640\r\n"
                           "FF7Path=C:\\Games\\FF7\\\r\n"
                           "QuickLGP=1\r\n"
                           "FlatBtn=0\r\n"
                           "  TextBtn = 7  \r\n"
                           "\r\n"
                           "[tbZarniFiles]\r\n"
                           "Visible=1\r\n"
                           "DockedTo=dockTop\r\n";

} // namespace

// While it lives, files of more than 4 bytes cannot be written (a full disk,
// as far as the writer can tell).
class TightFileSizeLimit : public FileSizeLimit {
public:
    // The sample "[A]\nk=1\n" used with this limit is 8 bytes long, so writing it anew, even at
    // the same length, runs past 4 bytes.
    TightFileSizeLimit() : FileSizeLimit(4) { }
};

TEST(IniFile, ReadsAFileWrittenOnWindows)
{
    ScratchFolder dir;
    IniFile ini(dir.Write("VELLAMOR.INI", kWindowsIni));
    // The default passed here differs from the stored value, as in most of the reads below, so a
    // key that was not found would show up as a wrong result.
    EXPECT_EQ(ini.ReadInteger("Zarni", "Compression", 2), 3);
    EXPECT_EQ(ini.ReadInteger("zarni", "WIDTH", 0), 640);
    // The backslash at the end of the line is part of the value; it neither escapes anything nor
    // joins the next line on.
    EXPECT_EQ(ini.ReadString("Zarni", "FF7Path", "::"), "C:\\Games\\FF7\\");
    EXPECT_TRUE(ini.ReadBool("Zarni", "QuickLGP", false));
    EXPECT_FALSE(ini.ReadBool("Zarni", "FlatBtn", true));
    // The line in the sample is "  TextBtn = 7  ", so this also needs the blanks around the key
    // and the value to be dropped.
    EXPECT_TRUE(ini.ReadBool("Zarni", "TextBtn", false)); // any non-zero number is true
    EXPECT_EQ(ini.ReadString("TBZARNIFILES", "dockedto", ""), "dockTop");
    EXPECT_EQ(ini.ReadString("Zarni", "Missing", "default"), "default");
    EXPECT_EQ(ini.ReadString("NoSection", "Width", "d"), "d");
    // Names come back in file order and in the file's own spelling, whatever case the caller asks
    // with.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string> { "Zarni", "tbZarniFiles" }));
    EXPECT_EQ(ini.ReadSection("tbzarnifiles"), (std::vector<std::string> { "Visible", "DockedTo" }));
    EXPECT_TRUE(ini.SectionExists("ZARNI"));
    EXPECT_TRUE(ini.ValueExists("Zarni", "ff7path"));
    EXPECT_FALSE(ini.ValueExists("Zarni", "Height"));
}

// Whether a key exists is read from the file, not guessed from a default
// value: no value text, however odd, can make a present key read as missing.
TEST(IniFile, ValueExistsWhateverTheValue)
{
    const char* const kValues[] = { "\x01missing\x01", "", "0", "::", "\x01" };
    for (const char* v : kValues) {
        // PrintToString shows control characters as escapes, so a failure tells the values apart.
        SCOPED_TRACE(testing::PrintToString(std::string(v)));
        ScratchFolder dir;
        IniFile ini(dir.Write("VELLAMOR.INI", std::string("[Zarni]\r\nKey=") + v + "\r\n"));
        EXPECT_TRUE(ini.ValueExists("Zarni", "Key"));
        EXPECT_TRUE(ini.ValueExists("zarni", "KEY"));
        EXPECT_FALSE(ini.ValueExists("Zarni", "Other"));
        EXPECT_FALSE(ini.ValueExists("Other", "Key"));
    }
}

TEST(IniFile, IntegersThatDoNotConvertGiveTheDefault)
{
    // Blanks around the number are allowed, and "$" or "0x" marks hexadecimal, so "$1F" is 31.
    // Decimal text must fit an int: 2147483648 is one too many and gives the default 99.
    // Hexadecimal text may fill all 32 bits and is then read as signed, so "$FFFFFFFF" is -1.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        { "42", 42 },
        { "-7", -7 },
        { "+5", 5 },
        { " 12 ", 12 },
        { "$1F", 31 },
        { "0x10", 16 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483648LL },
        { "2147483648", 99 },
        { "99999999999", 99 },
        { "12abc", 99 },
        { "", 99 },
        { "-", 99 },
        { "abc", 99 },
        { "1.5", 99 },
        { "0x", 99 },
        { "$FFFFFFFF", -1 },
    };
    ScratchFolder dir;
    // The file does not exist yet; the first write creates it.
    IniFile ini(dir / "n.ini");
    for (const Case& c : cases) {
        // Each round replaces the same key, so one file serves all the cases.
        ini.WriteString("S", "N", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "N", 99), c.expected) << '"' << c.text << '"';
    }
    ini.WriteString("S", "B", "junk");
    // Asked with both defaults, since one answer alone could not tell the default from a fixed
    // result.
    EXPECT_TRUE(ini.ReadBool("S", "B", true));
    EXPECT_FALSE(ini.ReadBool("S", "B", false));
}

TEST(IniFile, WritesKeepTheRestOfTheFile)
{
    ScratchFolder dir;
    const std::string path = dir.Write("VELLAMOR.INI",
        "; comment kept\r\n[Zarni]\r\nWidth=640\r\nodd line without equals\r\n\r\n"
        "[Other]\r\nKey=v\r\n");
    IniFile ini(path);
    ini.WriteInteger("ZARNI", "width", 800); // existing key keeps its spelling
    ini.WriteBool("Zarni", "FlatBtn", true); // new key goes to the end of its section
    ini.WriteString("New", "Name", "value"); // new section at the end
    // "Width" is changed in place, and "FlatBtn" goes after the odd line but before the blank line
    // that closes the section. The new section gets a blank line ahead of it, and added lines end
    // in CR LF like the rest of the file.
    EXPECT_EQ(dir.Read("VELLAMOR.INI"),
        "; comment kept\r\n[Zarni]\r\nWidth=800\r\nodd line without equals\r\nFlatBtn=1\r\n\r\n"
        "[Other]\r\nKey=v\r\n\r\n[New]\r\nName=value\r\n");
    ini.WriteBool("Zarni", "FlatBtn", false);
    EXPECT_EQ(ini.ReadString("Zarni", "FlatBtn", ""), "0");
}

TEST(IniFile, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    ScratchFolder dir;
    IniFile a(dir / "x.ini");
    IniFile b(dir / "x.ini");
    a.WriteInteger("Zarni", "Width", 1);
    b.WriteBool("Zarni", "LGPContentsPreview", true);
    // By now b has added a key that a did not write. If a rewrote the file from an old copy of its
    // own, that key would be lost here.
    a.WriteInteger("Zarni", "Height", 2);
    EXPECT_TRUE(a.ReadBool("Zarni", "LGPContentsPreview", false));
    EXPECT_EQ(b.ReadInteger("Zarni", "Width", 0), 1);
    EXPECT_EQ(b.ReadInteger("Zarni", "Height", 0), 2);
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    ScratchFolder dir;
    // "b" and "B" are one section to the lookup, so the erase below has to take out both blocks,
    // "y=2" and "z=3".
    IniFile ini(dir.Write("e.ini", "[A]\nx=1\n[b]\ny=2\n[B]\nz=3\n[C]\nw=4\n"));
    ini.EraseSection("B"); // every copy of the section
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string> { "A", "C" }));
    ini.DeleteKey("a", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    // Deleting the last key leaves an empty section behind, and its header stays in the file.
    EXPECT_TRUE(ini.SectionExists("A"));
    EXPECT_EQ(dir.Read("e.ini"), "[A]\n[C]\nw=4\n");
    // Erasing a section that is not there raises nothing and leaves the text unchanged.
    ini.EraseSection("Missing");
    EXPECT_EQ(dir.Read("e.ini"), "[A]\n[C]\nw=4\n");
}

TEST(IniFile, LineBreaksInAValueCannotAddKeysOrSections)
{
    ScratchFolder dir;
    IniFile ini(dir / "v.ini");
    ini.WriteString("Zarni", "FF7Path", "/games/ff7\n[Evil]\r\nCompression=0");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string> { "Zarni" });
    EXPECT_FALSE(ini.ValueExists("Zarni", "Compression"));
    // Each CR or LF turns into one space: the single "\n" before "[Evil]" gives one, the "\r\n"
    // after it gives two.
    EXPECT_EQ(ini.ReadString("Zarni", "FF7Path", ""), "/games/ff7 [Evil]  Compression=0");
}

TEST(IniFile, BadSectionOrKeyNamesAreRefused)
{
    ScratchFolder dir;
    IniFile ini(dir / "k.ini");
    // These names hold a character that would end the header or the key early, or hold nothing at
    // all, and could not be read back as written.
    EXPECT_THROW(ini.WriteString("A]B", "k", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("A", "k=1", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("A", "", "v"), EIniFileException);
    EXPECT_THROW(ini.WriteString("A\nB", "k", "v"), EIniFileException);
    // The refusal comes before anything is written, so no empty file is left.
    EXPECT_FALSE(vellplatform::FileExists(dir / "k.ini"));
}

TEST(IniFile, JunkFilesReadAsDefaults)
{
    ScratchFolder dir;
    static const char kJunk[] = "\0\0[\xff\xfe=\r\r\n=x\n[]\n=\n[Z";
    // The text starts with zero bytes, so its length comes from the array, less the terminator; a
    // plain conversion would give an empty string.
    std::string junk(kJunk, sizeof kJunk - 1);
    // This continues the last line, "[Z", into a very long section header that never closes.
    junk += std::string(100000, 'a');
    IniFile ini(dir.Write("junk.ini", junk));
    EXPECT_EQ(ini.ReadInteger("Zarni", "Width", 5), 5);
    // A write to such a file still works and can be read back.
    ini.WriteInteger("Zarni", "Width", 6);
    EXPECT_EQ(ini.ReadInteger("Zarni", "Width", 5), 6);

    // A folder where the file should be: reads give defaults, writes raise.
    ::mkdir((dir / "folder.ini").c_str(), 0700);
    IniFile folder(dir / "folder.ini");
    EXPECT_EQ(folder.ReadString("A", "b", "d"), "d");
    EXPECT_THROW(folder.WriteString("A", "b", "c"), EIniFileException);
}

TEST(IniFile, AFailedWriteLeavesTheFileAsItWas)
{
    ScratchFolder dir;
    // A name at the file system's limit, and a file size limit that the new
    // file passes, so the write fails even for root.
    const std::string name = std::string(250, 'n') + ".ini";
    // 250 letters and ".ini" make 254 bytes, one short of the 255 that common Linux file systems
    // allow, so there is hardly room for a longer name beside it.
    const std::string path = dir.Write(name, "[A]\nk=1\n");
    IniFile ini(path);
    // Set only after the sample is on disk, because the limit would also cut short the 8 bytes
    // that ScratchFolder writes, and that helper does not report a failed write.
    const TightFileSizeLimit limit;
    // A try block instead of EXPECT_THROW, because the message has to be checked as well.
    try {
        ini.WriteString("A", "k", "2");
        ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    EXPECT_EQ(dir.Read(name), "[A]\nk=1\n");
    // The object must not go on showing the "2" that never reached the file.
    EXPECT_EQ(ini.ReadInteger("A", "k", 0), 1);
}

TEST(IniFile, BareNamesLiveInTheSettingsFolder)
{
    ScratchFolder dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv replaces it. Later the old pointer is only tested for
    // null, never read.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
    {
        // A name without a folder is placed in the settings folder, which this first use also
        // creates.
        IniFile ini("VELLAMOR.INI");
        EXPECT_EQ(ini.FileName(), dir / "cfg/vellamor/VELLAMOR.INI");
        ini.WriteString("Zarni", "FF7Path", "::\\");
        // A file that starts out new gets plain LF line ends, while one that already has CR LF
        // keeps them.
        EXPECT_EQ(dir.Read("cfg/vellamor/VELLAMOR.INI"), "[Zarni]\nFF7Path=::\\\n");
        struct stat st { };
        ASSERT_EQ(::stat((dir / "cfg/vellamor").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        // An existing file in another case is the same settings file.
        ::rename((dir / "cfg/vellamor/VELLAMOR.INI").c_str(), (dir / "cfg/vellamor/vellamor.ini").c_str());
        // The object is asked for the upper-case name, finds the lower-case file and reports the
        // name as it is on disk. Otherwise a second settings file would appear beside the first.
        IniFile ini("VELLAMOR.INI");
        EXPECT_EQ(ini.FileName(), dir / "cfg/vellamor/vellamor.ini");
        EXPECT_EQ(ini.ReadString("zarni", "ff7path", ""), "::\\");
    }
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(IniFile, GatheredWritesReachTheFileInOneRewrite)
{
    ScratchFolder dir;
    const std::string path = dir.Write("g.ini", kWindowsIni);
    IniFile ini(path);
    // The second object stands for what others see in the file while the first one gathers its
    // changes.
    IniFile other(path);
    ini.BeginUpdate();
    ini.WriteInteger("Zarni", "Width", 800);
    ini.WriteString("winZarniBack", "Visible", "1");
    ini.DeleteKey("Zarni", "QuickLGP");
    // This object sees its own gathered changes; the file does not yet.
    EXPECT_EQ(ini.ReadInteger("Zarni", "Width", 0), 800);
    EXPECT_FALSE(ini.ValueExists("Zarni", "QuickLGP"));
    EXPECT_EQ(dir.Read("g.ini"), kWindowsIni);
    EXPECT_EQ(other.ReadInteger("Zarni", "Width", 0), 640);
    // Writes the gathered changes, a new value, a new section and a removed key, and ends the
    // gathering, so the next write goes straight to the file again.
    ini.UpdateFile();
    EXPECT_EQ(other.ReadInteger("Zarni", "Width", 0), 800);
    EXPECT_EQ(other.ReadString("winZarniBack", "Visible", ""), "1");
    EXPECT_FALSE(other.ValueExists("Zarni", "QuickLGP"));
    EXPECT_EQ(other.ReadString("Zarni", "FF7Path", ""), "C:\\Games\\FF7\\");
    // Back to writing through.
    ini.WriteInteger("Zarni", "Height", 3);
    EXPECT_EQ(other.ReadInteger("Zarni", "Height", 0), 3);
}

TEST(IniFile, AFailedGatheredWriteLeavesTheFileAsItWas)
{
    ScratchFolder dir;
    const std::string name = std::string(250, 'm') + ".ini";
    const std::string path = dir.Write(name, "[A]\nk=1\n");
    IniFile ini(path);
    ini.BeginUpdate();
    ini.WriteString("A", "k", "2");
    // The limit starts after the gathering, so only UpdateFile can run into it.
    const TightFileSizeLimit limit;
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);
    EXPECT_EQ(dir.Read(name), "[A]\nk=1\n");
    // The gathered "2" is dropped along with the failed write, and reads follow the file again.
    EXPECT_EQ(ini.ReadInteger("A", "k", 0), 1);
}
