// Search and replace over an archive, without windows: one field, the
// choice of entries, and a scan of a fixture archive on one thread and on
// several, which must give the same archive.
#include <gtest/gtest.h>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "gamedata/ff7edit.h"
#include "gamedata/ff7search.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/LzsWriter.h"

using namespace lgpfixture;

namespace {

struct FieldCase {
    const char* name;
    const char* search;
    const char* replace;
    bool caseSensitive;
    const char* field;
    const char* expected;
    int count;
};

const FieldCase kFieldCases[] = {
    {"a match the replacement forms with what follows", "ab", "a", true, "abb", "a", 2},
    {"case on leaves other cases alone", "cloud", "Cloud", true, "cloud CLOUD Cloud", "Cloud CLOUD Cloud", 1},
    {"case off finds every case", "cloud", "Cloud", false, "cloud CLOUD Cloud", "Cloud Cloud Cloud", 3},
    {"a replacement holding the search text", "a", "aa", true, "aXa", "aaXaa", 2},
    {"the same in any case", "x", "xX", false, "XX", "xXxX", 2},
    {"only a to z fold", "\xE9t\xE9", "summer", false, "\xC9T\xC9 \xE9t\xE9", "\xC9T\xC9 summer", 1},
    {"not present", "zz", "y", false, "abc", "abc", 0},
};

std::string Level(const std::vector<std::string>& ascii)
{
    FieldBuilder b;
    std::vector<std::string> game;
    for (const std::string& s : ascii)
        game.push_back(FieldBuilder::Game(s));
    b.Strings(game);
    const std::vector<uint8_t> lzs = b.Build().Lzs();
    return std::string(lzs.begin(), lzs.end());
}

std::vector<std::string> Texts(const std::string& stored)
{
    TMemoryStream s(stored);
    TFF7Level level;
    level.LoadFromStream(s);
    std::vector<std::string> texts;
    for (int i = 0; i < level.ItemCount(); ++i)
        texts.push_back(level.GetItem(i).Text);
    return texts;
}

const std::vector<std::string> kFirst = {"Hello Cloud, how are you?", "Barret\xE7\xB2" "Cloud! Move it!\xB3",
                                         "Nothing to see here."};
const std::vector<std::string> kSecond = {"A quiet street.", "Tifa\xE7\xB2Welcome back, cloud.\xB3",
                                          "The end of the line."};
const std::vector<std::string> kUntouched = {"No match in this level.", "Barret\xE7\xB2Hurry up!\xB3",
                                             "Still nothing here."};

class SearchReplace : public ::testing::Test {
protected:
    void SetUp() override { UseInProcessTextFunctions(); }
};

}  // namespace

TEST(SearchField, Cases)
{
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(c.name);
        std::string field = c.field;
        EXPECT_EQ(ReplaceInField(field, {c.search, c.replace}, c.caseSensitive), c.count);
        EXPECT_EQ(field, c.expected);
    }
    // A speaker name stays a short string.
    std::string name(250, 'n');
    name += "Cloud";
    ReplaceInField(name, {"Cloud", "Cloud Strife"}, true, 255);
    EXPECT_EQ(name.size(), 255u);
}

TEST(SearchField, EntriesExaminedByMaskAndExclusions)
{
    const std::vector<std::string> shipped = {"*.tex", "*.tut", "*.siz", "maplist", ""};
    struct Case {
        const char* name;
        const char* mask;
        bool examined;
    } cases[] = {{"md1stin", "*", true},  {"WORLD.TEX", "*", false}, {"a.Tut", "*", false},
                 {"x.siz", "*", false},   {"MAPLIST", "*", false},   {"maplist2", "*", true},
                 {"md1_1", "md*", true},  {"MD1_1", "md*", false},   {"abcde", "?????", true}};
    for (const Case& c : cases)
        EXPECT_EQ(SearchEntryMatches(c.name, c.mask, shipped), c.examined) << c.name << " " << c.mask;
}

TEST_F(SearchReplace, ScanOnOneThreadAndOnSeveralGivesTheSameArchive)
{
    LgpBuilder b;
    b.Add("md1stin", Level(kFirst));
    b.Add("world.tex", Level(kFirst));  // excluded, though it holds the word
    b.Add("raw.dat", "plain bytes that are no LZS data");
    b.Add("md1_1", Level(kSecond));  // grows: appended, since raw data follows
    b.Add("quiet", Level(kUntouched));
    b.Add("maplist", "md1stin\r\nmd1_1\r\n");
    // A level whose layout points outside its data: reported, the rest go on.
    const std::string broken = std::string("\x00\x00\x09\x00\x00\x00", 6);
    const std::vector<uint8_t> brokenLzs = LzsLiteral(std::vector<uint8_t>(broken.begin(), broken.end()));
    b.Add("broken", std::string(brokenLzs.begin(), brokenLzs.end()));
    for (int i = 0; i < 20; ++i)
        b.Add("lvl" + std::to_string(i), Level(i % 4 ? kUntouched : kSecond));
    const std::vector<uint8_t> original = b.Build();

    TSearchOptions options;
    options.Pairs = {{"cloud", "Cloud Strife the Great"}};
    std::vector<std::vector<uint8_t>> results;
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        WriteFileBytes(path, original);
        std::vector<std::string> log;
        int progressCalls = 0;
        TSearchCallbacks callbacks;
        callbacks.Log = [&](const std::string& line) { log.push_back(line); };
        callbacks.Progress = [&](int32_t, int32_t, const std::string&) { ++progressCalls; };
        const TSearchResult r =
            SearchReplaceArchive(path, "*", {"*.tex", "*.tut", "*.siz", "maplist"}, options, callbacks, threads);
        EXPECT_EQ(r.Entries, 27);
        EXPECT_EQ(r.Examined, 25);
        EXPECT_EQ(r.Failed, 2);  // raw.dat, broken
        EXPECT_EQ(r.Edited, 2 + 5);
        EXPECT_EQ(r.Found, 2 + 5);
        EXPECT_EQ(r.NotWritten, 0);
        EXPECT_EQ(progressCalls, 28);
        ASSERT_EQ(r.Report.size(), 25u);
        EXPECT_EQ(r.Report[0], "md1stin - edited and updated");
        EXPECT_EQ(r.Report[1], "raw.dat - error opening text");
        EXPECT_EQ(r.Report[3], "quiet - not changed");
        EXPECT_EQ(r.Report[4].rfind("broken - error opening text (", 0), 0u) << r.Report[4];
        EXPECT_EQ(log.front(), "Starting search/replace...");
        EXPECT_EQ(log.back(), "Search/replace done");

        const std::vector<uint8_t> after = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(after), "");
        EXPECT_EQ(Texts(LgpEntryData(after, 0))[0], "Hello Cloud Strife the Great, how are you?");
        EXPECT_EQ(Texts(LgpEntryData(after, 3))[1], "Welcome back, Cloud Strife the Great.");
        for (size_t i : {1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u})
            EXPECT_EQ(LgpEntryData(after, i), LgpEntryData(original, i)) << i;
        results.push_back(after);
    }
    EXPECT_EQ(results[0], results[1]);

    // A scan only: the levels are found and nothing is written.
    LgpTempDir dir;
    const std::string path = dir.File("flevel.lgp");
    WriteFileBytes(path, original);
    options.WriteChanges = false;
    const TSearchResult scan =
        SearchReplaceArchive(path, "*", {"*.tex", "*.tut", "*.siz", "maplist"}, options, {}, 4);
    EXPECT_EQ(scan.Found, 7);
    EXPECT_EQ(scan.Edited, 0);
    EXPECT_EQ(ReadFileBytes(path), original);
}

TEST_F(SearchReplace, NamesOnlyTextOnlyAndConfirm)
{
    LgpBuilder b;
    b.Add("md1stin", Level(kFirst));
    const std::vector<uint8_t> original = b.Build();
    struct Case {
        int searchIn;
        bool answer;
        const char* text;
        const char* name;
        int questions;
    } cases[] = {{siTextOnly, true, "Bob! Move it!", "Barret", 1},
                 {siNamesOnly, true, "Cloud! Move it!", "Bob", 1},
                 {siBoth, false, "Cloud! Move it!", "Barret", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searchIn);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        WriteFileBytes(path, original);
        TSearchOptions options;
        options.SearchIn = c.searchIn;
        options.Pairs = {{"Cloud", "Bob"}, {"Barret", "Bob"}};
        options.CaseSensitive = true;
        int questions = 0;
        TSearchCallbacks callbacks;
        callbacks.Confirm = [&](const TFF7TextItem& item, const TSearchPair&, const std::string&, bool) {
            if (item.Kind == ikSpeech)
                ++questions;
            return c.answer;
        };
        SearchReplaceArchive(path, "*", {}, options, callbacks, 4);
        TMemoryStream s(LgpEntryData(ReadFileBytes(path), 0));
        TFF7Level level;
        level.LoadFromStream(s);
        EXPECT_EQ(level.GetItem(1).Text, c.text);
        EXPECT_EQ(level.GetItem(1).Name, c.name);
        EXPECT_EQ(questions, c.questions);
    }
}
