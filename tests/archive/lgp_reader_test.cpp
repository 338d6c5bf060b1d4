// TLGPFile and ReadLGPEntryData: loading, lookups, sorting, progress, full
// load, extraction, fast append and the refresh operations.
#include <gtest/gtest.h>

#include <regex>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "tests/fixtures/LgpBuilder.h"

using namespace lgpfixture;

namespace {

// Checks an LGP archive reader by building small archives in memory, loading them from a stream or
// a temporary file, and comparing records, extracted bytes and whole file images. An object built
// from a stream serves the load and lookup tests, while extraction, append and refresh need one
// built from a path. A partial load leaves each length at -1 and the trailer empty; a full load or
// Validate fills in lengths or marks a record -2. The progress and log hooks are plain functions
// that write to these shared vectors, so the fixture clears them before a test and unhooks them
// after it.
std::vector<std::pair<int32_t, int32_t>> gProgress;
std::vector<std::string> gLog;

void RecordProgress(int32_t position, int32_t maximum)
{
    gProgress.emplace_back(position, maximum);
}

void RecordLog(const std::string& text)
{
    gLog.push_back(text);
}

class LgpReader : public ::testing::Test {
protected:
    // The vectors outlive each fixture object, so what an earlier test recorded must be dropped
    // before exact contents are compared.
    void SetUp() override
    {
        gProgress.clear();
        gLog.clear();
    }
    // The hooks are global. Left set, they would go on recording loads in later tests that never
    // asked for it.
    void TearDown() override
    {
        LGPProgress = nullptr;
        LGPLog = nullptr;
    }
    LgpTempDir dir;
};

TMemoryStream StreamOf(const LgpBuilder& b)
{
    return TMemoryStream(b.Build());
}

// Works only on an object opened from a path, because ExtractEntry throws ELGPError when there is
// no file name. A fresh stream starts at position 0, so the result is exactly the entry's data.
std::string Extract(const TLGPFile& lgp, int index)
{
    TMemoryStream m;
    lgp.ExtractEntry(index, m);
    return m.ToString();
}

} // namespace

// Without a full load the name and offset come from the TOC alone. Length -1 means the data header
// has not been read yet; extraction still works, since it reads the length at that time.
TEST_F(LgpReader, LoadsHeaderAndTocWithoutTouchingData)
{
    LgpBuilder b;
    b.Add("first.dat", "one");
    b.Add("second.dat", "two!");
    const std::string path = dir.File("a.lgp");
    b.WriteTo(path);

    TLGPFile lgp(path, false);
    EXPECT_EQ(lgp.Count(), 2);
    EXPECT_EQ(lgp.FileName(), path);
    EXPECT_EQ(lgp.Creator(), "SQUARESOFT");
    EXPECT_EQ(lgp.Trailer(), "");
    TLGPEntry e;
    lgp.GetEntry(1, e);
    EXPECT_EQ(e.Name, "second.dat");
    EXPECT_EQ(e.Offset, static_cast<int32_t>(b.HeaderPos(1)));
    EXPECT_EQ(e.Length, -1);
    EXPECT_EQ(e.NameMismatch, 0);
    // The index is checked at both ends: with two entries, 2 is the first one refused.
    EXPECT_THROW(lgp.GetEntry(2, e), EListError);
    EXPECT_THROW(lgp.GetEntry(-1, e), EListError);
    EXPECT_EQ(Extract(lgp, 0), "one");
    EXPECT_EQ(Extract(lgp, 1), "two!");
}

TEST_F(LgpReader, CreatorFromFirstNonZeroByte)
{
    struct Case {
        const char* label;
        std::string field;
        std::string creator;
    };
    // The explicit lengths keep the embedded zeros, where a plain literal would end at the first
    // one. In the last case the text starts at byte 1, so 12 - 1 = 11 bytes remain, the eight
    // inner zeros among them.
    const Case cases[] = {
        { "all zero", std::string(12, '\0'), "" },
        { "system", std::string("\0\0SQUARESOFT", 12), "SQUARESOFT" },
        { "zeros after text kept", std::string("\0AB\0\0\0\0\0\0\0\0C", 12), std::string("AB\0\0\0\0\0\0\0\0C", 11) },
    };
    for (const Case& c : cases) {
        LgpBuilder b;
        b.SetCreatorField(c.field);
        b.Add("x", "1");
        TMemoryStream m = StreamOf(b);
        TLGPFile lgp(m, false);
        EXPECT_EQ(lgp.Creator(), c.creator) << c.label;
    }
}

// TOC order and data order differ on purpose. The data stand as a, c, d, while the records are d,
// a, c, a2. Records 1 and 3 share the lowest offset and the higher index comes first, which gives
// 3, 1, 2, 0.
TEST_F(LgpReader, SortedByOffsetLaterRecordFirstOnTies)
{
    LgpBuilder b;
    const int a = b.AddData("a", "aaaa");
    const int c = b.AddData("c", "cc");
    const int d = b.AddData("d", "d");
    b.AddToc("d", d); // toc 0
    b.AddToc("a", a); // toc 1
    b.AddToc("c", c); // toc 2
    b.AddToc("a2", a); // toc 3: shares a
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, false);
    std::vector<std::string> names;
    for (int i = 0; i < lgp.Count(); ++i) {
        TLGPEntry e;
        lgp.GetEntrySortedByOffset(i, e);
        names.push_back(e.Name);
    }
    EXPECT_EQ(names, (std::vector<std::string> { "a2", "a", "c", "d" }));
    EXPECT_EQ(lgp.SortedEntries(), (std::vector<int32_t> { 3, 1, 2, 0 }));
}

// Records 0 and 3 have the same name apart from case, and a lookup gives the first. The
// 20-character name fills its field with no room for a terminating zero, so it also shows that
// reading stops at the field's end.
TEST_F(LgpReader, LookupsIgnoreAsciiCaseOnly)
{
    LgpBuilder b;
    b.Add("MdStIn2", "x");
    b.Add("caf\xE9", "y");
    b.Add("exactly20characters_", "z");
    b.Add("mdstin2", "second of the same name");
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, false);
    EXPECT_EQ(lgp.IndexOf("mdstin2"), 0);
    EXPECT_EQ(lgp.IndexOf("MDSTIN2"), 0);
    EXPECT_EQ(lgp.IndexOf("CAF\xE9"), 1);
    EXPECT_EQ(lgp.IndexOf("caf\xC9"), -1) << "non-ASCII letters compare exactly";
    EXPECT_EQ(lgp.IndexOf("exactly20characters_"), 2);
    EXPECT_EQ(lgp.IndexOf("exactly20characters_and more"), -1) << "a name is at most 20 characters";
    EXPECT_EQ(lgp.IndexOf("absent"), -1);

    TLGPEntry e;
    // Marker values that a failed lookup must leave alone, so a caller can keep a default in the
    // record.
    e.Name = "untouched";
    e.Offset = 77;
    EXPECT_FALSE(lgp.GetEntryByName("absent", e));
    EXPECT_EQ(e.Name, "untouched");
    EXPECT_EQ(e.Offset, 77);
    EXPECT_TRUE(lgp.GetEntryByName("EXACTLY20CHARACTERS_", e));
    EXPECT_EQ(e.Name, "exactly20characters_");
    EXPECT_EQ(e.Name.size(), 20u);
}

// The maximum is twice the entry count, since a full load passes over the entries twice. The step
// is the count divided by 100, rounded down, and a call comes where i mod step is 1. With 199
// entries the step is 1 and the remainder is always 0, so just the final call (398, 398) is left.
TEST_F(LgpReader, ProgressAboutEveryHundredthEntryThenFinal)
{
    LGPProgress = RecordProgress;
    {
        LgpBuilder b;
        for (int i = 0; i < 199; ++i)
            b.Add(std::string("e").append(std::to_string(i)), "d");
        TMemoryStream m = StreamOf(b);
        TLGPFile lgp(m, true);
        EXPECT_EQ(gProgress, (std::vector<std::pair<int32_t, int32_t>> { { 398, 398 } }))
            << "a step of 1 never gives i mod step = 1";
    }
    gProgress.clear();
    {
        LgpBuilder b;
        for (int i = 0; i < 249; ++i)
            b.Add(std::string("e").append(std::to_string(i)), "d");
        b.AddTocAtOffset("bad", 0x7FFFFF00); // index 249: no progress call for an invalid entry
        b.Add("tail", "t");
        b.Add("tail2", "t");
        TMemoryStream m = StreamOf(b);
        TLGPFile lgp(m, true);
        // 252 entries: step 2, maximum 504.
        std::vector<std::pair<int32_t, int32_t>> expected;
        // The first pass reports 1, 3, ... 251, which is 126 calls.
        for (int i = 1; i <= 252; i += 2)
            expected.emplace_back(i, 504);
        // The second pass goes on from 252, so index 1 reports 253 and index 251 reports 503.
        // Index 249 would be due as well, but its offset is invalid, leaving 125 calls before the
        // final one.
        for (int i = 1; i < 252; i += 2)
            if (i != 249)
                expected.emplace_back(252 + i, 504);
        expected.emplace_back(504, 504);
        EXPECT_EQ(gProgress, expected);
    }
}

TEST_F(LgpReader, OpeningTimeGoesToTheLogHook)
{
    LGPLog = RecordLog;
    LgpBuilder b;
    b.Add("x", "1");
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, false);
    // Stops the test here if nothing was logged, because the next line reads element 0. The time
    // varies from run to run, so just the shape of the text is compared.
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_TRUE(std::regex_match(gLog[0], std::regex("Took [0-9]+ms to open file"))) << gLog[0];
}

// A full load visits each data header, takes the length from it and compares its name with the TOC
// name, ignoring case. The trailer is what follows the data at the highest offset. Two records
// share that offset here, and the text must still come out once.
TEST_F(LgpReader, FullLoadReadsLengthsMismatchAndTrailer)
{
    LgpBuilder b;
    b.Add("a.dat", "12345");
    const int x = b.AddData("A.DAT", "xyz");
    b.AddToc("a.dat", x); // same name, other case: no mismatch
    const int y = b.AddData("other", "");
    b.AddToc("y.dat", y); // mismatch, empty entry, highest offset
    b.AddToc("y2", y); // shares the highest offset: tail read once
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, true);
    const std::vector<TLGPEntry>& e = lgp.Entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].Length, 5);
    EXPECT_EQ(e[1].Length, 3);
    EXPECT_EQ(e[1].NameMismatch, 0);
    EXPECT_EQ(e[2].Length, 0);
    EXPECT_EQ(e[2].NameMismatch, 1);
    EXPECT_EQ(e[3].NameMismatch, 1);
    EXPECT_EQ(lgp.Trailer(), "FINAL FANTASY7");
}

// The tail has 300 bytes, so the last 45 are dropped without an error.
TEST_F(LgpReader, FullLoadCutsALongTailTo255)
{
    LgpBuilder b;
    b.Add("a", "1");
    std::string tail;
    for (int i = 0; i < 300; ++i)
        tail.push_back(static_cast<char>('a' + i % 26));
    b.SetTrailer(tail);
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, true);
    EXPECT_EQ(lgp.Trailer(), tail.substr(0, 255));
}

// Each bad record breaks a different bound. With five records the TOC ends at 16 + 5 * 27 = 151,
// so offset 20 lies inside it, and 0xFFFFFFF0 reads as -16. A full load does not fail on them; it
// sets length -2, and the later read is what raises the error.
TEST_F(LgpReader, InvalidOffsetsAreMarkedAndRefused)
{
    LgpBuilder b;
    b.Add("good", "data");
    b.AddTocAtOffset("past", 100000); // header beyond the end
    b.AddTocAtOffset("intoc", 20); // into the header and TOC
    b.AddDataDeclaring("long", "ab", 1000000); // data running past the end
    // The 1 is the index of the data entry, not of a record: "good" is data 0 and "long" is data
    // 1, though its record has index 3.
    b.AddToc("long", 1);
    b.AddTocAtOffset("negative", 0xFFFFFFF0u); // negative as a signed offset
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, true);
    const std::vector<TLGPEntry>& e = lgp.Entries();
    EXPECT_EQ(e[0].Length, 4);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(e[static_cast<size_t>(i)].Length, -2) << e[static_cast<size_t>(i)].Name;
        TMemoryStream out;
        // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
        try {
            ReadLGPEntryData(m, e[static_cast<size_t>(i)], out);
            ADD_FAILURE() << "no error for " << e[static_cast<size_t>(i)].Name;
        } catch (const ELGPError& err) {
            EXPECT_EQ(err.Message(), "LGP TOC has invalid offset!");
        }
        EXPECT_EQ(out.Size(), 0);
    }
}

// A partial load has not marked these records, so the failure shows up as EReadError from the read
// itself and not as ELGPError. The output must stay empty even when the header is readable and
// only the declared length is too big.
TEST_F(LgpReader, NotReadEntriesAreBoundsCheckedWhenRead)
{
    LgpBuilder b;
    b.Add("good", "data");
    b.AddTocAtOffset("past", 100000);
    b.AddDataDeclaring("long", "ab", 0x7FFFFFF0u);
    b.AddToc("long", 1);
    const std::string path = dir.File("bad.lgp");
    b.WriteTo(path);
    TLGPFile lgp(path, false);
    // ReadLGPEntryData takes the archive as a stream, so the same bytes are built again beside the
    // file that ExtractEntry uses.
    TMemoryStream m(b.Build());
    for (int i = 1; i < 3; ++i) {
        TLGPEntry e;
        lgp.GetEntry(i, e);
        TMemoryStream out;
        EXPECT_THROW(ReadLGPEntryData(m, e, out), EReadError) << e.Name;
        EXPECT_THROW(lgp.ExtractEntry(i, out), EReadError) << e.Name;
        EXPECT_EQ(out.Size(), 0);
    }
}

// The destination's position 5 is ignored: three bytes go over "012" and "3456" stays. A caller
// that reuses a stream must empty it first or old bytes remain behind shorter data.
TEST_F(LgpReader, ReadEntryDataCopiesFromPositionZeroWithoutEmptying)
{
    LgpBuilder b;
    b.Add("a", "abc");
    b.Add("empty", "");
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, false);
    TMemoryStream dest(std::string("0123456"));
    dest.SetPosition(5);
    TLGPEntry e;
    lgp.GetEntry(0, e);
    ReadLGPEntryData(m, e, dest);
    EXPECT_EQ(dest.ToString(), "abc3456");
    lgp.GetEntry(1, e);
    TMemoryStream empty;
    ReadLGPEntryData(m, e, empty);
    EXPECT_EQ(empty.Size(), 0);

    // With a known length the header is skipped, not read.
    m.SetPosition(0);
    TLGPFile full(m, true);
    full.GetEntry(0, e);
    EXPECT_EQ(e.Length, 3);
    TMemoryStream again;
    ReadLGPEntryData(m, e, again);
    EXPECT_EQ(again.ToString(), "abc");
}

// Unlike ReadLGPEntryData, ExtractEntry starts at the destination's current position, here 2, so
// the data land behind "XY".
TEST_F(LgpReader, ExtractEntryWritesAtDestPositionAndEmptyGivesNothing)
{
    LgpBuilder b;
    b.Add("a", "abc");
    b.Add("empty", "");
    const std::string path = dir.File("x.lgp");
    b.WriteTo(path);
    TLGPFile lgp(path, false);
    TMemoryStream dest(std::string("XY"));
    dest.SetPosition(2);
    lgp.ExtractEntry(0, dest);
    EXPECT_EQ(dest.ToString(), "XYabc");
    EXPECT_EQ(Extract(lgp, 1), "");
}

// Bytes 12 to 15 hold the record count, lowest byte first. Five records would need the file to
// reach 16 + 135 = 151 bytes, and 2^31 - 1 records would need about 58 GB, so the count must be
// held against the stream's size before memory is taken for it. Setting byte 15 to 0x80 makes the
// count negative, which is reported as a format error instead of a read error.
TEST_F(LgpReader, BrokenHeadersFailWithoutHugeAllocations)
{
    struct Case {
        const char* label;
        std::string bytes;
        bool lgpError; // else a read error
    };
    std::string shortToc = LgpBuilder().BuildString();
    shortToc[12] = 5; // five records announced, none there
    std::string hugeCount = LgpBuilder().BuildString();
    hugeCount[12] = hugeCount[13] = hugeCount[14] = '\xFF';
    hugeCount[15] = '\x7F';
    std::string negative = LgpBuilder().BuildString();
    negative[15] = '\x80';
    const Case cases[] = {
        { "shorter than the header", std::string("\0\0SQUARESOFT\1", 13), false },
        { "TOC past the end", shortToc, false },
        { "count 2^31 - 1", hugeCount, false },
        { "negative count", negative, true },
    };
    for (const Case& c : cases) {
        TMemoryStream m { std::string(c.bytes) };
        if (c.lgpError)
            EXPECT_THROW(TLGPFile(m, false), ELGPError) << c.label;
        else
            EXPECT_THROW(TLGPFile(m, false), EReadError) << c.label;
    }
}

// These calls reopen the archive by name, and an object loaded from a stream has none, so they
// must refuse rather than try to open an empty path.
TEST_F(LgpReader, StreamObjectsCannotReachAFile)
{
    LgpBuilder b;
    b.Add("a", "abc");
    TMemoryStream m = StreamOf(b);
    TLGPFile lgp(m, false);
    EXPECT_EQ(lgp.FileName(), "");
    TMemoryStream out;
    EXPECT_THROW(lgp.ExtractEntry(0, out), ELGPError);
    EXPECT_THROW(lgp.ReplaceEntryByAppend(0, out), ELGPError);
    EXPECT_THROW(lgp.ReloadOffsets(), ELGPError);
    EXPECT_THROW(lgp.Validate(), ELGPError);
}

// The data before the end text never move. Three records end at 16 + 81 = 97, the two entries take
// 28 and 26 bytes, and so the end text starts at 151. The new header goes there, then the 14 data
// bytes, then the end text again.
TEST_F(LgpReader, FastAppendPutsTheEntryWhereTheEndTextStood)
{
    LgpBuilder b;
    const int a = b.Add("a.dat", "aaaa");
    b.Add("b.dat", "bb");
    b.AddToc("alias", a);
    const std::string path = dir.File("fast.lgp");
    b.WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);

    TLGPFile lgp(path, false);
    TMemoryStream data(std::string("new data for a"));
    data.SetPosition(3); // the whole stream is written, from its first byte
    lgp.ReplaceEntryByAppend(0, data);

    const std::vector<uint8_t> after = ReadFileBytes(path);
    const size_t trailerStart = before.size() - kEndText.size();
    // Everything before the old end text is unchanged but TOC record 0's offset.
    std::vector<uint8_t> expected(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(trailerStart));
    // Byte 20 of a record starts its offset, stored lowest byte first. Two bytes suffice because
    // both the old and the new offset are below 65536, so the upper two are already zero.
    expected[16 + 20] = static_cast<uint8_t>(trailerStart);
    expected[16 + 21] = static_cast<uint8_t>(trailerStart >> 8);
    // A data header is the name padded with zeros to 20 bytes, then the length in four bytes: 0x0E
    // is 14.
    const std::string header = std::string("a.dat") + std::string(15, '\0') + std::string("\x0E\0\0\0", 4);
    expected.insert(expected.end(), header.begin(), header.end());
    const std::string tail = "new data for a" + kEndText;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 2), "aaaa") << "the shared record keeps the old data";

    // The object's own record is updated along with the file, so no reload is needed before the
    // next extraction.
    TLGPEntry e;
    lgp.GetEntry(0, e);
    EXPECT_EQ(e.Offset, static_cast<int32_t>(trailerStart));
    EXPECT_EQ(e.Length, 14);
    EXPECT_EQ(Extract(lgp, 0), "new data for a");

    // A second append goes behind the first, and the in-place updater still
    // walks every entry.
    TMemoryStream more(std::string("bbb"));
    lgp.ReplaceEntryByAppend(1, more);
    const std::vector<uint8_t> twice = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(twice), "");
    TRawLGPFile raw(path);
    EXPECT_TRUE(raw.TocConsistent());
    // Two original entries and two appended ones. The replaced data stay in the file as entries,
    // and for "b.dat" no record names them any more.
    EXPECT_EQ(raw.DataCount(), 4);
    EXPECT_EQ(raw.Trailer(), kEndText);
}

// Offset 5000 lies past the end of this small file. The append must fail before its first write,
// although record 0, the one being replaced, is itself valid.
TEST_F(LgpReader, FastAppendRefusesAnArchiveItCannotWalk)
{
    LgpBuilder b;
    b.Add("a.dat", "aaaa");
    b.AddTocAtOffset("lost", 5000);
    const std::string path = dir.File("bad.lgp");
    b.WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    TLGPFile lgp(path, false);
    TMemoryStream data(std::string("x"));
    EXPECT_THROW(lgp.ReplaceEntryByAppend(0, data), ELGPError);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// The in-place updater holds a lock while its file is open. Plain loading and extraction get past
// it, but the refresh calls are refused just like the append. An idle TLGPFile does not block the
// updater, which opens here while lgp exists.
TEST_F(LgpReader, WritersWaitForTheInPlaceUpdaterReadersDoNot)
{
    LgpBuilder b;
    b.Add("a.dat", "aaaa");
    const std::string path = dir.File("locked.lgp");
    b.WriteTo(path);
    TLGPFile lgp(path, false);
    {
        TRawLGPFile raw(path);
        TLGPFile reader(path, false);
        EXPECT_EQ(Extract(reader, 0), "aaaa");
        TMemoryStream data(std::string("x"));
        EXPECT_THROW(lgp.ReplaceEntryByAppend(0, data), EFOpenError);
        EXPECT_THROW(lgp.ReloadOffsets(), EFOpenError);
        EXPECT_THROW(lgp.Validate(), EFOpenError);
        // Releasing the file gives up the lock without destroying the updater, so Validate passes
        // between this call and ReopenFile.
        raw.ReleaseFile();
        lgp.Validate();
        raw.ReopenFile();
    }
    TMemoryStream data(std::string("x"));
    lgp.ReplaceEntryByAppend(0, data);
    EXPECT_EQ(Extract(lgp, 0), "x");
}

TEST_F(LgpReader, ReloadOffsetsAndValidateRefreshRecords)
{
    LgpBuilder b;
    b.Add("a.dat", "aaaa");
    b.Add("b.dat", "bb");
    const std::string path = dir.File("r.lgp");
    b.WriteTo(path);
    TLGPFile lgp(path, true);
    // Kept to show that the sort order goes stale: entry 0 moves behind entry 1, yet ReloadOffsets
    // leaves the order as it was first computed.
    const std::vector<int32_t> sortedBefore = lgp.SortedEntries();
    {
        TRawLGPFile raw(path);
        TMemoryStream longer(std::string("a much longer text"));
        // 18 bytes do not fit in the 4 that entry 0 had, so the updater moves it behind "b.dat".
        ASSERT_TRUE(raw.ReplaceEntry(0, longer));
    }
    lgp.ReloadOffsets();
    TLGPEntry e;
    lgp.GetEntry(0, e);
    EXPECT_EQ(e.Name, "a.dat");
    // The new offset may lead to other data, so the old length is thrown away until Validate or a
    // read fetches it again.
    EXPECT_EQ(e.Length, -1);
    EXPECT_GT(e.Offset, static_cast<int32_t>(b.HeaderPos(1)));
    EXPECT_EQ(lgp.SortedEntries(), sortedBefore) << "the order is not recomputed";
    lgp.Validate();
    lgp.GetEntry(0, e);
    EXPECT_EQ(e.Length, 18);
    EXPECT_EQ(e.NameMismatch, 0);
    EXPECT_EQ(Extract(lgp, 0), "a much longer text");

    // Truncating the file makes the appended entry invalid; a mismatch sticks.
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Cuts the file 10 bytes into entry 0's header, which is 24 bytes long, so not even its length
    // can be read.
    bytes.resize(static_cast<size_t>(e.Offset) + 10);
    // Changes the first letter of the name in entry 1's data header while its TOC name stays,
    // which makes the mismatch.
    bytes[static_cast<size_t>(b.HeaderPos(1))] = 'X';
    WriteFileBytes(path, bytes);
    lgp.Validate();
    lgp.GetEntry(0, e);
    EXPECT_EQ(e.Length, -2);
    lgp.GetEntry(1, e);
    EXPECT_EQ(e.NameMismatch, 1);
    bytes[static_cast<size_t>(b.HeaderPos(1))] = 'b';
    WriteFileBytes(path, bytes);
    lgp.Validate();
    lgp.GetEntry(1, e);
    EXPECT_EQ(e.NameMismatch, 1) << "a 1 is never reset";
}

// The file has an end text in the middle and none at its end. The append must not take the inner
// one for the end of the data, or it would write over the current "a" behind it.
TEST_F(LgpReader, FastAppendOnAnArchiveOlderToolsAppendedTo)
{
    // Older tools wrote new data behind the end text and none after it.
    LgpBuilder b;
    b.AddData("a", "old a");
    b.Add("b", "bbbb");
    b.AddRaw(kEndText);
    const int a2 = b.AddData("a", "new a");
    b.SetTrailer("");
    b.AddToc("a", a2);
    const std::string path = dir.File("old.lgp");
    b.WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);

    TLGPFile lgp(path, false);
    TMemoryStream data(std::string("newest b"));
    // Record 0 is "b", because the first "a" was added as data without a record.
    lgp.ReplaceEntryByAppend(0, data);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    // With no end text to replace, the whole old file stays: 170 bytes, plus a 24-byte header, 8
    // data bytes and a new end text of 14 make 216.
    ASSERT_EQ(after.size(), before.size() + 24 + 8 + kEndText.size());
    // The comparison starts behind record 0, whose offset is the one thing in the old bytes that
    // may change.
    EXPECT_TRUE(std::equal(before.begin() + 16 + 27, before.end(), after.begin() + 16 + 27));
    EXPECT_EQ(LgpReadToc(after)[0].offset, before.size());
    EXPECT_EQ(std::string(after.end() - 14, after.end()), kEndText);
    EXPECT_EQ(LgpEntryData(after, 0), "newest b");
    EXPECT_EQ(LgpEntryData(after, 1), "new a");
    TRawLGPFile raw(path);
    EXPECT_TRUE(raw.TocConsistent());
    EXPECT_EQ(raw.Trailer(), kEndText);
}
