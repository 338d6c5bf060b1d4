#include "gamedata/ff7measure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DialogueCase {
    const char* name;
    std::string speaker;
    std::string text;
    bool quoted;
    TBoxSize expected;
};

void PrintTo(const DialogueCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kSep = "\r\n[NewScreen]\r\n";

// Widths used below: A 18, H 16, i 6, x 14, opening mark 12, closing mark 12.
const DialogueCase kDialogueCases[] = {
    { "EmptyText", "", "", false, { 0, 0 } },
    { "EmptyQuotedText", "", "", true, { 0, 0 } },
    { "SingleLetterUnquoted", "", "A", false, { 15 + 17, 50 } },
    { "QuotedHi", "", "Hi", true, { 15 + 11 + 15 + 5 + 11, 50 } },
    // The speaker line "i" (5) is one more line: height + 30; the quoted line is the widest.
    { "SpeakerLineAbove", "i", "Hi", true, { 57, 80 } },
    // A long speaker name sets the width.
    { "SpeakerWidest", "AAAA", "i", true, { 15 + 4 * 17, 80 } },
    { "ChoiceAdds55", "", "[Choice]A", false, { 15 + 55 + 17, 50 } },
    { "TabAdds25", "", "\tA", false, { 15 + 25 + 17, 50 } },
    { "CrLfNewLine", "", "AA\r\nA", false, { 15 + 34, 80 } },
    // A lone LF starts a new line at 15 without recording the line it ends.
    { "LoneLfForgetsLine", "", "AAA\nA", false, { 32, 50 } },
    { "ColourTagsTakeNoRoom", "", "[Colour:White]A[Colour:Cyan][Colour:Green][Colour:Purple]", false, { 32, 50 } },
    // Other tags are ordinary characters ("[Colour:Red]" is not one of the four).
    // [ 7, C 15, o 13, l 5, o 13, u 13, r 9, : 5, R 13, e 13, d 13, ] 7.
    { "OtherTagCounts", "", "[Colour:Red]", false, { 15 + 126, 50 } },
    // Two one-line screens: the first carries its tail CR LF (height 80).
    { "TwoScreensTakeMaximum", "", "i" + kSep + "AAA", false, { 15 + 51, 80 } },
    // The speaker line belongs to the first screen only: the second screen, wider, is one line high.
    { "SpeakerFirstScreenOnly", "i", "i" + kSep + "AAAAAA", true, { 15 + 11 + 6 * 17 + 11, 110 } },
    { "TextStartingWithSeparator", "", kSep + "A", false, { 32, 80 } },
    // A screen ending in a line break keeps the closing mark on its last text line.
    { "ScreenEndingInLineBreak", "", "A\r\n" + kSep + "A", true, { 15 + 11 + 17 + 11, 110 } },
};

class MeasureDialogueTable : public testing::TestWithParam<DialogueCase> { };

TEST_P(MeasureDialogueTable, GivesTheBoxOfTheLargestScreen)
{
    const DialogueCase& c = GetParam();
    TBoxSize size { 123, 456 };
    MeasureDialogue(c.speaker, c.text, c.quoted, size);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasureDialogueTable, testing::ValuesIn(kDialogueCases),
    [](const testing::TestParamInfo<DialogueCase>& info) { return info.param.name; });

TEST(MeasureScreen, WidthTableEndsAt147)
{
    EXPECT_EQ(CharWidths.size(), 116u);
    EXPECT_EQ(CharWidths[' ' - kCharWidthsFirst], 10);
    EXPECT_EQ(CharWidths['A' - kCharWidthsFirst], 18);
    EXPECT_EQ(CharWidths[127 - kCharWidthsFirst], 12);
    EXPECT_EQ(CharWidths[128 - kCharWidthsFirst], 0);
    EXPECT_EQ(CharWidths[147 - kCharWidthsFirst], 12);
}

// Regression: bytes outside the table used to be looked up past its end.
TEST(MeasureScreen, CharactersOutsideTheTableAdvanceByAFixedStep)
{
    for (int c : { 0, 1, 8, 31, 148, 200, 0xE9, 255 }) {
        TBoxSize size;
        MeasureScreen(std::string(1, static_cast<char>(c)), size);
        EXPECT_EQ(size.width, 15 + kUnknownCharAdvance) << c;
        EXPECT_EQ(size.height, 50) << c;
    }
    // Characters 128 to 146 have width 0 in the table: the pen steps back one pixel.
    TBoxSize size;
    MeasureScreen("A\x80", size);
    EXPECT_EQ(size.width, 31);
}

TEST(MeasureScreen, EmptyScreenIsOneLine)
{
    TBoxSize size;
    MeasureScreen("", size);
    EXPECT_EQ(size, (TBoxSize { 15, 50 }));
}

TEST(MeasureScreen, CrRecordsWidthBeforeReset)
{
    TBoxSize size;
    MeasureScreen("AAAA\r", size);
    EXPECT_EQ(size, (TBoxSize { 15 + 4 * 17, 80 }));
}

TEST(MeasureScreen, HugeTextSaturatesInsteadOfOverflowing)
{
    // 90 million tabs of 25 pixels take a 32-bit pen past its range.
    const std::string text(90'000'000, '\t');
    TBoxSize size;
    MeasureScreen(text, size);
    EXPECT_EQ(size.width, INT32_MAX);
    EXPECT_EQ(size.height, 50);
}

} // namespace
