/*
 * Checks how ExtractRawText finds the text block of a field file by scanning backwards from the
 * music data behind it, and what it reports about that block. Tests build a synthetic field with
 * FieldBuilder, run the extraction through Extract or directly, and compare text, offsets and
 * TTextSectionInfo with the positions the builder recorded. Damaged input must end in a bounded or
 * empty text or in EReadError. The decoding arrays, BackSeek and the debug log are shared process
 * state, so the fixture resets the first two before a test and the log test looks only at new
 * lines.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "gamedata/du7ze.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

// Holds copies of one extraction's results, so a test can inspect them after the stream and the
// offset vector have been freed.
struct Extraction {
    std::string text;
    std::vector<int32_t> offsets;
    TTextSectionInfo info;
};

// The threshold argument is written over whatever start carries in Threshold; the other fields of
// start reach ExtractRawText as given.
Extraction Extract(const std::vector<uint8_t>& file, int32_t threshold = 13, TTextSectionInfo start = {})
{
    Extraction e;
    e.info = start;
    e.info.Threshold = threshold;
    TMemoryStream s(file);
    // The caller owns both results: the returned stream and the vector handed back through this
    // pointer. The vector can be wrapped only after the call, once the pointer has been set.
    std::vector<int32_t>* offsets = nullptr;
    std::unique_ptr<TMemoryStream> text(ExtractRawText(&s, offsets, e.info));
    std::unique_ptr<std::vector<int32_t>> owned(offsets);
    // EXPECT_NE records a failure but carries on, so the copy further down still needs its own
    // null check.
    EXPECT_NE(offsets, nullptr);
    e.text = text->ToString();
    if (offsets)
        e.offsets = *offsets;
    return e;
}

// Returns the builder, not finished bytes, so a test can change one part of the field before
// calling Build.
FieldBuilder ExampleBlock()
{
    FieldBuilder b;
    std::vector<std::string> strings;
    for (int i = 1; i <= 12; ++i)
        strings.push_back(ExampleSentence(i));
    b.Strings(strings);
    return b;
}

std::vector<std::string> LogLines()
{
    TStringList lines;
    DebugLogGet(lines);
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i)
        out.push_back(lines[i]);
    return out;
}

class ExtractText : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitArrays(nullptr);
        BackSeek = 6;
    }
    // Runs after a failed test as well, so the 8 set by BackSeekMovesScanStart does not reach
    // other tests in the same process.
    void TearDown() override { BackSeek = 6; }
};

TEST_F(ExtractText, WorkedExampleOfTwelveStrings)
{
    const FieldLayout f = ExampleBlock().Build();
    const Extraction e = Extract(f.bytes);

    EXPECT_EQ(e.info.TableStart, f.tableStart);
    // The table is a 2-byte count and twelve 2-byte offsets, 2 + 12 * 2 = 26 bytes, with the text
    // directly behind it.
    EXPECT_EQ(e.info.TextStart, f.tableStart + 26);
    // Twelve strings of 34 bytes, end bytes included, make 408; the last end byte is not counted,
    // which leaves 407.
    EXPECT_EQ(e.info.TextLength, 407);
    EXPECT_EQ(e.info.NamesEnd, f.namesEnd);
    EXPECT_EQ(e.info.ExtraOffset, 1);
    EXPECT_EQ(e.info.Threshold, 13);

    // The count is rebased as if it were an offset too: 12 - 26 = -14. The real offsets follow
    // relative to the text start, from 0 to 34 * 11 = 374, so the list has 13 entries.
    std::vector<int32_t> expected = { -14 };
    for (int i = 0; i < 12; ++i)
        expected.push_back(34 * i);
    EXPECT_EQ(e.offsets, expected);
    EXPECT_EQ(e.text, f.Str().substr(f.textStart, 407));
}

TEST_F(ExtractText, LogLines)
{
    const FieldLayout f = ExampleBlock().Build();
    // The log may already hold lines from earlier tests; this count marks where the lines of the
    // extraction below begin.
    const size_t before = LogLines().size();
    Extract(f.bytes);
    std::vector<std::string> lines = LogLines();
    lines.erase(lines.begin(), lines.begin() + before);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Reading TOC...");
    EXPECT_EQ(lines[1], "Reading 8-strings...");
    EXPECT_EQ(lines[2], "Ready to start byte scan...");
    // rfind with start 0 is a prefix test. The numbers in this line depend on the file layout, so
    // only the fixed words are compared.
    EXPECT_EQ(lines[3].rfind("Broke from search at decompressed position ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(" of Count "), std::string::npos);
    EXPECT_EQ(lines[4], "Finished ExtractRawText");
}

// The end byte 5 bytes before "AKAO" is skipped, whatever the gap holds.
TEST_F(ExtractText, EndBytesBeforeAkaoAreSkipped)
{
    // Four gap bytes put the end byte 5 bytes before the marker. The explicit length keeps the
    // mixed literal from ending at its first zero.
    const std::string gaps[] = { std::string(4, '\0'), std::string(4, '\xFF'), std::string("\0\xFF\0\xFF", 4) };
    for (const std::string& gap : gaps) {
        const FieldLayout f = ExampleBlock().Gap(gap).Build();
        const Extraction e = Extract(f.bytes);
        EXPECT_EQ(e.info.TextLength, f.textLength);
        EXPECT_EQ(e.info.TextStart, f.textStart);
    }
}

TEST_F(ExtractText, SectionCountZeroLeavesInfoUntouched)
{
    const FieldLayout f = FieldBuilder().SectionCount(0).Build();
    // These values differ from the empty defaults, so a reset of the record would show up as well
    // as a wrong write.
    TTextSectionInfo start;
    start.TextStart = 77;
    start.NamesEnd = 88;
    start.ExtraOffset = 1;
    const Extraction e = Extract(f.bytes, 13, start);
    EXPECT_TRUE(e.text.empty());
    EXPECT_TRUE(e.offsets.empty());
    EXPECT_EQ(e.info.TextStart, 77);
    EXPECT_EQ(e.info.NamesEnd, 88);
    EXPECT_EQ(e.info.ExtraOffset, 1);
}

TEST_F(ExtractText, NameRunCharacters)
{
    // 0x81 and "_" keep the run going; "[" ends it.
    FieldLayout f = ExampleBlock().Names({ "ab_c", std::string("x\x81y", 3), "zz" }).Build();
    EXPECT_EQ(Extract(f.bytes).info.NamesEnd, f.namesEnd);

    // With the run cut short the music offset is garbage and the search falls
    // back to the second section, which must be long enough to search.
    FieldBuilder b = ExampleBlock();
    b.RawSection(1, std::vector<uint8_t>(200, 0x10));
    b.RawNames(std::string("cloud\0\0\0tifa[\0\0\0", 16));
    f = b.Build();
    const Extraction e = Extract(f.bytes);
    // The bad character is in the second 8-byte name, and the end falls back to the start of that
    // name: 16 - 8 = 8 bytes of names remain.
    EXPECT_EQ(e.info.NamesEnd, f.namesEnd - 8);
    // A non-zero byte after a zero also ends the run.
    b.RawNames(std::string("cloud\0\0\0ti\0fa\0\0\0", 16));
    f = b.Build();
    EXPECT_EQ(Extract(f.bytes).info.NamesEnd, f.namesEnd - 8);
}

// When the value at the names' end points outside the file, the search starts
// at the second section's offset minus 1.
TEST_F(ExtractText, MusicOffsetOutsideFileFallsBackToSecondSection)
{
    FieldBuilder b = ExampleBlock();
    // Far beyond the file yet still positive as a signed 32-bit number, so this exercises the
    // upper bound and not the sign.
    b.MusicOffsets({ 0x7FFF0000u });
    // The second section holds the music block right at its start.
    std::vector<uint8_t> sec = { 'A', 'K', 'A', 'O', 5 };
    sec.resize(40, 0x10);
    b.ClearAkao().RawSection(1, sec);
    const FieldLayout f = b.Build();
    const Extraction e = Extract(f.bytes);
    // ExtraOffset is 0 when the fallback was taken and 1 when the offset after the names was used,
    // as in the worked example.
    EXPECT_EQ(e.info.ExtraOffset, 0);
    EXPECT_EQ(e.info.TextStart, f.textStart);
    EXPECT_EQ(e.info.TextLength, f.textLength);
    EXPECT_EQ(e.offsets.size(), 13u);
}

TEST_F(ExtractText, SingleSectionWithoutUsableOffsetGivesNoText)
{
    FieldBuilder b = ExampleBlock();
    // With one section there is no second offset to fall back to, so the extraction has nowhere to
    // start.
    b.MusicOffsets({ 0x7FFF0000u }).SectionCount(1);
    const Extraction e = Extract(b.Build().bytes);
    EXPECT_TRUE(e.text.empty());
    EXPECT_TRUE(e.offsets.empty());
    EXPECT_EQ(e.info.ExtraOffset, 0);
}

// Without "AKAO" within 128 bytes the scan begins where the offset points.
TEST_F(ExtractText, NoAkaoNearby)
{
    FieldBuilder b = ExampleBlock();
    // The 200 tail bytes exceed the 128-byte search, so it gives up inside the file instead of
    // hitting the end.
    b.ClearAkao().Tail(std::string(200, '\x10')).MusicOffsets({ 0 });
    // The first build only serves to learn the positions. The real offset replaces a placeholder
    // of the same size, so the layout stays put; it counts from the first section's start.
    const FieldLayout f = b.Build();
    // Point at the last string's end byte: the scan skips it and finds the block.
    b.MusicOffsets({ uint32_t(f.textStart + f.textLength - f.sectionOffsets[0]) });
    const FieldLayout g = b.Build();
    const Extraction e = Extract(g.bytes);
    EXPECT_EQ(e.info.ExtraOffset, 1);
    EXPECT_EQ(e.info.TextStart, g.textStart);
    EXPECT_EQ(e.info.TextLength, g.textLength);
}

// An "AKAO" search that runs into the end of the file is a read error.
TEST_F(ExtractText, AkaoSearchIntoEndIsReadError)
{
    FieldBuilder b = ExampleBlock();
    // Unlike NoAkaoNearby, no tail is added, so the data runs out before the search has covered
    // its 128 bytes.
    b.ClearAkao().SectionCount(1).MusicOffsets({ 0 });
    const FieldLayout f = b.Build();
    b.MusicOffsets({ uint32_t(f.textStart + f.textLength - f.sectionOffsets[0]) });
    TMemoryStream s(b.Build().bytes);
    std::vector<int32_t>* offsets = nullptr;
    TTextSectionInfo info;
    info.Threshold = 13;
    EXPECT_THROW(ExtractRawText(&s, offsets, info), EReadError);
    // The pointer stays null when the call throws, so the caller has nothing to free.
    EXPECT_EQ(offsets, nullptr);
}

TEST_F(ExtractText, LargerThresholdScansFurther)
{
    const FieldLayout f = ExampleBlock().Build();
    const Extraction normal = Extract(f.bytes, 13);
    const Extraction far = Extract(f.bytes, 40);
    // Only the direction is checked: with more tolerance the backward scan runs past the real text
    // start at table start + 26.
    EXPECT_LT(far.info.TextStart, normal.info.TextStart);
}

TEST_F(ExtractText, BackSeekMovesScanStart)
{
    const FieldLayout f = ExampleBlock().Build();
    BackSeek = 8; // starts two bytes further back: the string's last character is lost
    const Extraction e = Extract(f.bytes);
    // The sum is the position just behind the text, so this checks its end independently of where
    // the scan stopped.
    EXPECT_EQ(e.info.TextLength + e.info.TextStart, f.textStart + f.textLength - 1);
}

// Truncated and hostile inputs: never a read outside the data, and either no
// text or a read error.
TEST_F(ExtractText, TruncatedFilesNeverReadOutside)
{
    const FieldLayout f = ExampleBlock().Build();
    // Covers every prefix, from the empty file up to and including the complete one.
    for (size_t n = 0; n <= f.bytes.size(); ++n) {
        std::vector<uint8_t> cut(f.bytes.begin(), f.bytes.begin() + n);
        cut.shrink_to_fit();
        TMemoryStream s(cut);
        std::vector<int32_t>* offsets = nullptr;
        TTextSectionInfo info;
        info.Threshold = 13;
        try {
            std::unique_ptr<TMemoryStream> text(ExtractRawText(&s, offsets, info));
            std::unique_ptr<std::vector<int32_t>> owned(offsets);
            ASSERT_NE(offsets, nullptr);
            EXPECT_LE(text->Size(), static_cast<int64_t>(n));
        } catch (const EReadError&) {
            EXPECT_EQ(offsets, nullptr);
        }
    }
}

// In use, at is a plain byte position in the built file, and the patch covers the four bytes from
// there. TableCountHuge therefore overwrites the 2-byte count and the first offset, and
// FirstOffsetsZero the first two offsets.
struct HostileCase {
    const char* name;
    size_t at; // position to patch (relative to a named anchor, resolved below)
    uint32_t value; // 32-bit little-endian value written there
};

TEST_F(ExtractText, HostileHeaderValues)
{
    const FieldLayout f = ExampleBlock().Build();
    const HostileCase cases[] = {
        { "HugeSectionCount", 2, 0x7FFFFFFF },
        { "NegativeSectionCount", 2, 0x80000000 },
        { "Section0BeyondFile", 6, 0xFFFFFFF0 },
        { "Section0NearIntLimit", 6, 0x7FFFFFFF },
        { "Section1BeyondFile", 10, 0xFFFFFFFF },
        { "MusicOffsetNegative", size_t(f.namesEnd), 0x80000000 },
        { "MusicOffsetMinusOne", size_t(f.namesEnd), 0xFFFFFFFF },
        { "TableCountHuge", size_t(f.tableStart), 0xFFFFFFFF },
        { "FirstOffsetsZero", size_t(f.tableStart + 2), 0 },
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps the damage to one value at a time.
        std::vector<uint8_t> bytes = f.bytes;
        PutU32(bytes.data() + c.at, c.value);
        TMemoryStream s(bytes);
        std::vector<int32_t>* offsets = nullptr;
        TTextSectionInfo info;
        info.Threshold = 13;
        try {
            std::unique_ptr<TMemoryStream> text(ExtractRawText(&s, offsets, info));
            std::unique_ptr<std::vector<int32_t>> owned(offsets);
            ASSERT_NE(offsets, nullptr);
            EXPECT_LE(text->Size(), static_cast<int64_t>(bytes.size()));
        } catch (const EReadError&) {
            EXPECT_EQ(offsets, nullptr);
        }
    }
}

// The scan may give back more than it took; that is no text, not a copy.
TEST_F(ExtractText, TinyFiles)
{
    // No bytes at all; a section count of 1 with the file ending before the section's offset; and
    // ten bytes that make the count -1.
    for (const std::string& bytes : { std::string(), std::string("\0\0\1\0\0\0", 6), std::string(10, '\xFF') }) {
        TMemoryStream s(bytes);
        std::vector<int32_t>* offsets = nullptr;
        TTextSectionInfo info;
        info.Threshold = 13;
        try {
            std::unique_ptr<TMemoryStream> text(ExtractRawText(&s, offsets, info));
            std::unique_ptr<std::vector<int32_t>> owned(offsets);
            EXPECT_EQ(text->Size(), 0);
        } catch (const EReadError&) {
        }
    }
}

// A stream that is not a memory stream is read whole first.
TEST_F(ExtractText, FileStreamInput)
{
    const FieldLayout f = ExampleBlock().Build();
    const std::string path = ::testing::TempDir() + "extract_text_field.bin";
    WriteWholeFile(path, f.bytes.data(), f.bytes.size());
    TFileStream s(path, fmOpenRead);
    std::vector<int32_t>* offsets = nullptr;
    TTextSectionInfo info;
    info.Threshold = 13;
    std::unique_ptr<TMemoryStream> text(ExtractRawText(&s, offsets, info));
    std::unique_ptr<std::vector<int32_t>> owned(offsets);
    // Same numbers as the worked example, so the stream type makes no difference to the result.
    EXPECT_EQ(info.TextLength, 407);
    EXPECT_EQ(owned->size(), 13u);
}

TEST_F(ExtractText, RecordLayoutIsPacked)
{
    // Five 4-byte fields and one byte make 21; with ordinary alignment the size would be padded to
    // 24.
    EXPECT_EQ(sizeof(TTextSectionInfo), 21u);
    EXPECT_EQ(offsetof(TTextSectionInfo, Threshold), 0u);
    EXPECT_EQ(offsetof(TTextSectionInfo, TextStart), 4u);
    EXPECT_EQ(offsetof(TTextSectionInfo, TextLength), 8u);
    EXPECT_EQ(offsetof(TTextSectionInfo, TableStart), 12u);
    EXPECT_EQ(offsetof(TTextSectionInfo, NamesEnd), 16u);
    EXPECT_EQ(offsetof(TTextSectionInfo, ExtraOffset), 20u);
}

} // namespace
