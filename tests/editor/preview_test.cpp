/*
 * Follows dialogue text on its way to the picture: it is split into screens, laid out as placed
 * and coloured glyphs, blended into an image and shown in a panel with a Next label. The layout
 * and key functions are tested on their own, while the widget tests share a fixture that puts a
 * preview inside a visible host window. The last part looks up a text box size by level and item
 * in an index and sizes the host from it. Widget tests run the event loop after showing or
 * resizing, because the panel is rebuilt and redrawn in answer to those events.
 */
#include "editor/ZarniPreview.h"
#include "editor/ffctrl.h"
#include "editor/glyphs/GlyphTables.h"
#include "tests/fixtures/EditorApp.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

namespace {

// The marker splits the text only together with the line breaks on both sides, and all of it is
// removed from the screens.
const std::string kSep = "\r\n[NewScreen]\r\n";
const std::string kOpen(1, '\x9E'); // glyph code 158
const std::string kClose(1, '\x7F'); // glyph code 127

// ---------------------------------------------------------------- splitting

struct SplitCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string speaker;
    std::string text;
    // True puts the quote marks around the text of each screen. In the table a speaker is named on
    // the first screen only, on a line above the opening mark.
    bool isSpeech;
    std::vector<std::string> screens;
};
// GoogleTest finds this through the namespace of the type, and prints the short name instead of
// the raw bytes of the case.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Built at start-up from kSep, kOpen and kClose, so it must stay below them: globals in one source
// file are initialised from top to bottom.
const SplitCase kSplitCases[] = {
    { "EmptyTextGivesNoScreen", "", "", false, {} },
    { "EmptySpeechGivesNoScreen", "Cloud", "", true, {} },
    { "PlainTextOneScreen", "", "Hello", false, { "Hello" } },
    { "SpeakerOnFirstScreenOnly", "Cloud", "Hello" + kSep + "Bye", true,
        { "Cloud\r\n" + kOpen + "Hello" + kClose, kOpen + "Bye" + kClose } },
    { "SpeechWithoutSpeakerQuotesEveryScreen", "", "A" + kSep + "B", true,
        { kOpen + "A" + kClose, kOpen + "B" + kClose } },
    { "MiscSpeechIsNotQuoted", "", "[Begin]Hi", false, { "[Begin]Hi" } },
    { "LeadingSeparatorGivesEmptyFirstScreen", "Cloud", kSep + "Bye", true,
        { "Cloud\r\n" + kOpen + kClose, kOpen + "Bye" + kClose } },
    { "LeadingSeparatorPlain", "", kSep + "Bye", false, { "", "Bye" } },
    { "TrailingSeparatorAddsNothing", "", "A" + kSep, false, { "A" } },
    // The closing mark stays on the last text line; the line break follows it.
    { "ScreenEndingInLineBreak", "", "Hi\r\n" + kSep + "Yo", true,
        { kOpen + "Hi" + kClose + "\r\n", kOpen + "Yo" + kClose } },
    { "SeparatorNeedsBothLineBreaks", "", "A[NewScreen]\r\nB", false, { "A[NewScreen]\r\nB" } },
    { "ThreeScreens", "", "1" + kSep + "2" + kSep + "3", false, { "1", "2", "3" } },
};

class PreviewFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is made.
        EditorTestApplication();
        host_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host_.get());
        // Without margins the preview fills the host exactly, so the tests can compare panel and
        // host sizes directly.
        layout->setContentsMargins(0, 0, 0, 0);
        preview_ = new TZarniPreview(host_.get());
        layout->addWidget(preview_);
        preview_->SetHostWindow(host_.get());
        host_->resize(420, 200);
        host_->show();
        // Lets the show and resize events arrive, so a test starts with a panel of its final size.
        QCoreApplication::processEvents();
    }

    // Copies the list into a vector, so that a whole set of screens can be compared and printed at
    // once.
    std::vector<std::string> Screens() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < preview_->PreviewScreens.Count(); ++i)
            out.push_back(preview_->PreviewScreens[i]);
        return out;
    }

    // The panel's canvas has something drawn over its background.
    bool GlyphsShown() const { return preview_->FFPanel->Canvas() != preview_->FFPanel->Bitmap(); }

    std::unique_ptr<QWidget> host_;
    // Belongs to host_ as its Qt child and is deleted with it, so it must not be deleted here.
    TZarniPreview* preview_ = nullptr;
};

class SplitTable : public PreviewFixture, public testing::WithParamInterface<SplitCase> { };

TEST_P(SplitTable, GivesTheScreensReadyToDraw)
{
    const SplitCase& c = GetParam();
    // Starts from a screen other than 0, so the last check proves that splitting goes back to the
    // first one.
    preview_->PreviewScreen = 5;
    preview_->SplitPreviewScreens(c.speaker, c.text, c.isSpeech);
    EXPECT_EQ(Screens(), c.screens);
    EXPECT_EQ(preview_->PreviewScreen, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTable, testing::ValuesIn(kSplitCases),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- layout

constexpr TColor kWhite = 0xFFFFFF;

// How far the pen moves after a glyph. It takes a glyph code, not a text byte, and c must not be
// below kFirstGlyphCode, where the width table begins.
int Adv(unsigned char c)
{
    return GlyphWidths[c - kFirstGlyphCode] - 1;
}

TEST(PreviewLayout, PenStartsAt15By20AndAdvancesByWidthMinusOne)
{
    const auto g = LayoutPreviewScreen("Hi");
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], (TGlyphPlacement { 'H', 15, 20, kWhite }));
    EXPECT_EQ(g[1], (TGlyphPlacement { 'i', 15 + Adv('H'), 20, kWhite }));
}

TEST(PreviewLayout, ControlsMoveThePen)
{
    // The tab moves the pen by 25 and [Choice] by 55, and neither gives a glyph, so only A, B, C
    // and D are left.
    const auto g = LayoutPreviewScreen("\tA[Choice]B\r\nC\nD");
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].x, 15 + 25);
    EXPECT_EQ(g[1].x, 15 + 25 + Adv('A') + 55);
    EXPECT_EQ(g[2].x, 15); // CR: left margin, one line down; LF alone moves nothing more
    EXPECT_EQ(g[2].y, 50);
    EXPECT_EQ(g[3].x, 15); // LF: back to the margin on the same line
    EXPECT_EQ(g[3].y, 50);
}

struct ColourCase {
    const char* code;
    TColor colour;
};
// The colour values have blue in the high byte and red in the low one, so yellow, red plus green,
// is 0x00FFFF. Blink shows as the same grey as Grey, and Rainbow as one fixed colour.
const ColourCase kColourCases[] = {
    { "[Code:White]", 0xFFFFFF },
    { "[Code:Cyan]", 0xFFFF00 },
    { "[Code:Green]", 0x00FF00 },
    { "[Code:Purple]", 0xFF00FF },
    { "[Code:Blue]", 0xFF0000 },
    { "[Code:Red]", 0x0000FF },
    { "[Code:Yellow]", 0x00FFFF },
    { "[Code:Grey]", 0x808080 },
    { "[Code:Blink]", 0x808080 },
    { "[Code:Rainbow]", 0x800080 },
};

TEST(PreviewLayout, ColourCodesChangeTheColourAndTakeNoRoom)
{
    for (const ColourCase& c : kColourCases) {
        const auto g = LayoutPreviewScreen(std::string("A") + c.code + "B");
        ASSERT_EQ(g.size(), 2u) << c.code;
        EXPECT_EQ(g[0].colour, kWhite) << c.code;
        EXPECT_EQ(g[1].colour, c.colour) << c.code;
        // B stands right behind A, as if the code were not there.
        EXPECT_EQ(g[1].x, 15 + Adv('A')) << c.code;
    }
}

TEST(PreviewLayout, OtherCodesAreDrawnAsText)
{
    // Written in lower case, the code for red is ten ordinary characters.
    EXPECT_EQ(LayoutPreviewScreen("[code:red]").size(), 10u);
    // An unknown name in the right form is drawn too: six characters up to the colon, eight for
    // the name and the closing bracket make 15.
    EXPECT_EQ(LayoutPreviewScreen("[Code:Variable]").size(), 15u);
    EXPECT_EQ(LayoutPreviewScreen("[Colour:Red]X").size(), 13u);
}

TEST(PreviewLayout, AccentedLettersAndSpeechMarksReachTheirGlyphs)
{
    // The accented letters and the pound sign are given as Latin-1 bytes and come out under other
    // codes, so 0xE9 (233) becomes 130. The two speech marks already are glyph codes and stay as
    // they are.
    const auto g = LayoutPreviewScreen("\xE9\xC7\xA3\xD8\x9E\x7F");
    ASSERT_EQ(g.size(), 6u);
    EXPECT_EQ(g[0].code, 130); // é
    EXPECT_EQ(g[1].code, 128); // Ç
    EXPECT_EQ(g[2].code, 156); // £
    EXPECT_EQ(g[3].code, 157); // Ø
    EXPECT_EQ(g[4].code, kGlyphOpenQuote);
    EXPECT_EQ(g[5].code, kGlyphCloseQuote);
    // The advance comes from the width of glyph 130, not from the table entry for the byte 233.
    EXPECT_EQ(g[1].x, 15 + GlyphWidths[130 - 32] - 1);
}

// Regression: characters outside the glyph tables used to be looked up past their end.
TEST(PreviewLayout, CharactersWithoutGlyphAreSkippedWithAFixedAdvance)
{
    for (unsigned char c : { 0x00, 0x01, 0x1F, 0x9F, 0xA9, 0xBF, 0xF0 }) {
        // The string is made with a length because a zero byte would end a literal. Only the A
        // gives a glyph, moved right by the fixed advance.
        const auto g = LayoutPreviewScreen(std::string(1, char(c)) + "A");
        ASSERT_EQ(g.size(), 1u) << int(c);
        EXPECT_EQ(g[0].x, 15 + kUnknownGlyphAdvance) << int(c);
    }
}

TEST(PreviewLayout, ClosingMarkStaysOnTheLastTextLine)
{
    const auto g = LayoutPreviewScreen(kOpen + "Hi" + kClose + "\r\n");
    // Opening mark, H, i and closing mark. The line break comes after the mark, so it cannot push
    // the mark down to y = 50.
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[3].code, kGlyphCloseQuote);
    EXPECT_EQ(g[3].y, 20);
}

TEST(PreviewLayout, LinesBelowTheStopAreLeftOut)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "A\r\n";
    // Lines are 30 apart from y = 20, so the 20th is at 20 + 19 * 30 = 590 and the next, at 620,
    // lies past the stop of 600.
    const auto g = LayoutPreviewScreen(text, 600);
    EXPECT_EQ(g.size(), 20u); // y = 20, 50, ..., 590
    EXPECT_EQ(g.back().y, 590);
}

TEST(PreviewColourCode, RecognisesOnlyTheTenCodesCaseSensitively)
{
    EXPECT_FALSE(PreviewColourCodeAt("[code:Red]"));
    EXPECT_FALSE(PreviewColourCodeAt("[Code:Re"));
    EXPECT_FALSE(PreviewColourCodeAt(""));
    const auto c = PreviewColourCodeAt("[Code:Rainbow]x");
    ASSERT_TRUE(c);
    // The length covers the code with its brackets, 6 + 7 + 1 characters, but not the x behind it.
    EXPECT_EQ(c->length, 14u);
}

// ---------------------------------------------------------------- drawing

TEST(PreviewDrawing, GlyphsAreBlendedHalfAndHalfWithTheTextColour)
{
    EditorTestApplication();
    // The full colour is the average of white and the text colour, rounded down, for each channel.
    // Red keeps 255 in red and gets (255 + 0) / 2 = 127 in the others; grey gets (255 + 128) / 2 =
    // 191.
    struct {
        std::string text;
        QRgb full;
    } cases[] = {
        { "M", qRgb(255, 255, 255) },
        { "[Code:Red]M", qRgb(255, 127, 127) },
        { "[Code:Cyan]M", qRgb(127, 255, 255) },
        { "[Code:Grey]M", qRgb(191, 191, 191) },
    };
    for (const auto& c : cases) {
        QImage img(60, 60, QImage::Format_RGB32);
        img.fill(Qt::black);
        DrawPreviewScreen(img, c.text);
        int full = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                const QRgb px = img.pixel(x, y);
                if (px == c.full)
                    ++full;
                // The pen starts at 15, 20, so pixels left of or above that point must stay black.
                if (x < 15 || y < 20) {
                    EXPECT_EQ(px, qRgb(0, 0, 0)) << "outside the glyph cell at " << x << "," << y;
                }
            }
        // Asks for some pixels in the full colour, not an exact number, so the test does not
        // depend on the shape of the M.
        EXPECT_GT(full, 10) << c.text;
    }
}

TEST(PreviewDrawing, NothingIsDrawnOutsideTheImage)
{
    EditorTestApplication();
    QImage img(30, 25, QImage::Format_RGB32);
    img.fill(Qt::black);
    // The first glyph starts at 15, 20 in an image of 30 by 25, so it is cut off on the spot, and
    // the second line at y = 50 lies wholly below the image.
    DrawPreviewScreen(img, std::string(5000, 'W') + "\r\n" + std::string(5000, 'W'));
    EXPECT_EQ(img.size(), QSize(30, 25));
    // A null image has no pixels at all; the call only has to return.
    QImage empty;
    DrawPreviewScreen(empty, "A");
}

// ---------------------------------------------------------------- the window

TEST_F(PreviewFixture, ComponentsCarryTheirNamesAndLooks)
{
    // The lookup by object name must find the very widget that the public member points to.
    EXPECT_EQ(preview_->findChild<TFFPanel*>("FFPanel"), preview_->FFPanel);
    EXPECT_EQ(preview_->findChild<QLabel*>("Label1"), preview_->Label1);
    EXPECT_TRUE(preview_->FFPanel->property("Border").toBool());
    EXPECT_EQ(preview_->Label1->text(), QString("  Next"));
    EXPECT_EQ(preview_->Label1->font().pixelSize(), 13);
    EXPECT_EQ(preview_->Label1->pos(), QPoint(0, 0));
    EXPECT_EQ(preview_->FFPanel->size(), preview_->size());
}

TEST_F(PreviewFixture, NextStepsThroughTheScreensAndWrapsAround)
{
    preview_->SplitPreviewScreens("Cloud", "Hello" + kSep + "Bye" + kSep + "!", true);
    ASSERT_EQ(preview_->PreviewScreens.Count(), 3);
    // Copies of a QImage share their pixels only until one is changed, so this one keeps the first
    // screen while the panel is redrawn.
    const QImage first = preview_->FFPanel->Canvas();
    EXPECT_TRUE(GlyphsShown());
    // The first step is a real mouse click, which proves that the label is connected. The others
    // call the handler directly.
    QTest::mouseClick(preview_->Label1, Qt::LeftButton);
    EXPECT_EQ(preview_->PreviewScreen, 1);
    EXPECT_NE(preview_->FFPanel->Canvas(), first);
    preview_->Label1Click();
    EXPECT_EQ(preview_->PreviewScreen, 2);
    preview_->Label1Click();
    // After screen 2 of 0 to 2 comes 0 again, and it must give the same picture as at the start.
    EXPECT_EQ(preview_->PreviewScreen, 0);
    EXPECT_EQ(preview_->FFPanel->Canvas(), first);
}

TEST_F(PreviewFixture, EmptyTextLeavesTheLastPictureAndNextDoesNothing)
{
    preview_->SplitPreviewScreens("", "Hello", false);
    const QImage shown = preview_->FFPanel->Canvas();
    // Empty text empties the list of screens but does not wipe the panel.
    preview_->SplitPreviewScreens("", "", false);
    EXPECT_EQ(preview_->PreviewScreens.Count(), 0);
    EXPECT_EQ(preview_->FFPanel->Canvas(), shown);
    // With no screens there is nothing to step to, so the index must stay 0.
    preview_->Label1Click();
    EXPECT_EQ(preview_->PreviewScreen, 0);
}

TEST_F(PreviewFixture, FollowsTheTextAsTheUserTypes)
{
    std::string typed;
    QImage last = preview_->FFPanel->Canvas();
    for (char c : std::string("Hi there")) {
        typed += c;
        preview_->SplitPreviewScreens("", typed, false);
        // A space need not change the picture, so only visible characters are checked.
        if (c != ' ') {
            EXPECT_NE(preview_->FFPanel->Canvas(), last) << typed;
        }
        last = preview_->FFPanel->Canvas();
    }
    // What the paint event shows is the canvas.
    const QImage shot = preview_->FFPanel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Comparing two QImages also compares their formats, which is why the grabbed picture is
    // converted first.
    EXPECT_EQ(shot, preview_->FFPanel->Canvas());
}

TEST_F(PreviewFixture, DisabledOrHiddenPreviewDrawsNothing)
{
    // Two separate reasons for not drawing are tried in turn: first switched off while visible,
    // then switched on while the host is hidden.
    preview_->PreviewEnabled = false;
    preview_->SplitPreviewScreens("", "Hello", false);
    EXPECT_FALSE(GlyphsShown());
    preview_->PreviewEnabled = true;
    host_->hide();
    preview_->SplitPreviewScreens("", "Hello", false);
    EXPECT_FALSE(GlyphsShown());
    // Shown again, it draws the current screen.
    host_->show();
    // The text handed over while hidden was kept, so the show event alone is enough to draw it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(GlyphsShown());
}

TEST_F(PreviewFixture, ResizeRebuildsThePanelAndRedraws)
{
    preview_->SplitPreviewScreens("", "Hello", false);
    host_->resize(300, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview_->FFPanel->Bitmap().size(), QSize(300, 150));
    EXPECT_TRUE(GlyphsShown());
    // A plain resize leaves the caption without the star, which marks a size taken from the index.
    EXPECT_EQ(host_->windowTitle(), QString("Previewer"));
}

// ---------------------------------------------------------------- sizing from the index

TEST(PreviewIndexKey, ArchiveEntryOrFileName)
{
    EXPECT_EQ(PreviewIndexKey("/games/ff7/FLEVEL.LGP?MD1STIN"), "md1stin");
    // The last question mark divides archive and entry. Cutting at the first would give a key from
    // inside the folder name.
    EXPECT_EQ(PreviewIndexKey("/odd?dir/FLEVEL.LGP?Ancnt1"), "ancnt1");
    EXPECT_EQ(PreviewIndexKey("/home/me/levels/MD1STIN.NEW"), "md1stin");
    // The dot in the folder name must not count as the start of an extension.
    EXPECT_EQ(PreviewIndexKey("/home/me/levels.d/md1_2"), "md1_2");
    EXPECT_EQ(PreviewIndexKey("nibl"), "nibl");
}

struct SizeCase {
    const char* name;
    std::string identity;
    int item;
    // Empty when the index gives no usable size for the item.
    std::optional<QSize> box;
};
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

TStringList TestIndex()
{
    TStringList index;
    // Items count from 0: 4 is the empty part between two commas, 6 has spaces around its numbers,
    // and 8 is the empty part after the last comma. The size cases rely on these positions, and
    // the sizing test uses items 0, 1 and 3.
    index.Add("md1stin=300x200,900x700,abc,10xq,,-5x10, 40 x 50 ,1x2x3,");
    index.Add("nibl=120x40,");
    return index;
}

const SizeCase kSizeCases[] = {
    { "FirstItem", "/g/FLEVEL.LGP?MD1STIN", 0, QSize(300, 200) },
    { "SecondItem", "/g/flevel.lgp?md1stin", 1, QSize(900, 700) },
    { "PartWithoutX", "/g/FLEVEL.LGP?md1stin", 2, std::nullopt },
    { "MalformedNumber", "/g/FLEVEL.LGP?md1stin", 3, std::nullopt },
    { "EmptyPart", "/g/FLEVEL.LGP?md1stin", 4, std::nullopt },
    { "NegativeNumber", "/g/FLEVEL.LGP?md1stin", 5, std::nullopt },
    { "SpacesAroundNumbers", "/g/FLEVEL.LGP?md1stin", 6, QSize(40, 50) },
    { "SecondXBelongsToHeight", "/g/FLEVEL.LGP?md1stin", 7, std::nullopt },
    { "TrailingCommaPart", "/g/FLEVEL.LGP?md1stin", 8, std::nullopt },
    { "PastTheLastPart", "/g/FLEVEL.LGP?md1stin", 9, std::nullopt },
    { "NegativeItem", "/g/FLEVEL.LGP?md1stin", -1, std::nullopt },
    { "PlainFile", "/home/me/NIBL.dat", 0, QSize(120, 40) },
    { "LevelMissing", "/g/FLEVEL.LGP?zzz", 0, std::nullopt },
};

// Needs neither the fixture nor the application, because the lookup works on plain text.
class SizeTable : public testing::TestWithParam<SizeCase> { };

TEST_P(SizeTable, ReadsTheBoxOfTheItem)
{
    const SizeCase& c = GetParam();
    EXPECT_EQ(PreviewIndexBoxSize(TestIndex(), c.identity, c.item), c.box);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeTable, testing::ValuesIn(kSizeCases),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(PreviewWindowSize, AddsTheFrameAndCapsAt800By600)
{
    // The frame adds 20 to the width and 35 to the height. A box of 780 by 565 therefore reaches
    // 800 by 600 exactly, and a larger one is cut to that.
    EXPECT_EQ(PreviewWindowSizeForBox(QSize(300, 200)), QSize(320, 235));
    EXPECT_EQ(PreviewWindowSizeForBox(QSize(900, 700)), QSize(800, 600));
    EXPECT_EQ(PreviewWindowSizeForBox(QSize(780, 565)), QSize(800, 600));
}

TEST_F(PreviewFixture, SizingSetsTheWindowAndTheStarUntilTheUserResizes)
{
    preview_->SetPreviewIndex(TestIndex());
    preview_->SplitPreviewScreens("", "Hello", false);
    EXPECT_TRUE(preview_->SizeFromIndex("/g/FLEVEL.LGP?md1stin", 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(host_->size(), QSize(320, 235));
    EXPECT_EQ(host_->windowTitle(), QString("Previewer *"));
    EXPECT_EQ(preview_->FFPanel->Bitmap().size(), QSize(320, 235));
    EXPECT_TRUE(GlyphsShown());

    // Item 1 is 900 by 700 in the index, so the window ends at the cap and still gets the star.
    EXPECT_TRUE(preview_->SizeFromIndex("/g/FLEVEL.LGP?md1stin", 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(host_->size(), QSize(800, 600));
    EXPECT_EQ(host_->windowTitle(), QString("Previewer *"));

    // A level missing from the index, or a damaged part, leaves size and
    // caption as they were, and the preview still draws.
    preview_->SplitPreviewScreens("", "Other", false);
    // Taken after the new text was drawn, so it shows whether the two failed lookups below touch
    // the picture.
    const QImage before = preview_->FFPanel->Canvas();
    EXPECT_FALSE(preview_->SizeFromIndex("/g/FLEVEL.LGP?zzz", 0));
    EXPECT_FALSE(preview_->SizeFromIndex("/g/FLEVEL.LGP?md1stin", 3));
    EXPECT_EQ(host_->size(), QSize(800, 600));
    EXPECT_EQ(host_->windowTitle(), QString("Previewer *"));
    EXPECT_TRUE(GlyphsShown());
    EXPECT_EQ(preview_->FFPanel->Canvas(), before);

    // The user resizes: the star goes.
    host_->resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(host_->windowTitle(), QString("Previewer"));
}

TEST_F(PreviewFixture, IndexIsCopied)
{
    TStringList lines = TestIndex();
    preview_->SetPreviewIndex(lines);
    // The preview must still have both lines after the caller empties its own list, so a caller
    // may reuse or drop it.
    lines.Clear();
    EXPECT_EQ(preview_->PreviewIndex.Count(), 2);
}

} // namespace
