// TRawLGPFile: the walk of the data area, in-place rewrites with gap
// records, append and re-point, release and reopen, locking, and refusal of
// archives whose TOC points at no walked data entry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "tests/fixtures/LgpBuilder.h"

using namespace lgpfixture;

namespace {

class LgpRaw : public ::testing::Test {
protected:
    // The default name makes repeated calls in one test overwrite the same file. A test that holds
    // one archive open while writing another has to pass a second name.
    std::string Write(const LgpBuilder& b, const std::string& name = "a.lgp")
    {
        const std::string path = dir.File(name);
        b.WriteTo(path);
        return path;
    }
    LgpTempDir dir;
};

// The index counts TOC records, not data entries. The two differ once there are orphans: in
// ThreeEntries, TOC record 2 is data entry 3.
std::string ReadToc(TRawLGPFile& raw, int index)
{
    TMemoryStream m;
    raw.ReadEntry(index, m);
    return m.ToString();
}

// Lists the positions in the order of the walk, so one comparison checks the count, the order and
// the places.
std::vector<int32_t> HeaderPositions(const TRawLGPFile& raw)
{
    std::vector<int32_t> pos;
    for (int32_t i = 0; i < raw.DataCount(); ++i) {
        TLGPDataEntry e;
        raw.GetDataEntry(i, e);
        pos.push_back(e.HeaderPos);
    }
    return pos;
}

// The index follows the walk through the file, orphans included, and is not a TOC index.
TLGPDataEntry DataEntry(const TRawLGPFile& raw, int index)
{
    TLGPDataEntry e;
    raw.GetDataEntry(index, e);
    return e;
}

// Three entries, a gap record of 16 behind the middle one, an orphan and a
// validation block: most of what the walk has to know.
LgpBuilder ThreeEntries()
{
    LgpBuilder b;
    b.SetValidationBlock("VALIDATION");
    b.Add("first.dat", "11111111");
    b.Add("middle.dat", "2222222222222222");
    // The 16 bytes include the gap record itself, so the next header starts 24 + 16 + 16 = 56
    // bytes behind the header of "middle.dat".
    b.AddGap(16);
    b.AddData("orphan.dat", "zz");
    b.Add("last.dat", "333");
    return b;
}

} // namespace

TEST_F(LgpRaw, WalkFindsEveryDataEntryGapAndTrailer)
{
    const LgpBuilder b = ThreeEntries();
    const std::string path = Write(b);
    TRawLGPFile raw(path);
    EXPECT_EQ(raw.FileName(), path);
    EXPECT_EQ(raw.TocCount(), 3);
    EXPECT_EQ(raw.DataCount(), 4);
    EXPECT_EQ(raw.Creator(), "SQUARESOFT");
    EXPECT_EQ(raw.Trailer(), kEndText);
    EXPECT_EQ(std::string(raw.ValidationBlock().begin(), raw.ValidationBlock().end()), "VALIDATION");
    EXPECT_TRUE(raw.TocConsistent());
    EXPECT_EQ(raw.FirstInconsistentToc(), -1);
    EXPECT_EQ(raw.ReleaseCount(), 0);
    EXPECT_EQ(HeaderPositions(raw),
        (std::vector<int32_t> { static_cast<int32_t>(b.HeaderPos(0)), static_cast<int32_t>(b.HeaderPos(1)),
            static_cast<int32_t>(b.HeaderPos(2)), static_cast<int32_t>(b.HeaderPos(3)) }));
    // The next header follows at once, so the room is just the entry's own 8 bytes.
    EXPECT_EQ(DataEntry(raw, 0).Capacity, 8);
    EXPECT_EQ(DataEntry(raw, 1).Capacity, 16 + 16);
    EXPECT_EQ(DataEntry(raw, 2).NameText(), "orphan.dat");
    EXPECT_EQ(DataEntry(raw, 2).Capacity, 2);
    // No data entry lies behind the last one, only the end text, which moves when the entry grows.
    EXPECT_EQ(DataEntry(raw, 3).Capacity, kLGPUnboundedCapacity);
    EXPECT_EQ(raw.IndexOfDataEntry(b.HeaderPos(3)), 3);
    // Only the exact start of a header counts; a position inside an entry is not rounded to the
    // entry around it.
    EXPECT_EQ(raw.IndexOfDataEntry(b.HeaderPos(3) + 1), -1);
    EXPECT_EQ(ReadToc(raw, 1), "2222222222222222");

    TLGPTocEntry t;
    raw.GetTocEntry(2, t);
    EXPECT_EQ(t.NameText(), "last.dat");
    // A TOC offset names the start of the 24-byte header, not the data behind it.
    EXPECT_EQ(t.DataOffset, b.HeaderPos(3));
    EXPECT_EQ(t.Type, 14);
    // Index 3 is one past the last record, the nearest index that has to be refused; the data
    // entries have the same check at 4.
    EXPECT_THROW(raw.GetTocEntry(3, t), EListError);
    TLGPDataEntry d;
    EXPECT_THROW(raw.GetDataEntry(4, d), EListError);
}

TEST_F(LgpRaw, EmptyValidationBlockStartsTheWalkAfterTheToc)
{
    LgpBuilder b;
    b.AddData("orphan-first", "o");
    b.Add("a", "aa");
    TRawLGPFile raw(Write(b));
    // A well-formed entry right after the TOC that leads to the entries the
    // records name is data, not a validation block, even when no record
    // names it (it may be the first entry, its offset damaged).
    EXPECT_EQ(raw.DataCount(), 2);
    EXPECT_TRUE(raw.ValidationBlock().empty());
    EXPECT_EQ(DataEntry(raw, 0).NameText(), "orphan-first");

    // Bytes there that lead nowhere stay the validation block the lowest TOC
    // offset marks, as the format has it.
    LgpBuilder v;
    // Thirty bytes are more than a 24-byte header takes, so size alone does not rule out a header
    // here.
    v.SetValidationBlock(std::string(30, 'V'));
    v.Add("a", "aa");
    TRawLGPFile rawV(Write(v, "v.lgp"));
    EXPECT_EQ(rawV.DataCount(), 1);
    EXPECT_EQ(rawV.ValidationBlock().size(), 30u);

    // With neither a validation block nor an orphan in front, the first header has to lie exactly
    // at the end of the TOC.
    LgpBuilder c;
    c.Add("a", "aa");
    TRawLGPFile raw2(Write(c, "c.lgp"));
    EXPECT_TRUE(raw2.ValidationBlock().empty());
    EXPECT_EQ(DataEntry(raw2, 0).HeaderPos, static_cast<int32_t>(c.TocEnd()));
}

TEST_F(LgpRaw, GapRecordWithGapZeroIsADataHeader)
{
    LgpBuilder b;
    b.Add("a", "aa");
    // The name begins with the four bytes that mark a gap record. The walk must look at the gap
    // field too; taken for a gap, this entry would be missed and the count would be 2.
    b.AddData(std::string("\xE8\x04\x6A\x5F", 4), "looks like a gap record"); // gap field 0
    b.Add("b", "bb");
    TRawLGPFile raw(Write(b));
    ASSERT_EQ(raw.DataCount(), 3);
    EXPECT_EQ(DataEntry(raw, 1).HeaderPos, static_cast<int32_t>(b.HeaderPos(1)));
    EXPECT_EQ(DataEntry(raw, 1).Length, 23u);
}

TEST_F(LgpRaw, RewriteRulesTable)
{
    // Middle entry of 16 bytes with 16 bytes of room behind it (capacity 32).
    struct Case {
        const char* label;
        int newLength;
        bool inPlace;
        int gapAfter; // gap record written behind it, 0 for none
    };
    // A rewrite stays in place if it leaves at least 8 bytes of the 32 for a gap record, and the
    // new gap is then 32 less the new length. A length of 17 leaves 15 and 24 leaves 8, but 25
    // leaves only 7 and is appended. Filling all 32 bytes is appended as well.
    const Case cases[] = {
        { "same length keeps the gap record", 16, true, 16 },
        { "shorter, 15 bytes of room left", 17, true, 15 },
        { "fills capacity minus 8", 24, true, 8 },
        { "much shorter", 1, true, 31 },
        { "empty", 0, true, 32 },
        { "capacity minus 7 is appended", 25, false, 0 },
        { "exactly capacity is appended", 32, false, 0 },
        { "longer is appended", 33, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LgpBuilder b = ThreeEntries();
        const std::string path = Write(b);
        // Taken before the archive is opened for update, as the base for the byte comparisons and
        // the file sizes below.
        const std::vector<uint8_t> before = ReadFileBytes(path);
        const std::string data(static_cast<size_t>(c.newLength), 'N');
        {
            TRawLGPFile raw(path);
            TMemoryStream m { std::string(data) };
            ASSERT_TRUE(raw.ReplaceEntry(1, m));
            // Data entry 1 is the old place in both cases: rewritten in place, or left as it was
            // while the TOC record moves on to the new entry at index 4.
            const TLGPDataEntry e = DataEntry(raw, 1);
            if (c.inPlace) {
                EXPECT_EQ(raw.DataCount(), 4);
                EXPECT_EQ(e.Length, static_cast<uint32_t>(c.newLength));
                EXPECT_EQ(e.Capacity, 32) << "capacity stays";
            } else {
                EXPECT_EQ(raw.DataCount(), 5);
                EXPECT_EQ(e.Length, 16u) << "the old data stays as an orphan";
                // The last entry had unbounded room; now the appended header stands right behind
                // its 3 bytes.
                EXPECT_EQ(DataEntry(raw, 3).Capacity, 3) << "the former last entry no longer grows";
                EXPECT_EQ(DataEntry(raw, 4).Capacity, kLGPUnboundedCapacity);
            }
            // Read through the same object, so its records in memory must already match what was
            // written.
            EXPECT_EQ(ReadToc(raw, 1), data);
        }
        const std::vector<uint8_t> after = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(after), "");
        EXPECT_EQ(LgpEntryData(after, 0), "11111111");
        EXPECT_EQ(LgpEntryData(after, 1), data);
        EXPECT_EQ(LgpEntryData(after, 2), "333");
        const uint32_t pos = b.HeaderPos(1);
        if (c.inPlace) {
            EXPECT_EQ(after.size(), before.size());
            EXPECT_EQ(LgpReadToc(after)[1].offset, pos);
            // Everything outside the entry's header, data and room is unchanged.
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + pos, after.begin()));
            // The 24 bytes of header and 32 of capacity are the whole region that an in-place
            // rewrite may touch.
            EXPECT_TRUE(std::equal(before.begin() + pos + 24 + 32, before.end(), after.begin() + pos + 24 + 32));
            if (c.gapAfter) {
                // The gap record starts right behind the new data. Its size field begins at byte
                // 4, and since no gap here exceeds 32, comparing the low byte is enough.
                const size_t g = pos + 24 + static_cast<size_t>(c.newLength);
                EXPECT_EQ(after[g], 0xE8);
                EXPECT_EQ(after[g + 4], c.gapAfter);
            }
            // A fresh walk finds the same data entries and the same room.
            TRawLGPFile again(path);
            EXPECT_EQ(again.DataCount(), 4);
            EXPECT_EQ(DataEntry(again, 1).Capacity, 32);
        } else {
            // The file grows by one header and the data alone, because there is still a single end
            // text.
            EXPECT_EQ(after.size(), before.size() + 24 + data.size());
            // The new header takes the place where the end text began, and the end text is written
            // again behind the new data.
            EXPECT_EQ(LgpReadToc(after)[1].offset, before.size() - kEndText.size());
            EXPECT_EQ(LgpHeaderName(after, pos), "middle.dat");
        }
    }
}

TEST_F(LgpRaw, ShortRoomOfLeftOverBytesNeverTakesAGapRecord)
{
    // Five left-over bytes behind an entry (no gap record): a same-length
    // rewrite may not write an 8-byte gap record into a 5-byte room.
    LgpBuilder b;
    b.Add("a", "aaaa");
    b.AddRaw("JUNK!");
    b.Add("b", "bbbb");
    const std::string path = Write(b);
    {
        TRawLGPFile raw(path);
        ASSERT_TRUE(raw.TocConsistent());
        // The 4 bytes of data and the 5 left-over bytes together.
        EXPECT_EQ(DataEntry(raw, 0).Capacity, 9);
        TMemoryStream m(std::string("AAAA"));
        ASSERT_TRUE(raw.ReplaceEntry(0, m));
        TLGPTocEntry t;
        raw.GetTocEntry(0, t);
        // The new header directly follows the data of "b", which was the last entry: 24 bytes of
        // header and 4 of data.
        EXPECT_EQ(t.DataOffset, b.HeaderPos(1) + 24 + 4) << "appended instead";
    }
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpEntryData(after, 0), "AAAA");
    EXPECT_EQ(LgpEntryData(after, 1), "bbbb");
}

TEST_F(LgpRaw, AppendRepointsEveryRecordThatSharedTheData)
{
    LgpBuilder b;
    const int a = b.Add("a", "aaaa");
    b.Add("b", "bbbb");
    b.AddToc("a-too", a);
    const std::string path = Write(b);
    {
        TRawLGPFile raw(path);
        TMemoryStream m(std::string("a longer a"));
        // The update goes through the second name. The data has room for 4 bytes and the new text
        // has 10, so it is appended, and record 0 must move along with record 2.
        ASSERT_TRUE(raw.ReplaceEntry(2, m));
        TLGPTocEntry t0, t2;
        raw.GetTocEntry(0, t0);
        raw.GetTocEntry(2, t2);
        EXPECT_EQ(t0.DataOffset, t2.DataOffset);
        // Indexes 0 and 1 are still the old "a" and "b"; the appended entry comes last in the
        // walk, at index 2.
        EXPECT_EQ(static_cast<int32_t>(t0.DataOffset), DataEntry(raw, 2).HeaderPos);
    }
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 0), "a longer a");
    EXPECT_EQ(LgpEntryData(after, 2), "a longer a");
    EXPECT_EQ(LgpHeaderName(after, LgpReadToc(after)[2].offset), "a") << "the data entry keeps its own name";
}

TEST_F(LgpRaw, LastEntryIsRewrittenInPlaceWithTheTrailerBehind)
{
    // One text is shorter than the old 3 bytes and one is longer, so the file has to shrink by 2
    // bytes and grow by 497.
    for (const std::string& data : { std::string("x"), std::string(500, 'L') }) {
        const LgpBuilder b = ThreeEntries();
        const std::string path = Write(b);
        {
            TRawLGPFile raw(path);
            TMemoryStream m { std::string(data) };
            ASSERT_TRUE(raw.ReplaceEntry(2, m));
            // Still four data entries: even 500 bytes are written at the old place and not
            // appended.
            EXPECT_EQ(raw.DataCount(), 4);
        }
        const std::vector<uint8_t> after = ReadFileBytes(path);
        // The exact size shows that the end text follows the data directly, with no gap and no old
        // bytes left at the end.
        EXPECT_EQ(after.size(), b.HeaderPos(3) + 24 + data.size() + kEndText.size());
        EXPECT_EQ(LgpCheckInvariants(after), "");
        EXPECT_EQ(LgpEntryData(after, 2), data);
    }
}

TEST_F(LgpRaw, EditorSaveStepsAndMergeAppend)
{
    // The editor's own save: find the data entry, try in place, else append
    // and re-point only the edited record.
    LgpBuilder b;
    const int a = b.Add("a", "aaaa");
    b.Add("b", "bbbb");
    b.AddToc("a-too", a);
    const std::string path = Write(b);
    {
        TRawLGPFile raw(path);
        TLGPTocEntry t;
        raw.GetTocEntry(0, t);
        const int32_t d = raw.IndexOfDataEntry(t.DataOffset);
        ASSERT_EQ(d, 0);
        TLGPDataEntry e;
        raw.GetDataEntry(d, e);
        const std::string text = "grown data";
        // The entry points into text and does not own the bytes, so text has to live until the
        // append below is done.
        e.Data = reinterpret_cast<const uint8_t*>(text.data());
        e.Length = static_cast<uint32_t>(text.size());
        // Ten bytes do not fit a room of 4. The answer is false and not an exception, which lets
        // the caller go on to append.
        EXPECT_FALSE(raw.WriteInPlace(d, e));
        // A record to point at the appended entry must be in the table;
        // otherwise nothing is written.
        const std::vector<uint8_t> before = ReadFileBytes(path);
        // TocCount() is one past the last index. The list has to be checked before the first
        // write, or a failure would leave an entry behind that no record names.
        EXPECT_THROW(raw.AppendDataEntry(e, { raw.TocCount() }), EListError);
        EXPECT_EQ(ReadFileBytes(path), before);
        // Without a list of records the append re-points none; the caller does that itself with
        // the returned data index.
        const int32_t added = raw.AppendDataEntry(e);
        t.DataOffset = static_cast<uint32_t>(DataEntry(raw, added).HeaderPos);
        raw.SetTocEntry(0, t);
        // A record may only point at a walked data entry.
        t.DataOffset += 1;
        EXPECT_THROW(raw.SetTocEntry(0, t), ELGPError);
    }
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 0), "grown data");
    // The second record keeps the old data, unlike with ReplaceEntry, which moves all records that
    // share it.
    EXPECT_EQ(LgpEntryData(after, 2), "aaaa");
}

TEST_F(LgpRaw, DamagedTocRefusesEveryWriteOfData)
{
    struct Case {
        const char* label;
        uint32_t offset;
    };
    // Positions depend on the number of records, so an archive with the same three is laid out
    // first; the offset 0 given here serves only to take up a record.
    LgpBuilder probe; // the same TOC size as the cases
    probe.Add("a", "aaaaaaaaaaaaaaaa");
    probe.Add("b", "bbbb");
    probe.AddTocAtOffset("lost", 0);
    const uint32_t inside = probe.HeaderPos(0) + 10;
    const Case cases[] = {
        { "past the end", 1000000 },
        { "into the TOC", 3 },
        { "into entry data", inside },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LgpBuilder b;
        b.Add("a", "aaaaaaaaaaaaaaaa");
        b.Add("b", "bbbb");
        b.AddTocAtOffset("lost", c.offset);
        const std::string path = Write(b);
        const std::vector<uint8_t> before = ReadFileBytes(path);
        {
            TRawLGPFile raw(path);
            EXPECT_FALSE(raw.TocConsistent());
            // The first two records are sound, so the third is the first one reported.
            EXPECT_EQ(raw.FirstInconsistentToc(), 2);
            EXPECT_EQ(ReadToc(raw, 0), "aaaaaaaaaaaaaaaa") << "reading still works";
            TMemoryStream m(std::string("x"));
            // Record 0 is itself in order, but one bad record is enough to refuse writing any
            // entry.
            EXPECT_THROW((void)raw.ReplaceEntry(0, m), ELGPError);
            EXPECT_THROW((void)raw.ReplaceDataEntry(1, m), ELGPError);
            EXPECT_FALSE(raw.ReplaceEntry(2, m)) << "no data entry starts there";
            TLGPDataEntry e = DataEntry(raw, 0);
            EXPECT_THROW((void)raw.WriteInPlace(0, e), ELGPError);
            EXPECT_THROW(raw.AppendDataEntry(e), ELGPError);
            // Packing fails here on the lock. Once the block has closed the archive, the same call
            // below fails on the TOC instead.
            EXPECT_THROW(PackLGP(path), EFOpenError) << "the archive is held";
        }
        EXPECT_THROW(PackLGP(path), ELGPError);
        // Compared after all the refused calls, so a partial write by any of them would show.
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

TEST_F(LgpRaw, HostileLayoutsOpenWithoutReadingOutside)
{
    struct Case {
        const char* label;
        LgpBuilder b;
    };
    std::vector<Case> cases;
    {
        Case c { "gap smaller than its record", {} };
        c.b.Add("a", "aaaa");
        // A gap of 3 is less than the 8 bytes of its own record; stepping by it would land inside
        // that record.
        c.b.AddGapRecord(3, 0);
        c.b.Add("b", "bbbb");
        cases.push_back(std::move(c));
    }
    {
        Case c { "gap past the end", {} };
        c.b.Add("a", "aaaa");
        // The largest signed 32-bit value: added to any position above zero, it overflows an
        // int32_t.
        c.b.AddGapRecord(0x7FFFFFFF, 0);
        c.b.Add("b", "bbbb");
        cases.push_back(std::move(c));
    }
    {
        Case c { "header running past the end", {} };
        c.b.Add("a", "aaaa");
        // Computed in 32 bits, the end of this entry wraps round: 24 + 0xFFFFFFF0 is 8, which
        // would seem to lie inside the file. Only two bytes of data really follow.
        c.b.AddDataDeclaring("b", "bb", 0xFFFFFFF0u);
        c.b.AddToc("b", 1);
        cases.push_back(std::move(c));
    }
    {
        Case c { "long tail", {} };
        c.b.Add("a", "aaaa");
        // Far longer than the usual 14 bytes of end text, and long enough to hold several headers.
        c.b.SetTrailer(std::string(100, 'T'));
        cases.push_back(std::move(c));
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Write(c.b);
        TRawLGPFile raw(path);
        EXPECT_EQ(ReadToc(raw, 0), "aaaa");
        // The layouts need not be accepted for writing; if one is, the update has to work and
        // leave the other entries as they were.
        if (raw.TocConsistent()) {
            TMemoryStream m(std::string("AAAA"));
            ASSERT_TRUE(raw.ReplaceEntry(0, m));
            // Closes the file before its bytes are read back, while raw itself stays in scope.
            raw.ReleaseFile();
            const std::vector<uint8_t> after = ReadFileBytes(path);
            EXPECT_EQ(LgpEntryData(after, 0), "AAAA");
            for (size_t i = 1; i < LgpReadToc(after).size(); ++i)
                EXPECT_EQ(LgpEntryData(after, i), "bbbb");
        }
    }
}

TEST_F(LgpRaw, BrokenHeadersAreErrors)
{
    std::string tocPastEnd = LgpBuilder().BuildString();
    // Byte 12 is the low byte of the record count. A hundred records of 27 bytes would end at 16 +
    // 2700 = 2716, far behind the end of this archive without entries.
    tocPastEnd[12] = 100;
    // The first case ends after 8 bytes, in the middle of the 16-byte header. Its length is given
    // because the text starts with zero bytes.
    const std::string cases[] = { std::string("\0\0SQUARE", 8), tocPastEnd };
    for (const std::string& bytes : cases) {
        const std::string path = dir.File("broken.lgp");
        WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_THROW(TRawLGPFile raw(path), EReadError);
    }
}

TEST_F(LgpRaw, ArchiveWithoutDataCannotAppend)
{
    TRawLGPFile raw(Write(LgpBuilder()));
    EXPECT_EQ(raw.DataCount(), 0);
    // A table without records names no data: everything after it is kept
    // as the validation block.
    EXPECT_EQ(std::string(raw.ValidationBlock().begin(), raw.ValidationBlock().end()), kEndText);
    EXPECT_EQ(raw.Trailer(), "");
    TLGPDataEntry e;
    // The append has no data entry to go behind, and reports that as a list error.
    EXPECT_THROW(raw.AppendDataEntry(e), EListError);
    TMemoryStream m;
    // A data index that does not exist gives false here, where GetDataEntry throws.
    EXPECT_FALSE(raw.ReplaceDataEntry(0, m));
}

TEST_F(LgpRaw, EmptyLastEntryWithoutTrailerIsWalked)
{
    LgpBuilder b;
    b.Add("a", "aaaa");
    // This header ends exactly at the end of the file. The walk has to accept that; a test asking
    // for at least one byte behind it would lose the entry.
    b.Add("empty", "");
    b.SetTrailer("");
    TRawLGPFile raw(Write(b));
    EXPECT_TRUE(raw.TocConsistent());
    EXPECT_EQ(raw.DataCount(), 2);
    // No end text behind the last entry: free space of no bytes, which the
    // next write fills with the end text.
    EXPECT_TRUE(raw.TailIsFreeSpace());
    // The trailer is reported as the end text although the file holds none.
    EXPECT_EQ(raw.Trailer(), kEndText);
}

TEST_F(LgpRaw, OlderToolsEndTextInTheMiddleIsTolerated)
{
    // An older fast append wrote the new data after the end text and left no
    // end text behind it; a later one did it again.
    LgpBuilder b;
    b.AddData("a", "old a");
    b.Add("b", "bbbb");
    b.Add("c", "cccc");
    b.AddRaw(kEndText);
    const int a2 = b.AddData("a", "new a");
    b.AddRaw(kEndText);
    const int c2 = b.AddData("c", "new c, longer");
    b.SetTrailer("");
    b.AddToc("a", a2);
    // The records were added as "b", "c", "a", and this puts "a" first, so TOC indexes and data
    // indexes differ: record 0 is data entry 3.
    b.SetTocOrder({ 2, 0, 1 }); // "a", "b", "c"; the newer "c" is an orphan behind an end text
    const std::string path = Write(b);
    {
        TRawLGPFile raw(path);
        ASSERT_TRUE(raw.TocConsistent());
        // The old "a" right after the TOC leads to "b": it is walked (an orphan).
        EXPECT_EQ(raw.DataCount(), 5);
        EXPECT_TRUE(raw.ValidationBlock().empty());
        // The newer "c" is found although an end text stands in front of it and no record names
        // it.
        EXPECT_EQ(DataEntry(raw, 4).HeaderPos, static_cast<int32_t>(b.HeaderPos(c2)));
        EXPECT_TRUE(raw.TailIsFreeSpace()) << "no end text at the end";
        EXPECT_EQ(ReadToc(raw, 0), "new a");
        // The old "c" has room up to the next header: its own 4 bytes and the end text.
        EXPECT_EQ(DataEntry(raw, 2).Capacity, 4 + 14);
        TMemoryStream m(std::string("C"));
        // One byte leaves 17 of the 18 free, so this is written in place, over the old "c" and the
        // end text behind it.
        ASSERT_TRUE(raw.ReplaceEntry(2, m));
        TMemoryStream m2(std::string("a grown much longer than before"));
        // The room is 5 + 14 = 19 bytes up to the newer "c", and the text has 31, so it is
        // appended.
        ASSERT_TRUE(raw.ReplaceEntry(0, m2));
    }
    std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpEntryData(after, 0), "a grown much longer than before");
    EXPECT_EQ(LgpEntryData(after, 1), "bbbb");
    EXPECT_EQ(LgpEntryData(after, 2), "C");
    EXPECT_EQ(std::string(after.end() - 14, after.end()), kEndText) << "the append puts the end text back";
    PackLGP(path);
    after = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 0), "a grown much longer than before");
    EXPECT_EQ(LgpEntryData(after, 1), "bbbb");
    EXPECT_EQ(LgpEntryData(after, 2), "C");
    TRawLGPFile raw(path);
    EXPECT_TRUE(raw.TocConsistent());
    // Packing drops the data that no record names: of the six entries after the append, the three
    // named ones remain.
    EXPECT_EQ(raw.DataCount(), 3);
}

TEST_F(LgpRaw, LockedAgainstOtherWritersUntilReleased)
{
    const std::string path = Write(ThreeEntries());
    TRawLGPFile raw(path);
    EXPECT_THROW(TRawLGPFile second(path), EFOpenError);
    TLGPFile reader(path, false); // readers are welcome
    EXPECT_EQ(reader.Count(), 3);

    // Released twice to show that the calls are counted: it takes two calls of ReopenFile to get
    // the file back.
    raw.ReleaseFile();
    raw.ReleaseFile();
    EXPECT_EQ(raw.ReleaseCount(), 2);
    EXPECT_EQ(raw.Stream(), nullptr);
    TMemoryStream m(std::string("x"));
    EXPECT_THROW((void)raw.ReplaceEntry(0, m), ELGPError) << "no operation between release and reopen";
    EXPECT_THROW(ReadToc(raw, 0), ELGPError);
    {
        // A tool changes the archive meanwhile.
        TRawLGPFile tool(path);
        TMemoryStream grown(std::string(100, 'G'));
        ASSERT_TRUE(tool.ReplaceEntry(0, grown));
    }
    PackLGP(path);
    raw.ReopenFile();
    EXPECT_EQ(raw.ReleaseCount(), 1);
    EXPECT_EQ(raw.Stream(), nullptr) << "only the outermost pair reopens";
    raw.ReopenFile();
    EXPECT_EQ(raw.ReleaseCount(), 0);
    ASSERT_NE(raw.Stream(), nullptr);
    // Reopening must take the lock again, not just open the file.
    EXPECT_THROW(TRawLGPFile second(path), EFOpenError);
    raw.ReopenFile(); // unmatched: nothing happens
    EXPECT_EQ(raw.ReleaseCount(), 0);

    // The records follow what the tool did: the packed layout, not the old one.
    EXPECT_EQ(raw.DataCount(), 3);
    // The tool's append and the packing moved the data while raw was closed; with the old offsets
    // this would read the wrong bytes.
    EXPECT_EQ(ReadToc(raw, 0), std::string(100, 'G'));
    TMemoryStream m2(std::string("after reopen"));
    ASSERT_TRUE(raw.ReplaceEntry(1, m2));
    raw.ReleaseFile();
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 0), std::string(100, 'G'));
    EXPECT_EQ(LgpEntryData(after, 1), "after reopen");
    EXPECT_EQ(LgpEntryData(after, 2), "333");
}

TEST_F(LgpRaw, ReadOnlyOrMissingArchiveCannotBeOpened)
{
    EXPECT_THROW(TRawLGPFile raw(dir.File("missing.lgp")), EFOpenError);
    const std::string path = Write(ThreeEntries());
    ::chmod(path.c_str(), 0444);
    // Permission bits do not stop the superuser from opening a file for writing, so the check is
    // left out when the tests run as root.
    if (::geteuid() != 0) {
        EXPECT_THROW(TRawLGPFile raw(path), EFOpenError);
    }
}

TEST_F(LgpRaw, TocRecordsKeepEveryByte)
{
    LgpBuilder b;
    // Data and record are added separately, so that the record can have its own name bytes, type
    // and conflict index instead of the defaults that Add uses.
    const int a = b.AddData("a", "aaaa");
    b.AddToc(std::string("a\0garbage", 9), a, 7, 0x1234);
    const std::string path = Write(b);
    {
        TRawLGPFile raw(path);
        TLGPTocEntry t;
        raw.GetTocEntry(0, t);
        // The name ends at the first zero byte when read as text, but the bytes behind it still
        // belong to the record and have to survive a rewrite.
        EXPECT_EQ(t.NameText(), "a");
        EXPECT_EQ(t.Type, 7);
        EXPECT_EQ(t.ConflictIndex, 0x1234);
        TMemoryStream m(std::string("a grown past its room"));
        ASSERT_TRUE(raw.ReplaceEntry(0, m));
    }
    const std::vector<uint8_t> after = ReadFileBytes(path);
    // The first record starts at byte 16, and its name field comes first.
    EXPECT_EQ(std::string(after.begin() + 16, after.begin() + 25), std::string("a\0garbage", 9));
    // Behind 20 bytes of name and 4 of offset come the type at 24 and the conflict index at 25,
    // low byte first: 0x1234 is stored as 0x34, 0x12.
    EXPECT_EQ(after[16 + 24], 7);
    EXPECT_EQ(after[16 + 25], 0x34);
    EXPECT_EQ(after[16 + 26], 0x12);
}
