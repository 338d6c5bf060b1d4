// The system functions of the utility library: folders, size text, colour,
// global memory, minimum and maximum, file versions and the file lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/vellamor/VellamorLib.h"

namespace fs = std::filesystem;

namespace {

// Declares a local routine variable named like the export and ends the test if it is missing.
// These are two statements, so the macro cannot be the body of an if without braces.
#define USE(name)                                                                                                      \
    VELLAMOR_PROC(name);                                                                                               \
    ASSERT_NE(name, nullptr)
#define USE_HEAP(name)                                                                                                 \
    VELLAMOR_HEAP_PROC(name);                                                                                          \
    ASSERT_NE(name, nullptr)

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        // The old value is copied, because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    // Empty means the variable was not set before, and the destructor then removes it again. A
    // variable set to an empty text is a different case and is put back as such.
    std::optional<std::string> old_;
};

// A fresh folder under the test's temporary folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X characters,
        // which is why it gets the string's own buffer; if it fails, the path is empty.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellamor_sys_XXXXXX";
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchFolder()
    {
        // With an error code remove_all reports a failure there and does not throw for it, as a
        // destructor must not.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The content does not matter, only the size, by which the lookup tests recognise a file.
void WriteFile(const std::string& path, size_t size)
{
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// A folder path well over 255 characters, created.
std::string LongFolder(const std::string& base)
{
    // Six levels of a slash and 60 letters add 366 characters. Each single name stays short,
    // because file systems commonly limit a name to 255 bytes.
    std::string path = base;
    for (int i = 0; i < 6; ++i)
        path += "/" + std::string(60, static_cast<char>('a' + i));
    fs::create_directories(path);
    return path;
}

std::string TestLibrary(const char* file)
{
    // The folder is fixed at build time by the VELL_UTIL_TESTLIBS macro.
    return std::string(VELL_UTIL_TESTLIBS) + "/" + file;
}

} // namespace

TEST(VellFolders, TempPathFollowsTmpdirAndEndsInSlash)
{
    USE(Vell_TempPath);
    {
        // Each case has its own block, so the variable is restored before the next one. This
        // folder is never created: only the text of the answer is tested.
        ScopedEnv env("TMPDIR", "/var/tmp/mine");
        EXPECT_EQ(Vell_TempPath(), "/var/tmp/mine/");
    }
    {
        ScopedEnv env("TMPDIR", "/var/tmp/mine/");
        // A slash that is already there is not doubled.
        EXPECT_EQ(Vell_TempPath(), "/var/tmp/mine/");
    }
    {
        ScopedEnv env("TMPDIR", nullptr);
        EXPECT_EQ(Vell_TempPath(), "/tmp/");
    }
}

TEST(VellFolders, WindowsPathIsTheSettingsFolderCreatedOnDemand)
{
    USE(Vell_WindowsPath);
    ScratchFolder scratch;
    {
        // The scratch folder exists but its vellamor subfolder does not, so finding it afterwards
        // shows that the call made it.
        ScopedEnv config("XDG_CONFIG_HOME", scratch.Path().c_str());
        EXPECT_EQ(Vell_WindowsPath(), scratch.Path() + "/vellamor/");
        EXPECT_TRUE(fs::is_directory(scratch.Path() + "/vellamor"));
    }
    {
        // Without XDG_CONFIG_HOME the answer falls back to .config under HOME. Neither .config nor
        // the folder in it exists yet, so both levels must be created.
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", scratch.Path().c_str());
        EXPECT_EQ(Vell_WindowsPath(), scratch.Path() + "/.config/vellamor/");
        EXPECT_TRUE(fs::is_directory(scratch.Path() + "/.config/vellamor"));
    }
}

TEST(VellFolders, RegressionNoLimitOf255Characters)
{
    USE(Vell_WindowsPath);
    USE(Vell_TempPath);
    ScratchFolder scratch;
    const std::string longFolder = LongFolder(scratch.Path());
    ASSERT_GT(longFolder.size(), 300u);
    ScopedEnv config("XDG_CONFIG_HOME", longFolder.c_str());
    EXPECT_EQ(Vell_WindowsPath(), longFolder + "/vellamor/");
    EXPECT_TRUE(fs::is_directory(longFolder + "/vellamor"));
    // TMPDIR changes only after the scratch folder was made. The objects end in reverse order, so
    // both variables are restored before the folder is removed.
    ScopedEnv tmp("TMPDIR", longFolder.c_str());
    EXPECT_EQ(Vell_TempPath(), longFolder + "/");
}

TEST(VellFileSizeStr, Ranges)
{
    USE(Vell_FileSizeStr);
    // The cases sit on both sides of each change of unit or format. 102399 / 1024 is 99.999 and
    // shows as 100.00 KB; from 102400 on the decimals go. 1048575 / 1024 is 1023.999 and shows as
    // 1023 KB, cut and not rounded.
    const std::pair<int64_t, const char*> cases[] = {
        { -5, "-5 bytes" }, { 0, "0 bytes" }, { 1023, "1023 bytes" }, { 1024, "1.00 KB" }, { 1536, "1.50 KB" },
        { 102399, "100.00 KB" }, { 102400, "100 KB" }, { 1048575, "1023 KB" }, { 1048576, "1.00 MB" },
        { 1572864, "1.50 MB" }, { 1073741823, "1024.00 MB" }, // rounded; the C locale has no thousands separator
        { 1073741824, "1.00 GB" }, { INT32_MAX, "2.00 GB" },
        { int64_t(5) << 30, "5.00 GB" }, // wider than 32 bits: no wrap
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(Vell_FileSizeStr(size), text) << size;
}

TEST(VellFileSizeStr, UsesTheLocaleSeparators)
{
    USE(Vell_FileSizeStr);
    // A null locale only asks for the current one. The answer is copied, since a later setlocale
    // call may overwrite it.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    // Both texts are made under the German locale, which is reset before the checks so that a
    // failure cannot leave it set for other tests.
    const std::string mb = Vell_FileSizeStr(1073741823);
    const std::string kb = Vell_FileSizeStr(1536);
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(mb, "1.024,00 MB");
    EXPECT_EQ(kb, "1,50 KB");
}

TEST(VellColour, RedInTheLowByte)
{
    USE(Vell_MakeColor);
    EXPECT_EQ(Vell_MakeColor(255, 0, 0), 255u);
    EXPECT_EQ(Vell_MakeColor(0, 255, 0), 65280u);
    EXPECT_EQ(Vell_MakeColor(0, 0, 255), 16711680u);
    // Three different values show that each part has its own byte: 1 + 512 + 196608 = 197121.
    EXPECT_EQ(Vell_MakeColor(1, 2, 3), 1u + 2u * 256u + 3u * 65536u);
}

TEST(VellGlobalMemory, ZeroFilledBlockOutsideTheSharedHeap)
{
    USE(Vell_GlobalGetMem);
    USE(Vell_GlobalFreeMem);
    USE_HEAP(GetAllocMemCount);
    const uint64_t before = GetAllocMemCount();
    void* block = nullptr;
    // The pointer is passed by reference: this call fills it in, and the releasing call sets it
    // back to null.
    Vell_GlobalGetMem(block, 256);
    ASSERT_NE(block, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    // The shared heap's count has not moved, so the block came from elsewhere and must go back
    // through Vell_GlobalFreeMem, not SysFreeMem.
    EXPECT_EQ(GetAllocMemCount(), before);
    Vell_GlobalFreeMem(block);
    EXPECT_EQ(block, nullptr);
    Vell_GlobalFreeMem(block); // releasing nothing is harmless
    EXPECT_EQ(block, nullptr);
}

TEST(VellMinMax, IntegerAndFloat)
{
    USE(Vell_Max);
    USE(Vell_Min);
    USE(Vell_MaxF);
    USE(Vell_MinF);
    struct Case {
        int32_t a, b, max, min;
    };
    // The last pair would break a comparison made by subtraction, as INT_MIN - INT_MAX does not
    // fit in 32 bits.
    const Case cases[]
        = { { 3, 3, 3, 3 }, { 1, 2, 2, 1 }, { 2, 1, 2, 1 }, { -5, 5, 5, -5 }, { INT_MIN, INT_MAX, INT_MAX, INT_MIN } };
    for (const Case& c : cases) {
        EXPECT_EQ(Vell_Max(c.a, c.b), c.max) << c.a << "," << c.b;
        EXPECT_EQ(Vell_Min(c.a, c.b), c.min) << c.a << "," << c.b;
    }
    // All the values are exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(Vell_MaxF(1.5f, 2.5f), 2.5f);
    EXPECT_EQ(Vell_MaxF(2.5f, 1.5f), 2.5f);
    EXPECT_EQ(Vell_MinF(1.5f, 2.5f), 1.5f);
    EXPECT_EQ(Vell_MinF(-0.5f, -0.25f), -0.5f);
    EXPECT_EQ(Vell_MinF(0.75f, 0.75f), 0.75f);
}

TEST(VellFileVersion, ReadFromTheFilesVersionRecord)
{
    USE(Vell_ReadFileVersionInfo);
    ScratchFolder scratch;
    const std::string textFile = scratch.Path() + "/notes.txt";
    std::ofstream(textFile) << "not a program";
    // A library without a record, a file that is no program, a missing file and an empty name all
    // give the same "unknown" and no error.
    const std::pair<std::string, const char*> cases[] = {
        { TestLibrary("libutiltest_versioned.so"), "1.2.0 build 34" },
        { TestLibrary("libutiltest_plain.so"), "unknown" },
        { VellamorLibraryPath(), "0.9.5 build 7" },
        { textFile, "unknown" },
        { scratch.Path() + "/missing.so", "unknown" },
        { "", "unknown" },
    };
    for (const auto& [file, text] : cases)
        EXPECT_EQ(Vell_ReadFileVersionInfo(file), text) << file;
}

TEST(VellFileVersion, LongPathIsPassedWhole)
{
    USE(Vell_ReadFileVersionInfo);
    ScratchFolder scratch;
    // The copy carries a version record, so a path cut short on its way would show as "unknown".
    const std::string copy = LongFolder(scratch.Path()) + "/libutiltest_versioned.so";
    fs::copy_file(TestLibrary("libutiltest_versioned.so"), copy);
    EXPECT_EQ(Vell_ReadFileVersionInfo(copy), "1.2.0 build 34");
}

class VellGetFileRec : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The closing slash lets the tests append a name or pattern directly.
        folder_ = scratch_.Path() + "/";
        // The sizes 10, 3 and 4 differ, so a result tells which file was found. The folder sub.lgp
        // and the pipe are there to be passed over.
        WriteFile(folder_ + "ARCHIVE.LGP", 10);
        WriteFile(folder_ + "other.bin", 3);
        WriteFile(folder_ + ".hidden", 4);
        fs::create_directory(folder_ + "sub.lgp");
        ::mkfifo((folder_ + "pipe").c_str(), 0600);
    }
    ScratchFolder scratch_;
    std::string folder_;
};

TEST_F(VellGetFileRec, FindsOrdinaryVisibleFilesOnly)
{
    USE(Vell_GetFileRec);
    struct Case {
        std::string name;
        bool found;
        std::string recName;
        int64_t size;
    };
    // For "*" both ARCHIVE.LGP and other.bin qualify, and the first of these is expected. The
    // empty name leaves just the folder path, which is not a file.
    const Case cases[] = {
        { "ARCHIVE.LGP", true, "ARCHIVE.LGP", 10 },
        { "archive.lgp", true, "ARCHIVE.LGP", 10 }, // any case, as on Windows
        { "*.lgp", true, "ARCHIVE.LGP", 10 }, // the folder sub.lgp is never found
        { "oth?r.*", true, "other.bin", 3 },
        { "*", true, "ARCHIVE.LGP", 10 },
        { ".hidden", false, "", 0 },
        { ".*", false, "", 0 },
        { "sub.lgp", false, "", 0 },
        { "pipe", false, "", 0 },
        { "missing.lgp", false, "", 0 },
        { "", false, "", 0 },
    };
    for (const Case& c : cases) {
        TVellSearchRec rec;
        // A marker that must survive a failed lookup: the name is written only when a file is
        // found.
        rec.name = "untouched";
        EXPECT_EQ(Vell_GetFileRec(folder_ + c.name, rec), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(rec.name, c.recName) << c.name;
            EXPECT_EQ(rec.size, c.size) << c.name;
            EXPECT_NE(rec.attr & kVellAttrArchive, 0) << c.name;
            EXPECT_GT(rec.time, 0) << c.name;
        } else {
            EXPECT_EQ(rec.name, "untouched") << c.name;
        }
    }
}

TEST_F(VellGetFileRec, ReadOnlyAttributeAndLongPath)
{
    USE(Vell_GetFileRec);
    ::chmod((folder_ + "other.bin").c_str(), 0444);
    TVellSearchRec rec;
    ASSERT_TRUE(Vell_GetFileRec(folder_ + "other.bin", rec));
    // Mode 0444 has no write bit, which is reported as the read-only attribute.
    EXPECT_NE(rec.attr & kVellAttrReadOnly, 0);
    // The same record is used again, so the attribute left by the first lookup must be cleared and
    // not merely added to.
    ASSERT_TRUE(Vell_GetFileRec(folder_ + "ARCHIVE.LGP", rec));
    EXPECT_EQ(rec.attr & kVellAttrReadOnly, 0);

    const std::string deep = LongFolder(scratch_.Path());
    WriteFile(deep + "/DEEP.BIN", 7);
    // The pattern applies to the last part of the path, and the folder before it is longer than
    // 255 characters.
    ASSERT_TRUE(Vell_GetFileRec(deep + "/*.BIN", rec));
    EXPECT_EQ(rec.name, "DEEP.BIN");
    EXPECT_EQ(rec.size, 7);
}
