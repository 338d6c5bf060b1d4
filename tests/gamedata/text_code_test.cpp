#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/Streams.h"
#include "gamedata/du7ze.h"

namespace {

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Encode(const std::string& text)
{
    std::unique_ptr<TMemoryStream> s(EncodeText(text));
    return s->ToString();
}

std::string EncodeTerminated(const std::string& text)
{
    std::unique_ptr<TMemoryStream> s(EncodeTextTerminated(text));
    return s->ToString();
}

std::string Decode(const std::string& bytes)
{
    TMemoryStream s(bytes);
    std::string text = "left over";
    DecodeText(&s, text);
    return text;
}

// The shipped control-code table, as a stream.
std::string ShippedControlCodes()
{
    std::map<int, std::string> lines
        = { { 0xB2, "[Begin]" }, { 0xB3, "[End]" }, { 0xE0, "[Choice]" }, { 0xFE, "[Code:" } };
    const char* suffixes[] = { "Arg1]", "Arg2]", "Grey]", "Blue]", "Red]", "Cyan]", "Green]", "Purple]", "Yellow]",
        "White]", "Blink]", "Rainbow]", "Arg8]", "Arg9]", "Variable]", "ArgB]" };
    for (int i = 0; i < 16; ++i)
        lines[0xD0 + i] = suffixes[i];
    const char* tags[] = { "[Cloud]", "[Barret]", "[Tifa]", "[Aeris]", "[Red XIII]", "[Yuffie]", "[Cait Sith]",
        "[Vincent]", "[Cid]", "[Party #1]", "[Party #2]", "[Party #3]", "[CIRCLE]", "[SQUARE]", "[TRIANGLE]", "[X]" };
    for (int i = 0; i < 16; ++i)
        lines[0xEA + i] = tags[i];
    std::string out;
    for (int i = 0; i < 256; ++i)
        out += (lines.count(i) ? lines[i] : std::string()) + "\r\n";
    return out;
}

class TextCode : public ::testing::Test {
protected:
    void SetUp() override { InitArrays(nullptr); }
    void TearDown() override { InitArrays(nullptr); }
};

struct CodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

// Display text to game bytes, both ways where the pair is canonical.
const CodeCase kEncodeCases[] = {
    { "Empty", "", "" },
    { "CodeRed", "[Code:Red]", "\xFE\xD4" },
    { "CodeRainbow", "[Code:Rainbow]", "\xFE\xDB" },
    { "Choice", "[Choice]", "\xE0" },
    { "CaitSith", "[Cait Sith]", "\xF0" },
    { "LineBreak", "\r\n", "\xE7" },
    { "NewScreen", "\r\n[NewScreen]\r\n", "\xE8" },
    { "EndOfDialogue", "\r\n[End of dialogue]\r\n", "\xFF" },
    { "Ellipsis", "...", "\xA9" },
    { "CommaSpace", ", ", "\xE2" },
    { "SuffixInPlainText", "Red]", "\xD4" },
    { "PlainLetters", "Hi!", "\x28\x49\x01" },
    { "Tab", "\t", "\xE1" },
    { "BeginEnd", "[Begin]A[End]", "\xB2\x21\xB3" },
};

TEST_F(TextCode, EncodeTable)
{
    for (const CodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Encode(c.text)), Hex(c.bytes));
        EXPECT_EQ(Decode(c.bytes), c.text);
    }
}

// Cases that only go one way.
const CodeCase kEncodeOnlyCases[] = {
    { "BracketNoTag", "[zz", "\x3B\x5A\x5A" },
    { "BracketAlone", "[", "\x3B" },
    { "CharWithoutGameByte", "\x80", "\xD0" },
    { "Nul", std::string(1, '\0'), "\xFF" },
    { "TagSpelledByLetters", "Arg1]", "\xD0" },
    { "CodeAlone", "[Code:", "\xFE" },
    { "LoneCrIsLineBreak", "a\rb", "\x41\xE7\x42" },
    { "LoneLf", "a\nb", "\x41\xE7\x42" },
    { "TwoDots", "..", "\x0E\x0E" },
    { "FourDots", "....", "\xA9\x0E" },
};

TEST_F(TextCode, EncodeOnlyTable)
{
    for (const CodeCase& c : kEncodeOnlyCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Encode(c.text)), Hex(c.bytes));
    }
}

TEST_F(TextCode, DecodeSpecialBytes)
{
    EXPECT_EQ(Decode(""), "");
    EXPECT_EQ(Decode("\xD0"), "Arg1]");
    EXPECT_EQ(Decode("\x21\x52\x47\x11\x3D"), "Arg1]");
    EXPECT_EQ(Encode("Arg1]"), "\xD0");
    EXPECT_EQ(Decode(std::string(1, '\0')), " ");
    EXPECT_EQ(Decode("\x60"), "\xC4");
    EXPECT_EQ(Decode("\xE1"), "\t");
    EXPECT_EQ(DecodeTable[0xFF], "\r\n[End of dialogue]\r\n");
    EXPECT_EQ(DecodeTable[0xE8].size(), 15u);
    EXPECT_EQ(DecodeTable[0xFF].size(), 21u);
}

TEST_F(TextCode, DecodeLeavesStreamAtEnd)
{
    TMemoryStream s(std::string("\x21\x22"));
    s.SetPosition(1);
    std::string text;
    DecodeText(&s, text);
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(s.Position(), 2);
}

TEST_F(TextCode, EncodedStreamIsPositionedAtItsEnd)
{
    std::unique_ptr<TMemoryStream> s(EncodeText("AB"));
    EXPECT_EQ(s->Size(), 2);
    EXPECT_EQ(s->Position(), 2);
    std::unique_ptr<TMemoryStream> t(EncodeTextTerminated("AB"));
    EXPECT_EQ(t->Position(), 3);
}

TEST_F(TextCode, EncodeMapShape)
{
    EXPECT_EQ(EncodeMap[' '], 0x00);
    EXPECT_EQ(EncodeMap['A'], 0x21);
    EXPECT_EQ(EncodeMap['~'], 0x5E);
    int fallbacks = 0;
    std::set<uint8_t> used;
    for (int c = 0; c < 256; ++c) {
        if (EncodeMap[c] == 0xD0) {
            ++fallbacks;
            continue;
        }
        EXPECT_TRUE(used.insert(EncodeMap[c]).second) << "character " << c << " shares its game byte";
    }
    EXPECT_EQ(fallbacks, 62);
}

TEST_F(TextCode, LeadCharsOfShippedTable)
{
    EXPECT_EQ(LeadChars.Members(), "\r,.ABCGPRVWY[");
}

// Every byte decodes and encodes back to itself, except the bytes that no
// character maps to and no named entry covers: they show as 0xD0.
TEST_F(TextCode, RoundTripOfAllBytes)
{
    const std::set<int> noCharacter = { 0x5F, 0x80, 0x8D, 0x90, 0x92, 0x93, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9D, 0xA3,
        0xA5, 0xA6, 0xB7, 0xBA, 0xBE, 0xBF, 0xC7, 0xE3, 0xE4, 0xE5, 0xE6, 0xE9, 0xFA, 0xFB, 0xFC, 0xFD };
    ASSERT_EQ(noCharacter.size(), 29u);
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string back = Encode(Decode(one));
        if (noCharacter.count(b)) {
            EXPECT_EQ(Decode(one), "\xD0") << b;
            EXPECT_EQ(Hex(back), "D0") << b;
        } else {
            EXPECT_EQ(Hex(back), Hex(one)) << b;
        }
    }
}

TEST_F(TextCode, TerminatedEmptyIsEndByte)
{
    EXPECT_EQ(Hex(EncodeTerminated("")), "FF");
}

const CodeCase kTerminatedCases[] = {
    // A line break is one E7, never a new screen followed by a break.
    { "LineBreak", "A\r\nB", "\x21\xE7\x22\xFF" },
    { "LoneCr", "A\rB", "\x21\xE7\x22\xFF" },
    { "LoneLf", "A\nB", "\x21\xE7\x22\xFF" },
    { "NewScreen", "A\r\n[NewScreen]\r\nB", "\x21\xE8\x22\xFF" },
    // The suffix after "[Code:" is a tag, not letters.
    { "CodeRed", "[Code:Red]", "\xFE\xD4\xFF" },
    { "CodeRainbowThenText", "[Code:Rainbow]Hi", "\xFE\xDB\x28\x49\xFF" },
    { "CodeWithoutSuffix", "[Code:zz", "\xFE\x5A\x5A\xFF" },
    // Only a colour-code suffix may follow the code byte; other entries that
    // the text happens to spell there stay ordinary characters.
    { "CodeThenDots", "[Code:...", "\xFE\x0E\x0E\x0E\xFF" },
    { "CodeThenCommaSpace", "[Code:, ", std::string("\xFE\x0C\x00\xFF", 4) },
    { "CodeThenLineBreak", "[Code:\r\nB", "\xFE\xE7\x22\xFF" },
    { "CodeThenTag", "[Code:[Choice]", "\xFE\xE0\xFF" },
    { "CodeThenCodeRed", "[Code:[Code:Red]", "\xFE\xFE\xD4\xFF" },
    { "CodeVariable", "[Code:Variable]", "\xFE\xDE\xFF" },
    { "Choice", "[Choice]", "\xE0\xFF" },
    { "BracketNoTag", "[zz", "\x3B\x5A\x5A\xFF" },
    // Plain characters stay plain: dots, comma-space, letters spelling a suffix.
    { "Ellipsis", "...", "\x0E\x0E\x0E\xFF" },
    { "CommaSpace", ", ", std::string("\x0C\x00\xFF", 3) },
    { "SuffixLetters", "Red]", "\x32\x45\x44\x3D\xFF" },
};

TEST_F(TextCode, TerminatedTable)
{
    for (const CodeCase& c : kTerminatedCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(EncodeTerminated(c.text)), Hex(c.bytes));
    }
}

// A kernel text decoded for editing and encoded back unchanged keeps its bytes.
TEST_F(TextCode, TerminatedRoundTripOfKernelText)
{
    const std::string kernel = std::string("\x21\xE7\xFE\xD4\x22\xE8\x23\xE0", 8);
    EXPECT_EQ(Hex(EncodeTerminated(Decode(kernel))), Hex(kernel + "\xFF"));
}

// ---------------------------------------------------------------- control_codes

TEST_F(TextCode, ShippedStreamMatchesBuiltInTable)
{
    const std::string shipped = ShippedControlCodes();
    ASSERT_EQ(shipped.size(), 761u);
    std::string before[256];
    for (int b = 0; b < 256; ++b)
        before[b] = DecodeTable[b];
    TMemoryStream codes(shipped);
    InitArrays(&codes);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(DecodeTable[b], before[b]) << b;
}

TEST_F(TextCode, ShippedDataFileIsTheShippedTable)
{
    const std::string path = std::string(VELL_SOURCE_DIR) + "/gamedata/data/control_codes";
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ShippedControlCodes());
}

struct ControlCodesCase {
    const char* name;
    std::string stream;
    int gameByte;
    std::string expected;
};

std::string LinesWith(int index, const std::string& text, const std::string& eol, int count = 256)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i == index ? text : std::string()) + eol;
    return out;
}

TEST_F(TextCode, ControlCodesVariants)
{
    const ControlCodesCase cases[] = {
        { "LongLineCutTo23", LinesWith(0x80, std::string(30, 'x'), "\r\n"), 0x80, std::string(23, 'x') },
        { "EmptyLineKeepsBuiltIn", LinesWith(0x80, "", "\r\n"), 0xB2, "[Begin]" },
        { "FewerLinesApply", LinesWith(0x05, "[Five]", "\r\n", 10), 0x05, "[Five]" },
        { "FewerLinesKeepTheRest", LinesWith(0x05, "[Five]", "\r\n", 10), 0xE0, "[Choice]" },
        { "LfOnly", LinesWith(0x90, "[Ninety]", "\n"), 0x90, "[Ninety]" },
        { "CrOnly", LinesWith(0x90, "[Ninety]", "\r"), 0x90, "[Ninety]" },
        { "LastLineWithoutBreak", LinesWith(0, "", "\r\n", 255) + "[Last]", 0xFF, "[Last]" },
        { "LineBreakEntryFromBuiltInOnly", LinesWith(0x80, "x", "\r\n"), 0xE7, "\r\n" },
    };
    for (const ControlCodesCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream codes(c.stream);
        InitArrays(&codes);
        EXPECT_EQ(DecodeTable[static_cast<uint8_t>(c.gameByte)], c.expected);
    }
}

TEST_F(TextCode, ControlCodesOverrideReachesEncoder)
{
    TMemoryStream codes(LinesWith(0x90, "[Ninety]", "\r\n"));
    InitArrays(&codes);
    EXPECT_TRUE(LeadChars['[']);
    EXPECT_EQ(Hex(Encode("[Ninety]")), "90");
    EXPECT_EQ(Decode("\x90"), "[Ninety]");
    InitArrays(nullptr);
    EXPECT_EQ(Hex(Encode("[Ninety]")), "3B 2E 49 4E 45 54 59 3D");
}

// Whatever the table holds, every step of the encoder consumes text.
TEST_F(TextCode, EncoderAlwaysConsumes)
{
    // "Q" begins a longer entry but no entry is "Q" alone any more.
    TMemoryStream codes(LinesWith(0x31, "Qxyz", "\r\n"));
    InitArrays(&codes);
    EXPECT_TRUE(LeadChars['Q']);
    EXPECT_EQ(Hex(Encode("QQ")), "31 31");
    EXPECT_EQ(Hex(Encode("Qxyz")), "31");
    EXPECT_EQ(Hex(Encode("\r")), "E7");
    EXPECT_EQ(Hex(EncodeTerminated("[")), "3B FF");
}

TEST_F(TextCode, NameCharsSet)
{
    std::string members;
    for (int c = 0; c < 256; ++c)
        if (NameChars[c])
            members.push_back(static_cast<char>(c));
    std::string expected(1, '\0');
    for (int c = 0x20; c <= 0x5A; ++c)
        expected.push_back(static_cast<char>(c));
    expected += "_abcdefghijklmnopqrstuvwxyz\x81";
    EXPECT_EQ(members, expected);
}

} // namespace
