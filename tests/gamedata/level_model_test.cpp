// Loading a field level into text items, the display text of an item, and
// SetItem with and without fixed lengths.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

using G = FieldBuilder;

FieldBuilder KindsField()
{
    return OneOfEachKindField();
}

// The stream lives only until this function returns, while the tests go on reading items and the
// decompressed copy from the level. The level therefore has to take all it needs during
// CreateFromStream.
std::unique_ptr<TFF7Level> Load(const FieldLayout& f)
{
    TMemoryStream s(f.Lzs());
    return TFF7Level::CreateFromStream(s);
}

// The text functions and TextFactor are globals, and some tests below swap or clear an entry of
// EditingFunctions without putting it back. There is no TearDown, so each test depends on SetUp
// installing the functions again before it loads a level.
class LevelModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseInProcessTextFunctions();
        TextFactor = 13;
    }
};

TEST_F(LevelModel, LoadsOneItemOfEachKind)
{
    const FieldLayout f = KindsField().Build();
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 4);
    EXPECT_TRUE(level->HasTextBlock());
    EXPECT_EQ(level->TextStart, f.textStart);
    EXPECT_EQ(level->TextLength, f.textLength);
    EXPECT_EQ(level->TableStart, f.tableStart);
    EXPECT_EQ(level->NamesEnd, f.namesEnd);
    EXPECT_TRUE(level->ExtraOffset);
    EXPECT_FALSE(level->FixLengths);

    struct Expected {
        TTextItemKind kind;
        std::string name;
        std::string text;
    };
    const Expected expected[] = {
        { ikMiscText, "", "Hello there stranger." },
        { ikMiscSpeech, "", "Line A\r\nLine B" },
        { ikSpeech, "Barret", "Move it now!" },
        { ikSpeech, "Tifa", "See you later." },
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TFF7TextItem item = level->GetItem(i);
        EXPECT_EQ(item.Kind, expected[i].kind);
        EXPECT_EQ(item.Name, expected[i].name);
        EXPECT_EQ(item.Text, expected[i].text);
        EXPECT_FALSE(item.Changed);
        EXPECT_EQ(item.OrigOffset, f.stringOffsets[i]);
        // An item's stored length runs up to the start of the next string, so it counts marks and
        // the end byte as well as the text. The last item has no successor and runs to the end of
        // the text block instead.
        const int32_t end = i == 3 ? f.textLength : f.stringOffsets[i + 1];
        EXPECT_EQ(item.OrigLength, end - f.stringOffsets[i]);
    }
    EXPECT_EQ(level->OrigMusic, 7);
    EXPECT_EQ(level->Music, 7);
}

TEST_F(LevelModel, StringShapes)
{
    struct Case {
        const char* name;
        std::string bytes; // the second of four strings
        TTextItemKind kind;
        std::string speaker;
        std::string text;
    };
    // The bytes that matter are 0xE7 (line break), 0xE8 (screen break), 0xB2 and 0xB3 (opening and
    // closing speech mark) and 0xFF (end). Some literals are split after an escape because C++
    // takes the hex digits that follow into it: "\xE7b" would be one escape, not a break and the
    // letter b. The 300 bytes of 0x21 display as 'A', and 255 of them stay in the name.
    const Case cases[] = {
        { "TextAfterEndOfDialogueDropped", G::Game("Kept\xFFGone"), ikMiscText, "", "Kept" },
        // A misc-speech string whose second line also opens with "[Begin]"
        // keeps its first line.
        { "MiscSpeechSecondLineBegin", G::Game("\xB2One\xE7\xB2Two\xB3"), ikMiscSpeech, "", "One\r\nTwo" },
        { "SpeakerNameCutTo255", std::string(300, '\x21') + "\xE7\xB2" + G::Game("Hi") + "\xB3", ikSpeech,
            std::string(255, 'A'), "Hi" },
        { "ThreeLines",
            G::Game("a\xE7"
                    "b\xE7"
                    "c"),
            ikMiscText, "", "a\r\nb\r\nc" },
        { "ScreenBreak",
            G::Game("\xB2"
                    "a\xB3\xE8\xB2"
                    "b\xB3"),
            ikMiscSpeech, "", "a\r\n[NewScreen]\r\nb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldBuilder b;
        // The bytes under test go second of four, which makes them item 1 and keeps them away from
        // the last place, where the closing speech mark is treated differently.
        b.Strings(
            { G::Game("First string here."), c.bytes, G::Game("Third string here."), G::Game("Fourth and last.") });
        auto level = Load(b.Build());
        ASSERT_EQ(level->ItemCount(), 4);
        const TFF7TextItem item = level->GetItem(1);
        EXPECT_EQ(item.Kind, c.kind);
        EXPECT_EQ(item.Name, c.speaker);
        EXPECT_EQ(item.Text, c.text);
    }
}

TEST_F(LevelModel, NonLzsInputGivesEmptyLevel)
{
    const FieldLayout f = KindsField().Build();
    TFF7Level level;
    {
        TMemoryStream good(f.Lzs());
        level.LoadFromStream(good);
    }
    ASSERT_EQ(level.ItemCount(), 4);
    const int32_t textStart = level.TextStart;

    // The plain file is not LZS data: no items, no decompressed data, the
    // layout fields as they were.
    TMemoryStream plain(f.bytes);
    level.LoadFromStream(plain);
    EXPECT_EQ(level.ItemCount(), 0);
    EXPECT_EQ(level.Decompressed, nullptr);
    ASSERT_NE(level.RawData, nullptr);
    EXPECT_EQ(level.RawData->Size(), static_cast<int64_t>(f.bytes.size()));
    // TextStart still holds the value of the first load although there is no text block now. Code
    // that needs to know whether a level has text must ask HasTextBlock, not look at the layout
    // fields.
    EXPECT_EQ(level.TextStart, textStart);
    EXPECT_FALSE(level.HasTextBlock());

    TMemoryStream out;
    EXPECT_THROW(level.SaveToStream(out), EFF7Error);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_THROW(level.GetDecompressed(), EFF7Error);
}

TEST_F(LevelModel, GetDecompressedIsACopy)
{
    const FieldLayout f = KindsField().Build();
    auto level = Load(f);
    auto copy = level->GetDecompressed();
    EXPECT_EQ(copy->Bytes(), f.bytes);
    copy->Memory()[0] = 0x7F;
    EXPECT_EQ(level->Decompressed->Bytes(), f.bytes);
}

TEST_F(LevelModel, IndexErrors)
{
    auto level = Load(KindsField().Build());
    EXPECT_THROW(level->GetItem(4), EListError);
    EXPECT_THROW(level->GetItem(-1), EListError);
    EXPECT_THROW(level->SetItem(4, TFF7TextItem()), EListError);
}

TEST_F(LevelModel, MissingTextFunctionIsRefused)
{
    const FieldLayout f = KindsField().Build();
    // The load has to notice the empty entry and raise EMissingFunction instead of calling through
    // a null pointer.
    EditingFunctions.DU7Ze_ExtractText = nullptr;
    TMemoryStream s(f.Lzs());
    TFF7Level level;
    EXPECT_THROW(level.LoadFromStream(s), EMissingFunction);
    EXPECT_EQ(level.ItemCount(), 0);
}

// ---------------------------------------------------------------- ItemToText

TEST_F(LevelModel, ItemToTextTable)
{
    struct Case {
        const char* name;
        TFF7TextItem item;
        bool isLast;
        std::string text;
    };
    auto item = [](TTextItemKind kind, std::string name, std::string text, bool changed) {
        TFF7TextItem i;
        i.Kind = kind;
        i.Name = std::move(name);
        i.Text = std::move(text);
        i.Changed = changed;
        return i;
    };
    const std::string eod = "\r\n[End of dialogue]\r\n";
    // The marks follow the kind, the place and the Changed flag. "A\r\n" loses its line break only
    // when the item is changed. A screen break closes the speech before it and opens one after it
    // even in misc text, which has no marks at its ends: "A", break, "B" becomes "A[End]",
    // "[NewScreen]", "[Begin]B". A last speech item gets no closing "[End]".
    const Case cases[] = {
        { "MiscText", item(ikMiscText, "", "A", false), false, "A" + eod },
        { "MiscSpeech", item(ikMiscSpeech, "", "A\r\nB", false), false, "[Begin]A\r\nB[End]" + eod },
        { "Speech", item(ikSpeech, "S", "T", false), false, "S\r\n[Begin]T[End]" + eod },
        { "LastSpeechHasNoEnd", item(ikSpeech, "S", "T", false), true, "S\r\n[Begin]T" + eod },
        { "ChangedDropsTrailingBreak", item(ikMiscText, "", "A\r\n", true), false, "A" + eod },
        { "UnchangedKeepsTrailingBreak", item(ikMiscText, "", "A\r\n", false), false, "A\r\n" + eod },
        { "ScreenBreakInMiscText", item(ikMiscText, "", "A\r\n[NewScreen]\r\nB", false), false,
            "A[End]\r\n[NewScreen]\r\n[Begin]B" + eod },
        { "ScreenBreakInSpeech", item(ikMiscSpeech, "", "A\r\n[NewScreen]\r\nB", false), false,
            "[Begin]A[End]\r\n[NewScreen]\r\n[Begin]B[End]" + eod },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TFF7Level::ItemToText(c.item, c.isLast), c.text);
    }
}

// A misc-speech string saved as a non-last item encodes back to its bytes.
TEST_F(LevelModel, MiscSpeechEncodesBack)
{
    auto level = Load(KindsField().Build());
    TFF7TextItem item = level->GetItem(1);
    std::unique_ptr<TMemoryStream> bytes(EncodeText(TFF7Level::ItemToText(item, false)));
    // "[Begin]" gives 0xB2, the inner line break 0xE7 and "[End]" 0xB3. The end of dialogue is a
    // single 0xFF together with the line breaks on both sides of it, so no further 0xE7 appears.
    EXPECT_EQ(bytes->ToString(), G::Game("\xB2Line A\xE7Line B\xB3\xFF"));
}

// ---------------------------------------------------------------- SetItem

TEST_F(LevelModel, SetItemMarksChangedAndKeepsPlace)
{
    auto level = Load(KindsField().Build());
    const TFF7TextItem before = level->GetItem(2);
    TFF7TextItem item = before;
    item.Text = "Changed";
    // Offset and length describe where the item lies in the loaded block, so SetItem keeps its own
    // values and ignores these made-up ones. The name is cut to 255 characters, the same limit as
    // at loading.
    item.OrigOffset = 9999;
    item.OrigLength = 1;
    item.Name = std::string(400, 'n');
    level->SetItem(2, item);
    const TFF7TextItem after = level->GetItem(2);
    EXPECT_TRUE(after.Changed);
    EXPECT_EQ(after.Text, "Changed");
    EXPECT_EQ(after.OrigOffset, before.OrigOffset);
    EXPECT_EQ(after.OrigLength, before.OrigLength);
    EXPECT_EQ(after.Name.size(), 255u);
}

// Measures the whole item in bytes, with name, marks and end byte, not the characters of its text.
// isLast has to match the item's place, because a last speech item is encoded without its closing
// mark and comes out one byte shorter.
size_t EncodedSize(const TFF7TextItem& item, bool isLast)
{
    std::unique_ptr<TMemoryStream> s(EncodeText(TFF7Level::ItemToText(item, isLast)));
    return static_cast<size_t>(s->Size());
}

TEST_F(LevelModel, FixLengthsAdjustsText)
{
    auto level = Load(KindsField().Build());
    level->FixLengths = true;
    const TFF7TextItem old = level->GetItem(0); // "Hello there stranger."

    TFF7TextItem longer = old;
    longer.Text = "Well, hello there stranger.";
    level->SetItem(0, longer);
    TFF7TextItem got = level->GetItem(0);
    EXPECT_EQ(EncodedSize(got, false), EncodedSize(old, false));
    EXPECT_TRUE(std::string("Well, hello there stranger.").ends_with(got.Text)) << got.Text;

    // Starts from the loaded item again, not from the one just cut. Missing length is made up at
    // the end, so "Hi." stays in front and only spaces follow from index 3 on.
    TFF7TextItem shorter = old;
    shorter.Text = "Hi.";
    level->SetItem(0, shorter);
    got = level->GetItem(0);
    EXPECT_EQ(EncodedSize(got, false), EncodedSize(old, false));
    EXPECT_EQ(got.Text.rfind("Hi.", 0), 0u);
    EXPECT_EQ(got.Text.find_first_not_of(' ', 3), std::string::npos);
}

// A text that is already empty cannot shrink: the adjustment stops.
TEST_F(LevelModel, FixLengthsStopsWhenTextIsEmpty)
{
    auto level = Load(KindsField().Build());
    level->FixLengths = true;
    TFF7TextItem item = level->GetItem(2);
    // The old item takes 22 bytes: 6 for "Barret", a line break, an opening mark, 12 for "Move it
    // now!", a closing mark and the end byte. Sixty name characters alone exceed that, so even an
    // empty text cannot reach the old length.
    item.Name = std::string(60, 'N');
    level->SetItem(2, item);
    const TFF7TextItem got = level->GetItem(2);
    EXPECT_TRUE(got.Text.empty());
    EXPECT_TRUE(got.Changed);
}


// The one-character passes of the fixed-length adjustment as the design gives
// them, each encoding the whole item again: the reference the adjustment must
// match byte for byte.
std::string AdjustedPassByPass(const TFF7TextItem& old, TFF7TextItem item, bool isLast)
{
    // SetItem marks the item as changed, and a changed item loses a trailing line break when it is
    // turned into text. Without the flag that break would be counted and the lengths would differ.
    item.Changed = true;
    const size_t target = EncodedSize(old, isLast);
    // Enough passes to cut the whole text and then pad up to the target, with some to spare. The
    // limit ends the loop even if the size never lands exactly on the target.
    const size_t passes = item.Text.size() + target + 64;
    for (size_t pass = 0; pass < passes; ++pass) {
        const size_t a = EncodedSize(item, isLast);
        if (a > target) {
            if (item.Text.empty())
                break;
            // Characters and bytes do not match one to one: a line break is two characters but one
            // byte, and this cut may split it. The size is therefore measured afresh before the
            // next step.
            item.Text.erase(0, 1);
        } else if (a < target) {
            item.Text += ' ';
        } else {
            break;
        }
    }
    return item.Text;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F(LevelModel, FixLengthsMatchesThePassByPassOutcome)
{
    const std::vector<std::string> texts = {
        "",
        "Hi.",
        "Well, hello there stranger.",
        "Hello there stranger.",
        "...Leading dots and a much longer sentence than before",
        "[Cloud] and [Cait Sith] lead the way, then [Tifa] follows.",
        "Trailing comma,",
        "Ends with a line break\r\n",
        "One\r\n[NewScreen]\r\nTwo and more words on the second screen",
        "\r\n[NewScreen]\r\nStarts with a screen break and goes on for a while",
        "[Code:Red]Colour[Code:White] and [Choice]choices\r\n[Choice]more",
        "Red]Arg1]...,, ,  [[[",
        "Tab\tand\ttabs\tand a long tail of words to cut away here",
        Repeat("Lorem ipsum, dolor sit amet... ", 40),
        Repeat("[Barret]...", 60) + " end",
        Repeat("x", 600),
        Repeat("\r\n", 30) + "lines",
        std::string("Odd \x80\x81 bytes \xE9\xE8 here and there and everywhere"),
    };
    const FieldLayout f = KindsField().Build();
    for (int index = 0; index < 4; ++index) {
        auto level = Load(f);
        level->FixLengths = true;
        // Read once, before the first edit. From the second text on the level holds an already
        // adjusted item, yet the expected text is still worked out against the loaded one, so the
        // length must not drift from edit to edit.
        const TFF7TextItem old = level->GetItem(index);
        for (size_t t = 0; t < texts.size(); ++t) {
            SCOPED_TRACE("item " + std::to_string(index) + ", text " + std::to_string(t));
            TFF7TextItem item = old;
            item.Text = texts[t];
            const std::string expected = AdjustedPassByPass(old, item, index == 3);
            level->SetItem(index, item);
            EXPECT_EQ(level->GetItem(index).Text, expected);
        }
    }
}

// The adjustment of a long text encodes it a few times, not once per character
// (a 19 KB text took seconds), so a diff record that stores every item stays quick.
std::atomic<int> g_encodes { 0 };

// Counts the encodings that SetItem requests through the function table; EncodedSize calls
// EncodeText directly and leaves the counter alone. The table holds a plain function pointer,
// which can carry no state, so the counter is a global.
TMemoryStream* CountingEncode(const std::string& text)
{
    ++g_encodes;
    return EncodeText(text);
}

TEST_F(LevelModel, FixLengthsEncodesALongTextAFewTimes)
{
    EditingFunctions.DU7Ze_EncodeText = &CountingEncode;
    const FieldLayout f = KindsField().Build();
    auto level = Load(f);
    level->FixLengths = true;
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text has more than 19,000 characters (55 * 350 = 19,250 for the first), so one encoding
    // per cut character would go far beyond the limit of 80.
    const Case cases[] = {
        { "Plain", Repeat("We have to get to the reactor before the train leaves. ", 350) },
        { "Dots", Repeat("Wait... ", 2400) },
        { "Tags", Repeat("[Cloud], [Tifa] and [Barret]. ", 640) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFF7TextItem old = level->GetItem(1);
        TFF7TextItem item = old;
        item.Text = c.text;
        g_encodes = 0;
        level->SetItem(1, item);
        EXPECT_LE(g_encodes.load(), 80);
        EXPECT_EQ(EncodedSize(level->GetItem(1), false), EncodedSize(old, false));
        // And the way back: a short text padded to the length of a long one.
        level->FixLengths = false;
        // With FixLengths off the long text is stored whole and becomes the length to pad to. With
        // it on, the text would be cut to the short length again.
        level->SetItem(1, item);
        level->FixLengths = true;
        const TFF7TextItem longOne = level->GetItem(1);
        TFF7TextItem shortItem = longOne;
        shortItem.Text = "Hi.";
        g_encodes = 0;
        level->SetItem(1, shortItem);
        EXPECT_LE(g_encodes.load(), 80);
        EXPECT_EQ(EncodedSize(level->GetItem(1), false), EncodedSize(longOne, false));
        level->FixLengths = false;
        // Puts the old text back while FixLengths is off, or it would be padded to the long length
        // and the next case would start from there.
        level->SetItem(1, old);
        level->FixLengths = true;
    }
}

} // namespace
