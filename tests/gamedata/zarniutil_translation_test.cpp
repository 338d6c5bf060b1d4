// Version values and their comparison, and the character translation read
// from "Trans_Table" files in a temporary program folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Streams.h"
#include "base/Vellstream.h"
#include "gamedata/ZarniUtil.h"
#include "platform/ProgramInfo.h"

namespace fs = std::filesystem;

namespace {

uint64_t V(uint16_t major, uint16_t minor, uint16_t release, uint16_t build)
{
    return EditorVersionValue(major, minor, release, build);
}

class Translation : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarnitrans-XXXXXX";
        folder_ = mkdtemp(pattern.data());
        vellplatform::SetProgramFolderOverride(folder_);
        FreeLibraries();
    }
    void TearDown() override
    {
        ZarniUtilStop();
        FreeLibraries();
        vellplatform::SetProgramFolderOverride("");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Writes the table file and runs the tool list's start, which reads it.
    void Load(const std::string& table, const std::string& fileName = "Trans_Table")
    {
        TMemoryStream(table).SaveToFile(folder_ + "/" + fileName);
        InitPlugins();
    }
    std::string folder_;
};

}  // namespace

TEST(EditorVersions, ValueLayout)
{
    // From the least significant word: minor, major, build, release.
    EXPECT_EQ(V(1, 2, 3, 4), 0x0003000400010002ull);
    EXPECT_EQ(V(0, 9, 5, 7), 0x0005000700000009ull);
}

TEST(EditorVersions, ComparisonByWordsInOrder)
{
    const struct {
        uint64_t a, b;
        int result;
    } cases[] = {
        {V(1, 10, 0, 1), V(1, 2, 0, 5), -1},  // 10 > 2 as numbers, not as text
        {V(1, 2, 0, 5), V(1, 10, 0, 1), 1},
        {V(2, 0, 0, 0), V(1, 65535, 65535, 65535), -1},
        {V(1, 2, 3, 4), V(1, 2, 3, 4), 0},
        {V(1, 2, 4, 0), V(1, 2, 3, 65535), -1},
        {V(1, 2, 3, 5), V(1, 2, 3, 4), -1},
        {V(0, 0, 0, 1), 0, -1},
        {0, 0, 0},
        {V(65535, 0, 0, 0), V(32767, 0, 0, 0), -1},  // unsigned words
        {V(0, 9, 5, 7), V(0, 9, 6, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(CompareEditorVersions(c.a, c.b), c.result);
    }
}

TEST(EditorVersions, Text)
{
    const uint64_t saved = MaxEditorVersion;
    MaxEditorVersion = V(1, 10, 0, 1);
    EXPECT_EQ(EditorVersionText(), "1.10.0 build 1");
    MaxEditorVersion = V(65535, 0, 65535, 2);
    EXPECT_EQ(EditorVersionText(), "65535.0.65535 build 2");
    MaxEditorVersion = saved;
}

TEST_F(Translation, MissingTableLeavesTranslationOff)
{
    InitPlugins();
    EXPECT_FALSE(TransActive);
    EXPECT_EQ(TranslateOut("xyz\xE9"), "xyz\xE9");
    EXPECT_EQ(TranslateIn("xyz\xE9"), "xyz\xE9");
}

TEST_F(Translation, OneLineMapsTypedCharacterAndKeepsUnmappedOnesReadable)
{
    Load("x=y\r\n");
    ASSERT_TRUE(TransActive);
    EXPECT_EQ(TranslateOut("xyz"), "yyz");  // a typed x is stored as y
    EXPECT_EQ(TranslateIn("y"), "y");       // x and y both map to y: the higher wins
    // Nothing maps to x: a stored x is shown as x, not as the character 0
    // (which would encode to the end byte and cut the game's string).
    EXPECT_EQ(TranslateIn("x"), "x");
    EXPECT_EQ(TransInverse['x'], 'x');
}

TEST_F(Translation, TableLines)
{
    const struct {
        const char* name;
        std::string table;
        std::string typed, stored;
    } cases[] = {
        {"capital line serves the small letter when first", "A=b\r\na=c\r\n", "aA", "bb"},
        {"small line first serves the capital", "a=c\nA=b\n", "aA", "cc"},
        {"empty value keeps the character", "q=\r\n", "q", "q"},
        {"only the value's first character counts", "k=lm\r\n", "k", "l"},
        {"lines without = or with longer names are ignored", "k\r\nkk=z\r\n=k\r\n", "k=", "k="},
        {"value may hold =", "e==\r\n", "e", "="},
        {"Windows-1252 characters", "\xE9=e\r\n\xC9=E\r\n", "\xE9t\xC9", "etE"},
        {"lone CR line ends", "a=1\rb=2\r", "ab", "12"},
        {"empty table", "", "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.table);
        EXPECT_TRUE(TransActive);
        EXPECT_EQ(TranslateOut(c.typed), c.stored);
    }
}

TEST_F(Translation, InverseTakesTheHighestSourceAndRoundTripsAPermutation)
{
    Load("a=b\r\nb=a\r\nc=z\r\n");
    EXPECT_EQ(TranslateOut("abc"), "baz");
    EXPECT_EQ(TranslateIn("baz"), "abz");  // z: from c and from z itself, z is higher
    EXPECT_EQ(TranslateIn(TranslateOut("ab ab")), "ab ab");
    EXPECT_EQ(TranslateIn("c"), "c");  // nothing maps to c
}

TEST_F(Translation, FileNameIsMatchedWithoutCase)
{
    Load("x=y\r\n", "TRANS_TABLE");
    EXPECT_TRUE(TransActive);
    EXPECT_EQ(TranslateOut("x"), "y");
}

TEST_F(Translation, ReloadWithoutTableTurnsTranslationOff)
{
    Load("x=y\r\n");
    ASSERT_TRUE(TransActive);
    fs::remove(folder_ + "/Trans_Table");
    InitPlugins();
    EXPECT_FALSE(TransActive);
    EXPECT_EQ(TranslateOut("x"), "x");
}

TEST_F(Translation, AllBytesPassThroughStreamLoading)
{
    TMemoryStream table(std::string("\x01=\x02\r\n", 5));
    LoadTranslation(table);
    EXPECT_TRUE(TransActive);
    EXPECT_EQ(TranslateOut(std::string("\x01\x00\xFF", 3)), std::string("\x02\x00\xFF", 3));
}
