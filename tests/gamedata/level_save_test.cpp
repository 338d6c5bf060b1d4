// Saving a field level: the round trip, the rebuilt block and the shifts
// behind it, the fixed-length mode, the music byte, compression, and the
// saves that must be refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

using G = FieldBuilder;

FieldBuilder FourStrings()
{
    FieldBuilder b = OneOfEachKindField();
    b.AddAkao(0x09);
    b.Section(3, std::vector<uint8_t> { 0x33, 0x33, 0x33 });
    b.Section(8, std::vector<uint8_t> { 0x88, 0x88 });
    return b;
}

std::unique_ptr<TFF7Level> Load(const FieldLayout& f)
{
    TMemoryStream s(f.Lzs());
    return TFF7Level::CreateFromStream(s);
}

std::vector<uint8_t> SavedPlain(const TFF7Level& level)
{
    TMemoryStream out;
    level.SaveToStream(out);
    EXPECT_TRUE(LZSLooksCompressed(out.Memory(), static_cast<size_t>(out.Size())));
    return LZSDecompressFast(out)->Bytes();
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    return ByteReader(b).U32(at);
}

std::string Slice(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    return ByteReader(b).Str(at, n);
}

// Extraction through the real routine, then changed by the test.
std::function<void(std::vector<int32_t>&, TTextSectionInfo&)> g_tamper;

TMemoryStream* TamperedExtract(TStream* stream, std::vector<int32_t>*& offsets, TTextSectionInfo& info)
{
    TMemoryStream* text = ExtractRawText(stream, offsets, info);
    if (g_tamper && offsets)
        g_tamper(*offsets, info);
    return text;
}

class LevelSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseInProcessTextFunctions();
        TextFactor = 13;
        LZSMethod = MatchFinder16;
    }
    void TearDown() override
    {
        g_tamper = nullptr;
        LZSMethod = MatchFinder16;
    }
};

TEST_F(LevelSave, UnchangedLevelRoundTripsByteForByte)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 4);
    EXPECT_EQ(SavedPlain(*level), f.bytes);
    level->FixLengths = true;
    EXPECT_EQ(SavedPlain(*level), f.bytes);
}

TEST_F(LevelSave, WritesAtTheStreamPosition)
{
    auto level = Load(FourStrings().Build());
    TMemoryStream out(std::string("xyz"));
    out.Seek(0, soEnd);
    level->SaveToStream(out);
    EXPECT_EQ(out.ToString().substr(0, 3), "xyz");
    TMemoryStream rest(std::vector<uint8_t>(out.Bytes().begin() + 3, out.Bytes().end()));
    EXPECT_TRUE(LZSLooksCompressed(rest.Memory(), static_cast<size_t>(rest.Size())));
}

// Items the user did not change keep their bytes, even bytes with no display
// character and the last item's closing "[End]".
TEST_F(LevelSave, UnchangedItemsKeepTheirBytes)
{
    FieldBuilder b = FourStrings();
    const std::string odd = G::Game("Odd \x5F\xE3 byte here");
    const std::string last = G::Game("Tifa\xE7\xB2See you later.\xB3");
    b.Strings({ odd, G::Game("\xB2Line A\xE7Line B\xB3"), G::Game("Barret\xE7\xB2Move it now!\xB3"), last });
    const FieldLayout f = b.Build();
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 4);
    TFF7TextItem item = level->GetItem(1);
    item.Text = "Line A\r\nLine C";
    level->SetItem(1, item);

    const std::vector<uint8_t> out = SavedPlain(*level);
    std::string expected
        = odd + "\xFF" + G::Game("\xB2Line A\xE7Line C\xB3\xFF") + G::Game("Barret\xE7\xB2Move it now!\xB3\xFF") + last;
    EXPECT_EQ(Slice(out, f.textStart, expected.size()), expected);
    EXPECT_EQ(out.size(), f.bytes.size());
}

TEST_F(LevelSave, ChangedLastItemLosesClosingEnd)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    TFF7TextItem item = level->GetItem(3);
    item.Text = "Bye.";
    level->SetItem(3, item);
    const std::vector<uint8_t> out = SavedPlain(*level);
    const int32_t at = f.textStart + f.stringOffsets[3];
    const std::string expected = G::Game("Tifa\xE7\xB2"
                                         "Bye.\xFF");
    EXPECT_EQ(Slice(out, at, expected.size()), expected);
}

TEST_F(LevelSave, ScreenBreakGetsSpeechMarks)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    TFF7TextItem item = level->GetItem(0);
    item.Text = "One\r\n[NewScreen]\r\nTwo";
    level->SetItem(0, item);
    const std::vector<uint8_t> out = SavedPlain(*level);
    const std::string expected = G::Game("One\xB3\xE8\xB2Two\xFF");
    EXPECT_EQ(Slice(out, f.textStart, expected.size()), expected);
}

// Growing one text by 10 bytes shifts the first section's length, every later
// section and the music-block offsets behind the names.
TEST_F(LevelSave, GrowingATextShiftsWhatFollows)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    TFF7TextItem item = level->GetItem(0);
    item.Text += "0123456789";
    level->SetItem(0, item);
    const std::vector<uint8_t> out = SavedPlain(*level);

    ASSERT_EQ(out.size(), f.bytes.size() + 10);
    const uint32_t s0 = f.sectionOffsets[0];
    EXPECT_EQ(U32At(out, s0), U32At(f.bytes, s0) + 10);
    for (size_t i = 1; i < f.sectionOffsets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U32At(out, 6 + 4 * i), f.sectionOffsets[i] + 10);
        // The section's bytes are where the table now says.
        EXPECT_EQ(U32At(out, f.sectionOffsets[i] + 10), U32At(f.bytes, f.sectionOffsets[i]));
    }
    EXPECT_EQ(U32At(out, f.namesEnd), U32At(f.bytes, f.namesEnd) + 10);
    EXPECT_EQ(U32At(out, f.namesEnd + 4), U32At(f.bytes, f.namesEnd + 4) + 10);
    EXPECT_EQ(Slice(out, s0 + U32At(out, f.namesEnd), 4), "AKAO");
    EXPECT_EQ(Slice(out, s0 + U32At(out, f.namesEnd + 4), 4), "AKAO");

    // The table: the count, then 2(n+1) plus each string's place.
    ByteReader r(out);
    EXPECT_EQ(r.U16(f.tableStart), 4);
    EXPECT_EQ(r.U16(f.tableStart + 2), 10);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(r.U16(f.tableStart + 2 + 2 * i), 10 + f.stringOffsets[i] + 10);

    FieldLayout saved;
    saved.bytes = out;
    auto reloaded = Load(saved);
    ASSERT_EQ(reloaded->ItemCount(), 4);
    EXPECT_EQ(reloaded->GetItem(0).Text, "Hello there stranger.0123456789");
    EXPECT_EQ(reloaded->GetItem(3).Text, "See you later.");
}

// A value after the first music offset that is no offset (65536 or more) is left alone.
TEST_F(LevelSave, LargeSecondValueIsNotShifted)
{
    FieldBuilder b = FourStrings();
    const FieldLayout probe = b.Build();
    b.MusicOffsets({ uint32_t(probe.akaoPositions[0] - probe.sectionOffsets[0]), 0x00012345 });
    const FieldLayout f = b.Build();
    auto level = Load(f);
    TFF7TextItem item = level->GetItem(0);
    item.Text += "0123456789";
    level->SetItem(0, item);
    const std::vector<uint8_t> out = SavedPlain(*level);
    EXPECT_EQ(U32At(out, f.namesEnd), U32At(f.bytes, f.namesEnd) + 10);
    EXPECT_EQ(U32At(out, f.namesEnd + 4), 0x00012345u);
}

TEST_F(LevelSave, ShrinkingATextShiftsBack)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    TFF7TextItem item = level->GetItem(2);
    item.Text = "Go.";
    level->SetItem(2, item);
    const std::vector<uint8_t> out = SavedPlain(*level);
    const int delta = 3 - 12;
    ASSERT_EQ(out.size(), f.bytes.size() + delta);
    EXPECT_EQ(U32At(out, 6 + 4 * 8), f.sectionOffsets[8] + delta);
    EXPECT_EQ(Slice(out, f.sectionOffsets[0] + U32At(out, f.namesEnd), 4), "AKAO");
}

// ---------------------------------------------------------------- music

TEST_F(LevelSave, MusicByte)
{
    struct Case {
        const char* name;
        uint8_t music;
        bool fixed;
        uint8_t written; // the byte after the first tag in the output
    };
    const Case cases[] = {
        { "Changed", 2, false, 3 },
        { "ChangedFixedLength", 2, true, 3 },
        { "NoneMeansLeave", 255, false, 0x08 },
        { "SameAsLoaded", 7, false, 0x08 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldLayout f = FourStrings().Build();
        auto level = Load(f);
        ASSERT_EQ(level->OrigMusic, 7);
        level->FixLengths = c.fixed;
        level->Music = c.music;
        // With a changed item too, so the save takes the rebuilding path.
        TFF7TextItem item = level->GetItem(0);
        item.Text = "Hello there strangers";
        level->SetItem(0, item);
        const std::vector<uint8_t> out = SavedPlain(*level);
        EXPECT_EQ(out[f.akaoPositions[0] + 4], c.written);
        EXPECT_EQ(out[f.akaoPositions[1] + 4], 0x09);
    }
}

TEST_F(LevelSave, MusicTagTooFarIsNotWritten)
{
    // The music offset points at the last end byte, so the block is found
    // without the tag; the tag lies some 150 bytes behind the text.
    FieldBuilder b = FourStrings();
    b.Gap(std::string(4, '\0') + std::string(150, '\x10'));
    const FieldLayout probe = b.Build();
    const uint32_t s0 = probe.sectionOffsets[0];
    b.MusicOffsets({ uint32_t(probe.textStart + probe.textLength - s0), uint32_t(probe.akaoPositions[1] - s0) });
    const FieldLayout f = b.Build();
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 4);
    level->Music = 2;
    const std::vector<uint8_t> out = SavedPlain(*level);
    EXPECT_EQ(out, f.bytes);
}

// ---------------------------------------------------------------- fixed lengths

TEST_F(LevelSave, FixedLengthModeWritesInPlace)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    level->FixLengths = true;
    TFF7TextItem item = level->GetItem(0);
    item.Text = "Well, hello there stranger.";
    level->SetItem(0, item);
    const std::vector<uint8_t> out = SavedPlain(*level);
    ASSERT_EQ(out.size(), f.bytes.size());
    const size_t slotStart = f.textStart;
    const size_t slotEnd = f.textStart + f.stringOffsets[1];
    for (size_t i = 0; i < out.size(); ++i) {
        if (i < slotStart || i >= slotEnd) {
            ASSERT_EQ(out[i], f.bytes[i]) << i;
        }
    }
    EXPECT_EQ(Slice(out, slotStart, slotEnd - slotStart), G::Game("hello there stranger.\xFF"));
}

// The byte-level cut or pad at save is the backstop when the text was not
// adjusted; a non-last string keeps its end byte.
TEST_F(LevelSave, FixedLengthCutAndPad)
{
    const FieldLayout f = FourStrings().Build();
    const size_t slot1 = f.stringOffsets[2] - f.stringOffsets[1];
    const size_t at1 = f.textStart + f.stringOffsets[1];
    {
        auto level = Load(f);
        TFF7TextItem item = level->GetItem(1);
        item.Text = "A much longer line than before\r\nand another";
        level->SetItem(1, item);
        level->FixLengths = true;
        const std::vector<uint8_t> out = SavedPlain(*level);
        ASSERT_EQ(out.size(), f.bytes.size());
        const std::string written = Slice(out, at1, slot1);
        EXPECT_EQ(written,
            G::Game("\xB2"
                    "A much longer ")
                    .substr(0, slot1 - 1)
                + "\xFF");
        EXPECT_EQ(Slice(out, at1 + slot1, 8), Slice(f.bytes, at1 + slot1, 8));
    }
    {
        auto level = Load(f);
        TFF7TextItem item = level->GetItem(1);
        item.Text = "A";
        level->SetItem(1, item);
        level->FixLengths = true;
        const std::vector<uint8_t> out = SavedPlain(*level);
        const std::string head = G::Game("\xB2"
                                         "A\xB3");
        std::string expected = head + std::string(slot1 - head.size() - 1, '\0') + "\xFF";
        EXPECT_EQ(Slice(out, at1, slot1), expected);
    }
}

// ---------------------------------------------------------------- compression

TEST_F(LevelSave, CompressesWithTheCurrentMethod)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    LZSMethod = MatchFinderNone;
    TMemoryStream literal;
    level->SaveToStream(literal);
    const size_t n = f.bytes.size();
    EXPECT_EQ(static_cast<size_t>(literal.Size()), 4 + n + (n + 7) / 8);
    LZSMethod = MatchFinder16;
    TMemoryStream packed;
    level->SaveToStream(packed);
    EXPECT_LT(packed.Size(), literal.Size());
    EXPECT_EQ(LZSDecompressFast(packed)->Bytes(), f.bytes);
}

// ---------------------------------------------------------------- refusals

void ExpectRefused(const TFF7Level& level)
{
    TMemoryStream out(std::string("keep"));
    out.Seek(0, soEnd);
    EXPECT_THROW(level.SaveToStream(out), EFF7Error);
    EXPECT_EQ(out.ToString(), "keep");
}

TEST_F(LevelSave, BlockOf65536BytesIsRefused)
{
    const FieldLayout f = FourStrings().Build();
    auto level = Load(f);
    TFF7TextItem item = level->GetItem(0);
    item.Text = std::string(70000, 'x');
    level->SetItem(0, item);
    ExpectRefused(*level);
    EXPECT_EQ(level->GetItem(0).Text.size(), 70000u);
    EXPECT_EQ(level->Decompressed->Bytes(), f.bytes);

    // Just below the limit is fine.
    item.Text = std::string(65536 - 10 - (f.textLength - f.stringOffsets[1]) - 2, 'x');
    level->SetItem(0, item);
    EXPECT_NO_THROW(SavedPlain(*level));
    item.Text += "x";
    level->SetItem(0, item);
    ExpectRefused(*level);
}

TEST_F(LevelSave, HostileSectionTablesAreRefused)
{
    const FieldLayout f = FourStrings().Build();
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        // More sections than the space before the block can list.
        { "CountReachesIntoBlock", 2, uint32_t((f.tableStart - 6) / 4 + 1) },
        { "LaterSectionBeforeBlock", 6 + 4 * 3, 10 },
        { "LaterSectionInsideBlock", 6 + 4 * 5, uint32_t(f.textStart + 4) },
        { "LaterSectionOverflows", 6 + 4 * 8, 0xFFFFFFF8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldLayout g = f;
        PutU32(g.bytes.data() + c.at, c.value);
        auto level = Load(g);
        ASSERT_EQ(level->ItemCount(), 4);
        // Unchanged, it saves as it was loaded.
        EXPECT_EQ(SavedPlain(*level), g.bytes);
        TFF7TextItem item = level->GetItem(0);
        item.Text += "0123456789";
        level->SetItem(0, item);
        ExpectRefused(*level);
    }
}

TEST_F(LevelSave, MusicOffsetsInsideBlockAreRefused)
{
    FieldBuilder b = FourStrings();
    b.Script("");
    b.MusicOffsets({ 0 });
    const FieldLayout probe = b.Build();
    b.MusicOffsets({ uint32_t(probe.akaoPositions[0] - probe.sectionOffsets[0]) });
    FieldLayout f = b.Build();
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 4);
    ASSERT_TRUE(level->ExtraOffset);
    // The value after the only music offset is the string count itself: not
    // an offset, so it is not shifted.
    TFF7TextItem item = level->GetItem(0);
    item.Text += "0123456789";
    level->SetItem(0, item);
    const std::vector<uint8_t> out = SavedPlain(*level);
    EXPECT_EQ(Slice(out, f.sectionOffsets[0] + U32At(out, f.namesEnd), 4), "AKAO");
    EXPECT_EQ(ByteReader(out).U16(f.tableStart), 4);

    // Names end reported inside the block: refused.
    g_tamper = [](std::vector<int32_t>&, TTextSectionInfo& info) { info.NamesEnd = info.TableStart - 2; };
    EditingFunctions.DU7Ze_ExtractText = &TamperedExtract;
    auto tampered = Load(f);
    tampered->SetItem(0, item);
    ExpectRefused(*tampered);
}

// Items that do not cover the block cannot be rebuilt, but can be saved in place.
TEST_F(LevelSave, ItemsNotCoveringTheBlock)
{
    const FieldLayout f = FourStrings().Build();
    g_tamper = [](std::vector<int32_t>& offsets, TTextSectionInfo&) {
        // A first string offset beyond the text is dropped: the first string
        // then belongs to no item.
        offsets[1] = 30000;
    };
    EditingFunctions.DU7Ze_ExtractText = &TamperedExtract;
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 3);
    EXPECT_EQ(level->GetItem(0).OrigOffset, f.stringOffsets[1]);
    EXPECT_EQ(SavedPlain(*level), f.bytes);

    TFF7TextItem item = level->GetItem(1);
    item.Text = "Ok.";
    level->SetItem(1, item);
    ExpectRefused(*level);
    level->FixLengths = true;
    const std::vector<uint8_t> out = SavedPlain(*level);
    EXPECT_EQ(out.size(), f.bytes.size());
}

// A block found with its table starting earlier than the string count (its
// leading value dropped at load) shifts everything after it by what really
// moved, not by the change of the texts alone.
TEST_F(LevelSave, LeadingValuesDroppedShiftByTheBlockFound)
{
    const FieldLayout f = FourStrings().Build();
    g_tamper = [](std::vector<int32_t>& offsets, TTextSectionInfo& info) {
        info.TableStart -= 2;
        offsets.insert(offsets.begin(), -7);
    };
    EditingFunctions.DU7Ze_ExtractText = &TamperedExtract;
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 4);
    TFF7TextItem item = level->GetItem(0);
    item.Text += "0123456789";
    level->SetItem(0, item);
    const std::vector<uint8_t> out = SavedPlain(*level);

    // The block now starts two bytes earlier and is 10 bytes longer.
    const int delta = 10 - 2;
    ASSERT_EQ(out.size(), f.bytes.size() + delta);
    for (size_t i = 1; i < f.sectionOffsets.size(); ++i) {
        EXPECT_EQ(U32At(out, 6 + 4 * i), f.sectionOffsets[i] + delta);
        EXPECT_EQ(U32At(out, f.sectionOffsets[i] + delta), U32At(f.bytes, f.sectionOffsets[i]));
    }
    EXPECT_EQ(Slice(out, f.sectionOffsets[0] + U32At(out, f.namesEnd), 4), "AKAO");
    EXPECT_EQ(ByteReader(out).U16(f.tableStart - 2), 4);
}

} // namespace

TEST_F(LevelSave, SaveThatWouldNotReadBackIsRefused)
{
    // In a damaged file the new bytes of a changed text can lead the search
    // for the dialogue block elsewhere; here the search is made to lose the
    // last string once the level is loaded. Both modes refuse such a save
    // rather than write a level whose texts would be lost at the next open.
    const FieldLayout f = FourStrings().Build();
    EditingFunctions.DU7Ze_ExtractText = &TamperedExtract;
    auto level = Load(f);
    ASSERT_EQ(level->ItemCount(), 4);
    g_tamper = [](std::vector<int32_t>& offsets, TTextSectionInfo&) { offsets.pop_back(); };
    // Unchanged, the file goes back as it came and is not searched again.
    EXPECT_EQ(SavedPlain(*level), f.bytes);

    TFF7TextItem item = level->GetItem(1);
    item.Text = "Ok.";
    level->SetItem(1, item);
    ExpectRefused(*level);
    // The message says what would be lost and which text to change.
    try {
        TMemoryStream out;
        level->SaveToStream(out);
    } catch (const EFF7Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("find 3 texts in it instead of 4"), std::string::npos) << message;
        EXPECT_NE(message.find("Change text 2 of the list"), std::string::npos) << message;
        EXPECT_EQ(message.find("damaged"), std::string::npos) << message;
    }
    level->FixLengths = true;
    ExpectRefused(*level);

    g_tamper = nullptr;
    level->FixLengths = false;
    EXPECT_NO_THROW(SavedPlain(*level));
}

// A changed text comes back from the saved level as it was typed, or the save
// is refused. The marks the save puts around a text (speech marks, the screen
// break marks, the closing "[End of dialogue]") can combine with what the text
// holds at its edges: a last text ending in "[NewScreen]" would come back
// with an "[End of dialogue]" line added.
TEST_F(LevelSave, ChangedTextsReadBackAsTypedOrAreRefused)
{
    struct Case {
        const char* name;
        int index; // 0 misc text, 1 misc speech, 2 speech, 3 speech and last
        const char* text;
        const char* speaker; // nullptr: unchanged
        bool fixed;
        const char* readBack; // nullptr: refused
    };
    const Case cases[] = {
        { "LastEndsWithScreenBreak", 3, "See you\r\n[NewScreen]", nullptr, false, nullptr },
        { "LastEndsWithScreenBreakAndLineBreak", 3, "See you\r\n[NewScreen]\r\n", nullptr, false, nullptr },
        { "LastEndsWithScreenBreakFixed", 3, "See you\r\n[NewScreen]", nullptr, true, nullptr },
        { "MiscTextEndsWithScreenBreak", 0, "Hello\r\n[NewScreen]", nullptr, false, nullptr },
        { "EndOfDialogueLineInside", 1, "Line A\r\n[End of dialogue]\r\nLine B", nullptr, false, nullptr },
        { "EndMarkAtLineEnd", 2, "Move[End]\r\nit", nullptr, false, nullptr },
        { "MiscTextOpensWithBegin", 0, "[Begin]Hello", nullptr, false, nullptr },
        { "SecondLineOpensWithBegin", 0, "Hello\r\n[Begin]there", nullptr, false, nullptr },
        { "SpeakerWithLineBreak", 2, "Move it now!", "Bar\r\nret", false, nullptr },
        // Saved, and read back as typed.
        { "LastWithScreenBreakInside", 3, "See you\r\n[NewScreen]\r\nlater.", nullptr, false,
            "See you\r\n[NewScreen]\r\nlater." },
        { "MiscTextWithScreenBreakInside", 0, "Hello\r\n[NewScreen]\r\nthere", nullptr, false,
            "Hello\r\n[NewScreen]\r\nthere" },
        { "OpensWithScreenBreak", 1, "\r\n[NewScreen]\r\nLine B", nullptr, false, "\r\n[NewScreen]\r\nLine B" },
        { "TagsInside", 2, "[Code:Red]Move[Code:White], [Cloud]...", nullptr, false,
            "[Code:Red]Move[Code:White], [Cloud]..." },
        { "NewSpeaker", 2, "Move it now!", "Cid", false, "Move it now!" },
        // The line break that ends a changed text is dropped by design.
        { "EndsWithLineBreak", 1, "Line A\r\nLine B\r\n", nullptr, false, "Line A\r\nLine B" },
        { "LastEndsWithBlankLine", 3, "Bye.\r\n\r\n", nullptr, false, "Bye." },
        // A character the code has no byte for is written as the tag of the
        // byte it falls back to; the code holds no more than that.
        { "CharacterWithoutByte", 0, "Price: 5\x80", nullptr, false, "Price: 5Arg1]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldLayout f = FourStrings().Build();
        auto level = Load(f);
        TFF7TextItem item = level->GetItem(c.index);
        item.Text = c.text;
        if (c.speaker)
            item.Name = c.speaker;
        level->SetItem(c.index, item);
        level->FixLengths = c.fixed; // after the edit: the text is saved as it stands
        if (!c.readBack) {
            ExpectRefused(*level);
            try {
                TMemoryStream out;
                level->SaveToStream(out);
            } catch (const EFF7Error& e) {
                const std::string text = "text " + std::to_string(c.index + 1) + " of the list would not read back";
                EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
            }
            continue;
        }
        std::vector<uint8_t> out;
        try {
            out = SavedPlain(*level);
        } catch (const EFF7Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        FieldLayout saved;
        saved.bytes = out;
        auto reloaded = Load(saved);
        ASSERT_EQ(reloaded->ItemCount(), 4);
        const TFF7TextItem again = reloaded->GetItem(c.index);
        EXPECT_EQ(again.Text, c.readBack);
        EXPECT_EQ(again.Kind, item.Kind);
        EXPECT_EQ(again.Name, item.Name);
        for (int i = 0; i < 4; ++i)
            if (i != c.index) {
                EXPECT_EQ(reloaded->GetItem(i).Text, level->GetItem(i).Text) << i;
            }
    }
}

// Edits of the last text that the loader reads back without loss: the block
// search steps back over space bytes in front of the music block, so a last
// text that ends in spaces (its own, or the padding of a fixed-length save)
// reads back shorter, and that is no reason to refuse the save.
TEST_F(LevelSave, HarmlessEditsOfTheLastTextAreSaved)
{
    struct Case {
        const char* name;
        bool fixed;
        const char* text;
        const char* readBack; // the last text after reloading, trailing spaces dropped
    };
    const Case cases[] = {
        // Shorter by 10 characters: padded with spaces to its old length.
        { "FixedShortened", true, "Bye.", "Bye." },
        // Same length, but saved without the closing "[End]": one space pads it.
        { "FixedSameLengthLosesEnd", true, "See you later!", "See you later!" },
        { "FixedEmptied", true, "", "" },
        { "RebuiltEndsWithSpace", false, "See you later. ", "See you later." },
        { "RebuiltEndsWithSpaces", false, "Bye.   ", "Bye." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldLayout f = FourStrings().Build();
        auto level = Load(f);
        level->FixLengths = c.fixed;
        TFF7TextItem item = level->GetItem(3);
        item.Text = c.text;
        level->SetItem(3, item);
        std::vector<uint8_t> out;
        try {
            out = SavedPlain(*level);
        } catch (const EFF7Error& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        if (c.fixed) {
            EXPECT_EQ(out.size(), f.bytes.size());
        }
        FieldLayout saved;
        saved.bytes = out;
        auto reloaded = Load(saved);
        ASSERT_EQ(reloaded->ItemCount(), 4);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(reloaded->GetItem(i).Text, level->GetItem(i).Text) << i;
        std::string last = reloaded->GetItem(3).Text;
        last.erase(last.find_last_not_of(' ') + 1);
        EXPECT_EQ(last, c.readBack);
        EXPECT_EQ(reloaded->GetItem(3).Name, "Tifa");
    }
}
