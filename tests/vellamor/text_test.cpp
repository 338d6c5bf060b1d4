// The thirteen text functions of the utility library, called through their
// exports.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/StringList.h"
#include "tests/vellamor/VellamorLib.h"

namespace {

// ASSERT_NE returns from the enclosing function when it fails, so USE must stand directly in a
// test body, which returns void. A missing export then ends that test before anything is called
// through a null pointer. It expands to two statements, so it cannot be the body of an unbraced
// if.
#define USE(name)                                                                                                      \
    VELLAMOR_PROC(name);                                                                                               \
    ASSERT_NE(name, nullptr)

// Copies the list into a vector, so that one EXPECT_EQ checks the number of lines, their order and
// their text, and prints both sides when they differ.
std::vector<std::string> Lines(const TStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

using Tokens = std::vector<std::string>;

// One row of a tokenizer table. expected must hold exactly as many strings as slots says, because
// CheckArrayCase compares the whole array. result counts the slots filled, so it may be smaller:
// "a,,b" in 4 slots gives 3, and the fourth expected string is empty.
struct ArrayCase {
    const char* label;
    std::string text;
    int slots;
    Tokens expected; // every slot, in order
    int result;
};

// Calls one array tokenizer on a fresh array whose slots hold rubbish, so the
// clearing of unused slots is checked too.
template <typename Split> void CheckArrayCase(const ArrayCase& c, Split split)
{
    // With zero slots the vector is empty and data() need not point at a string, so such a row
    // also requires that the tokenizer writes nothing.
    std::vector<std::string> slots(static_cast<size_t>(c.slots), "rubbish");
    const int result = split(c.text, slots.data(), c.slots);
    EXPECT_EQ(result, c.result) << c.label;
    EXPECT_EQ(slots, c.expected) << c.label;
}

} // namespace

// A delimiter closes the token before it, and text left after the last delimiter forms one more
// token. So "a,b" gives two, "a," only one, and a lone "," one empty token.
TEST(VellStrTokenize, SlotRuleAndDelimiters)
{
    USE(Vell_StrTokenize);
    const TVellCharSet comma = VellCharSet(",");
    // When tokens outnumber slots, the surplus is joined to the last slot without its delimiters:
    // "a,b,c" in 2 slots stores "a", then "b" and "c" together as "bc". The result is 2, the slots
    // used, not the 3 tokens found.
    const ArrayCase cases[] = {
        { "doubled delimiter gives an empty token", "a,,b", 4, { "a", "", "b", "" }, 3 },
        { "trailing delimiter gives no token", "a,", 2, { "a", "" }, 1 },
        { "lone delimiter gives one empty token", ",", 2, { "", "" }, 1 },
        { "leading delimiter gives an empty token", ",a", 3, { "", "a", "" }, 2 },
        { "empty text gives nothing", "", 2, { "", "" }, 0 },
        { "no delimiter gives the whole text", "abc", 2, { "abc", "" }, 1 },
        { "extra tokens pile into the last slot", "a,b,c", 2, { "a", "bc" }, 2 },
        { "one slot takes everything", "a,b,c", 1, { "abc" }, 1 },
        { "no slots store nothing", "a,b", 0, {}, 0 },
    };
    for (const ArrayCase& c : cases)
        CheckArrayCase(
            c, [&](const std::string& t, std::string* s, int n) { return Vell_StrTokenize(t, s, n, comma); });

    // Every character of the set is a delimiter by itself: the blank ends "a" and the semicolon
    // ends "b".
    std::string slots[3];
    EXPECT_EQ(Vell_StrTokenize("a b;c", slots, 3, VellCharSet(" ;")), 3);
    EXPECT_EQ(slots[2], "c");
    // A null array is allowed when the slot count is 0.
    EXPECT_EQ(Vell_StrTokenize("a,b", nullptr, 0, comma), 0);
}

// The list grows as needed, so nothing piles up in a last entry, but empty tokens count just as in
// the array form.
TEST(VellStrSLTokenize, ClearsTheListAndKeepsEmptyTokens)
{
    USE(Vell_StrSLTokenize);
    const TVellCharSet comma = VellCharSet(",");
    TStringList list;
    // This line must be gone after the first call, which expects three lines and a result of 3.
    list.Add("old line");
    EXPECT_EQ(Vell_StrSLTokenize("a,,b", list, comma), 3);
    EXPECT_EQ(Lines(list), (Tokens { "a", "", "b" }));
    EXPECT_EQ(Vell_StrSLTokenize("a,", list, comma), 1);
    EXPECT_EQ(Lines(list), (Tokens { "a" }));
    // Empty text still clears the list here, whereas Vell_StrQuotesSLTokenize leaves its list as
    // it was.
    EXPECT_EQ(Vell_StrSLTokenize("", list, comma), 0);
    EXPECT_EQ(list.Count(), 0);
}

// The separator is matched as a whole string, not as a set of characters. In "a:::b" the match at
// index 1 takes two colons and the third stays with the next token, giving "a" and ":b".
TEST(VellStrStrTokenize, SeparatorText)
{
    USE(Vell_StrStrTokenize);
    // The separator changes from row to row, so it is kept beside the shared ArrayCase and reaches
    // the call through the lambda.
    struct Case {
        ArrayCase base;
        std::string separator;
    };
    const Case cases[] = {
        { { "last token appended like the others", "a::b::c::d", 2, { "a", "bcd" }, 2 }, "::" },
        { { "enough slots", "a::b::c::d", 5, { "a", "b", "c", "d", "" }, 4 }, "::" },
        { { "empty separator never matches", "a::b", 2, { "a::b", "" }, 1 }, "" },
        { { "leading separator", "::a", 2, { "", "a" }, 2 }, "::" },
        { { "trailing separator", "a::", 2, { "a", "" }, 1 }, "::" },
        { { "leftmost occurrence wins", "a:::b", 3, { "a", ":b", "" }, 2 }, "::" },
        { { "empty text", "", 1, { "" }, 0 }, "::" },
    };
    for (const Case& c : cases)
        CheckArrayCase(c.base,
            [&](const std::string& t, std::string* s, int n) { return Vell_StrStrTokenize(t, s, n, c.separator); });
}

// Splitting starts looking for delimiters behind the first quoted section, and that section loses
// its quotes. So "x,'a,b',y" gives "x,a,b" and "y". In the second row the rest after the first
// split comes back whole, quotes and commas included, so the count is 2 although a slot is free.
TEST(VellStrQuotesTokenize, FirstQuotedSectionShieldsDelimiters)
{
    USE(Vell_StrQuotesTokenize);
    const ArrayCase cases[] = {
        { "delimiters before the quotes are skipped too", "x,'a,b',y", 3, { "x,a,b", "y", "" }, 2 },
        { "only the first quoted section shields", "'a,b',c,'d,e'", 3, { "a,b", "c,'d,e'", "" }, 2 },
        { "no quotes", "a,b", 2, { "a", "b" }, 2 },
        { "an unpaired quote shields nothing", "a,'b", 2, { "a", "'b" }, 2 },
        { "empty text", "", 2, { "", "" }, 0 },
        { "extra tokens pile into the last slot", "a,b,c", 1, { "abc" }, 1 },
    };
    for (const ArrayCase& c : cases)
        CheckArrayCase(
            c, [&](const std::string& t, std::string* s, int n) { return Vell_StrQuotesTokenize(t, s, n, ',', '\''); });
}

// Unlike the array tokenizers, this one treats a run of delimiters as one and gives no empty
// tokens for leading or trailing blanks. A doubled quote yields one quote character, inside or
// outside quotes. In the second row the final three quotes are therefore one such pair followed by
// the closing quote.
TEST(VellStrQuotesSLTokenize, CommandLineSplitting)
{
    USE(Vell_StrQuotesSLTokenize);
    const TVellCharSet blanks = VellCharSet("\t ");
    struct Case {
        const char* label;
        std::string text;
        char quote;
        Tokens lines;
    };
    const Case cases[] = {
        { "quotes group words", "echo 'a b' c", '\'', { "echo", "a b", "c" } },
        { "doubled quotes stand for one", "say 'he said ''hi'''", '\'', { "say", "he said 'hi'" } },
        { "doubled quote outside quotes", "a''b", '\'', { "a'b" } },
        { "runs of delimiters separate like one", "a   \t b", '\'', { "a", "b" } },
        { "leading and trailing blanks", "\t x \t", '\'', { "x" } },
        { "unterminated quote runs to the end", "'a b", '\'', { "a b" } },
        { "two quotes in a row are one quote character", "a '' b", '\'', { "a", "'", "b" } },
        { "the console's double quote", "print \"hello world\"", '"', { "print", "hello world" } },
    };
    for (const Case& c : cases) {
        // The function appends, so each row needs a fresh list; only then does the returned count
        // equal the number of new lines.
        TStringList list;
        EXPECT_EQ(Vell_StrQuotesSLTokenize(c.text, list, blanks, VellCharSet(std::string(1, c.quote))),
            static_cast<int>(c.lines.size()))
            << c.label;
        EXPECT_EQ(Lines(list), c.lines) << c.label;
    }
}

// The result is the list's total count, not the number of tokens added: two old lines and two new
// ones give 4.
TEST(VellStrQuotesSLTokenize, AppendsToTheListAndCountsEveryLine)
{
    USE(Vell_StrQuotesSLTokenize);
    TStringList list;
    list.Add("one");
    list.Add("two");
    EXPECT_EQ(Vell_StrQuotesSLTokenize("x y", list, VellCharSet(" "), VellCharSet("'")), 4);
    EXPECT_EQ(Lines(list), (Tokens { "one", "two", "x", "y" }));
    // An empty text answers 0 at once, whatever the list holds.
    EXPECT_EQ(Vell_StrQuotesSLTokenize("", list, VellCharSet(" "), VellCharSet("'")), 0);
    EXPECT_EQ(list.Count(), 4);
}

// One row feeds all three functions, so count must equal the number of characters that removed
// lacks. The \xE9 row uses a byte above 0x7F, which is negative where char is signed.
TEST(VellCharacterFunctions, SwapRemoveCount)
{
    USE(Vell_SwapChar);
    USE(Vell_RemoveChar);
    USE(Vell_CountChar);
    struct Case {
        std::string text;
        char c;
        std::string swappedToSlash;
        std::string removed;
        int count;
    };
    const Case cases[] = {
        { "a.b.c", '.', "a/b/c", "abc", 2 },
        { "abc", '.', "abc", "abc", 0 },
        { "", '.', "", "", 0 },
        { "...", '.', "///", "", 3 },
        { "caf\xE9\xE9", '\xE9', "caf//", "caf", 2 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vell_SwapChar(c.text, c.c, '/'), c.swappedToSlash) << c.text;
        EXPECT_EQ(Vell_RemoveChar(c.text, c.c), c.removed) << c.text;
        EXPECT_EQ(Vell_CountChar(c.text, c.c), c.count) << c.text;
    }
    // Replacing a character by itself must end and leave the text unchanged.
    EXPECT_EQ(Vell_SwapChar("a.b", '.', '.'), "a.b");
}

// Decimal text must fit a signed 32-bit integer, while hexadecimal text may use all 32 bits:
// "$FFFFFFFF" passes, "$100000000" needs 33 and fails. Leading zeros do not count against that
// limit. Blanks may lead, but not trail or follow the sign, and a leading tab is refused.
TEST(VellIsNumeric, AcceptsExactlyWhatTheIntegerConversionAccepts)
{
    USE(Vell_IsNumeric);
    const char* numeric[] = { "1", "-1", "0", "+7", "$1F", "0x1f", "0X1F", "x10", "X10", "  42", "007", "-$10", "+0x7",
        "2147483647", "-2147483648", "$FFFFFFFF", "$0000000001" };
    const char* notNumeric[] = { "", "1.5", "12a", " ", "-", "+", "$", "0x", "x", "2147483648", "-2147483649",
        "$100000000", "42 ", "\t1", "--1", "1e3", "$G", "- 1", "0x 1" };
    for (const char* t : numeric)
        EXPECT_TRUE(Vell_IsNumeric(t)) << '"' << t << '"';
    for (const char* t : notNumeric)
        EXPECT_FALSE(Vell_IsNumeric(t)) << '"' << t << '"';
}

TEST(VellIntToFullStr, SignIsAlwaysShown)
{
    USE(Vell_IntToFullStr);
    // INT_MIN is the edge case: its magnitude, 2147483648, does not fit in int32_t, so a
    // conversion that negates first would overflow.
    const std::pair<int32_t, std::string> cases[]
        = { { 0, "+0" }, { 12, "+12" }, { -12, "-12" }, { INT_MAX, "+2147483647" }, { INT_MIN, "-2147483648" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Vell_IntToFullStr(value), text);
}

// An empty affix matches every text, even an empty one, the comparison is case-sensitive, and an
// affix longer than the text must answer false without reading outside it.
TEST(VellAffixes, BeginsWithAndEndsWith)
{
    USE(Vell_BeginsWith);
    USE(Vell_EndsWith);
    struct Case {
        std::string text, affix;
        bool begins, ends;
    };
    const Case cases[] = {
        { "abc", "ab", true, false },
        { "abc", "bc", false, true },
        { "abc", "", true, true },
        { "", "", true, true },
        { "ab", "abc", false, false },
        { "ABC", "ab", false, false },
        { "abc", "abc", true, true },
        { "", "a", false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vell_BeginsWith(c.text, c.affix), c.begins) << c.text << " / " << c.affix;
        EXPECT_EQ(Vell_EndsWith(c.text, c.affix), c.ends) << c.text << " / " << c.affix;
    }
}

// A semicolon separates alternatives, and one match is enough. A leading slash negates its own
// alternative, and a doubled slash stands for a literal one. Letters are compared with case.
TEST(VellMatchWildcard, Masks)
{
    USE(Vell_MatchWildcard);
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A star stops at the first place where the next pattern character fits and does not try later
    // ones: for "*ab" against "abab" it stops at once, "ab" is used up, and the second "ab" is
    // left over. An empty name matches the plain mask "abc", so "/abc" rejects it.
    const Case cases[] = {
        { "*.LGP", "FLEVEL.LGP", true },
        { "*.LGP", "flevel.lgp", false },
        { "A?C", "ABC", true },
        { "A?C", "ABBC", false },
        { "*ab", "abab", false }, // no backtracking to the second "ab"
        { "/*.TXT", "A.BIN", true },
        { "/*.TXT", "A.TXT", false },
        { "*.BIN;*.TXT", "a.TXT", true },
        { "*.BIN;*.TXT", "a.BIN", true },
        { "*.BIN;*.TXT", "a.DOC", false },
        { "*.BIN;/*.TXT", "a.DOC", true },
        { "ab*", "ab", true },
        { "ab**", "ab", false },
        { "abc", "", true },
        { "/abc", "", false },
        { "//abc", "/abc", true },
        { "//abc", "abc", false },
        { "*", "anything", true },
        { "a*c", "abbbc", true },
        { "a*b*c", "axbyc", true },
        { "*.*", "README", false },
        { "abc", "ab", false },
        { "ab", "abc", false },
        { "?", "ab", false },
        { "", "", true },
        { "", "a", false },
        { "/", "a", true },
        { "/", "", false },
        { "a;", "a", true },
        { "a;", "b", false },
        { ";a", "a", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Vell_MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}
