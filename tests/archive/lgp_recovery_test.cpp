// Archives after damage, kills and two programs at once: a wrong TOC offset
// that repair mends, an append cut off at the end of the file, leftovers of a
// killed create, links planted at temporary names, and writers that must not
// interleave.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "archive/LGPLayout.h"
#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "platform/Files.h"
#include "tests/fixtures/FileSizeLimit.h"
#include "tests/fixtures/LgpBuilder.h"

using namespace lgpfixture;
namespace fs = std::filesystem;

namespace {

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Data bytes that never read as a data header: no run of zero bytes.
std::string Payload(char c, size_t n)
{
    std::string s(n, c);
    for (size_t i = 0; i < n; i += 7)
        s[i] = static_cast<char>(c + 1);
    return s;
}

// a, b, c, d with distinct data; the data of each is 60 bytes.
LgpBuilder FourEntries()
{
    LgpBuilder b;
    for (char c : std::string("abcd"))
        b.Add(std::string(1, c) + ".dat", Payload(static_cast<char>(c - 'a' + 'A'), 60));
    return b;
}

void ExpectEveryEntryReadsItsOwnData(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    for (char c : std::string("abcd"))
        EXPECT_EQ(LgpEntryDataByName(bytes, std::string(1, c) + ".dat"),
            Payload(static_cast<char>(c - 'a' + 'A'), 60))
            << c;
}

void SetTocOffset(const std::string& path, size_t index, uint32_t offset)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    const size_t at = 16 + 27 * index + 20;
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (8 * i));
    WriteFileBytes(path, bytes);
}

// The 24 bytes of a data header, for left-over bytes that read as one.
std::string HeaderBytes(const std::string& name, uint32_t length)
{
    std::string h = name.substr(0, 20);
    h.resize(20, '\0');
    for (int i = 0; i < 4; ++i)
        h += static_cast<char>(length >> (8 * i));
    return h;
}

// The data of every TOC record that points at a data entry the walk finds.
std::map<int32_t, std::string> Readable(const std::string& path)
{
    std::map<int32_t, std::string> data;
    TRawLGPFile raw(path);
    for (int32_t i = 0; i < raw.TocCount(); ++i) {
        TLGPTocEntry t;
        raw.GetTocEntry(i, t);
        if (raw.IndexOfDataEntry(t.DataOffset) < 0)
            continue;
        TMemoryStream m;
        raw.ReadEntry(i, m);
        data[i] = m.ToString();
    }
    return data;
}

// Left-over bytes in front of an entry with an empty header name (record 1,
// "s.dat") read as a data header reaching over it and over the entry behind
// it, "w.dat" under record 2 ("b.dat"). The walk steps over them only because
// a record names that well-formed header within their reach.
LgpBuilder LeftOverHeaderKeptOffByARecord()
{
    LgpBuilder b;
    b.Add("a.dat", "AAAA");
    b.AddRaw(HeaderBytes("", 24 + 24 + 4));
    b.AddToc("s.dat", b.AddData("", ""));
    b.AddToc("b.dat", b.AddData("w.dat", "WWWW"));
    b.Add("b.dat", "BBBB");
    return b;
}

// Record 1 ("x.dat") points at "h.dat", whose data hold the header of an
// entry "d.dat" of some other archive, reaching over "e.dat" (record 2) to
// the true "x.dat"; record 3 names that inner header. The walk finds "e.dat"
// only because it goes through "h.dat".
LgpBuilder HeaderInsideAnEntrysData()
{
    LgpBuilder b;
    b.Add("a.dat", "AAAA");
    const int h = b.AddData("h.dat", "12345678" + HeaderBytes("d.dat", 4 + 24 + 4) + "dddd");
    b.AddToc("x.dat", h);
    b.Add("e.dat", "EEEE");
    b.AddData("x.dat", "XXXX");
    // The record added here moves the data area by 27 bytes.
    b.AddTocAtOffset("d.dat", b.HeaderPos(h) + 27 + 24 + 8);
    return b;
}

// The last entry (an empty header name, under records 1 and 2) behind
// left-over bytes that read as a header running past the end of the file:
// once the file is long enough they hold data and swallow it.
LgpBuilder LeftOverHeaderInFrontOfTheLastEntry()
{
    LgpBuilder b;
    b.Add("a.dat", "AAAA");
    b.AddDataDeclaring("", "", 100);
    const int shared = b.AddData("", "");
    b.AddToc(std::string("b\0junk", 6), shared);
    b.AddToc(std::string("c\0junk", 6), shared);
    return b;
}

// A process id that no longer runs: a child that has exited and been reaped.
pid_t DeadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Runs a change that must be refused because it would hide an entry; the
// refusal names that entry (`hides` is the start of its part of the message).
template <class Change>
void ExpectRefusedAsHiding(Change change, const std::string& hides)
{
    try {
        change();
        ADD_FAILURE() << "the change was taken";
    } catch (const ELGPError& e) {
        EXPECT_NE(std::string(e.what()).find("would hide entry " + hides), std::string::npos) << e.what();
    }
}

} // namespace

// One wrong TOC offset, pointing into the data of its own entry (first,
// middle or last), hid that entry and every one after it from the walk, so
// repair could not find them. The walk now goes header by header.
TEST(LgpRecovery, RepairMendsAnOffsetIntoTheEntrysOwnData)
{
    for (size_t wrong = 0; wrong < 4; ++wrong) {
        SCOPED_TRACE(wrong);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        const LgpBuilder b = FourEntries();
        b.WriteTo(path);
        SetTocOffset(path, wrong, b.HeaderPos(static_cast<int>(wrong)) + 24 + 5);
        {
            TRawLGPFile raw(path);
            EXPECT_EQ(raw.DataCount(), 4) << "every data entry is walked";
            EXPECT_FALSE(raw.TocConsistent());
        }
        RepairLGP(path);
        ExpectEveryEntryReadsItsOwnData(path);
        EXPECT_EQ(LgpCheckInvariants(ReadFileBytes(path)), "");

        // The archive can be updated and packed again.
        TLGPFile lgp(path, false);
        TMemoryStream fresh(std::string("fresh data"));
        lgp.ReplaceEntryByAppend(static_cast<int32_t>(wrong), fresh);
        PackLGP(path);
        const std::vector<uint8_t> packed = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(packed), "");
        EXPECT_EQ(LgpEntryData(packed, wrong), "fresh data");
        // The old data are dropped, those of the first entry too: they stand
        // right after the TOC and lead to the next entry, so the walk starts
        // there and does not take them for a validation block.
        EXPECT_EQ(packed.size(), b.Build().size() + 24 + 10 - (24 + 60));
    }
}

// One bit of entry 0's offset flipped: into the TOC, past the next entry's
// header, past the end of the file. The walk started at the lowest offset
// that held a header, took entry 0's data for a validation block, and repair
// reported success with entry 0 still unreadable. The walk now starts right
// after the TOC, where entry 0's header stands, and repair gives it back.
TEST(LgpRecovery, RepairGivesBackTheFirstEntryAfterABitFlip)
{
    const LgpBuilder b = FourEntries();
    const uint32_t first = b.HeaderPos(0);
    const struct {
        const char* where;
        uint32_t bit;
    } kFlips[] = {
        { "into the TOC", 1u << 6 },
        { "into the data of the next entry", 1u << 7 },
        { "into the header of the last entry", 1u << 8 },
        { "past the end of the file", 1u << 20 },
        { "far past the end of the file", 1u << 31 },
    };
    for (const auto& f : kFlips) {
        SCOPED_TRACE(f.where);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        b.WriteTo(path);
        SetTocOffset(path, 0, first ^ f.bit);
        {
            TRawLGPFile raw(path);
            EXPECT_EQ(raw.FirstInconsistentToc(), 0);
            EXPECT_EQ(raw.DataCount(), 4) << "entry 0's data are walked, not a validation block";
            EXPECT_TRUE(raw.ValidationBlock().empty());
        }
        RepairLGP(path);
        ExpectEveryEntryReadsItsOwnData(path);
        EXPECT_EQ(LgpCheckInvariants(ReadFileBytes(path)), "");
        EXPECT_EQ(ReadFileBytes(path), b.Build());
    }
}

// A table without records names no data: everything after it stays as the
// validation block, and pack leaves such a file alone.
TEST(LgpRecovery, PackLeavesAnArchiveWithoutRecordsAlone)
{
    LgpTempDir dir;
    const std::string path = dir.File("empty.lgp");
    LgpBuilder b;
    b.AddData("orphan.dat", "bytes that read like a data entry");
    b.WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    PackLGP(path);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// An append cut off by a kill or a full disk leaves a data header whose
// length runs past the end of the file. It is free space: the next write or
// pack drops it and the archive ends in its end text again.
TEST(LgpRecovery, ACutOffAppendIsFreeSpace)
{
    enum Way { kFastAppend, kRawAppend, kRawLastInPlace, kPack };
    const struct {
        const char* name;
        Way way;
    } kCases[] = {
        { "fast append", kFastAppend },
        { "in-place updater appends", kRawAppend },
        { "in-place updater rewrites the last entry", kRawLastInPlace },
        { "pack", kPack },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        LgpBuilder b = FourEntries();
        // What a cut-off append leaves: the header and part of the data where
        // the end text stood, and no end text after it.
        b.AddDataDeclaring("a.dat", "only part of the da", 5000);
        b.SetTrailer("");
        b.WriteTo(path);
        const size_t cleanSize = FourEntries().Build().size();

        if (c.way == kFastAppend) {
            TLGPFile lgp(path, false);
            TMemoryStream m(std::string("new a"));
            lgp.ReplaceEntryByAppend(0, m);
        } else if (c.way == kPack) {
            PackLGP(path);
        } else {
            TRawLGPFile raw(path);
            ASSERT_EQ(raw.DataCount(), 4);
            EXPECT_EQ(raw.Trailer(), kEndText);
            TMemoryStream m(std::string(c.way == kRawAppend ? 90 : 10, 'n'));
            ASSERT_TRUE(raw.ReplaceEntry(c.way == kRawAppend ? 0 : 3, m));
        }
        const std::vector<uint8_t> after = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(after), "");
        EXPECT_EQ(Text(after).substr(after.size() - kEndText.size()), kEndText);
        if (c.way == kPack) {
            EXPECT_EQ(after.size(), cleanSize);
        }
        // Every later append still works and keeps the end text.
        TLGPFile lgp(path, false);
        TMemoryStream m(std::string("later"));
        lgp.ReplaceEntryByAppend(1, m);
        const std::vector<uint8_t> later = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(later), "");
        EXPECT_EQ(LgpEntryData(later, 1), "later");
    }
}

// The same cut-off header, when a TOC record names it, is a damaged entry,
// not free space: nothing is written over it.
TEST(LgpRecovery, ANamedCutOffEntryIsNotFreeSpace)
{
    LgpTempDir dir;
    const std::string path = dir.File("flevel.lgp");
    LgpBuilder b = FourEntries();
    const int cut = b.AddDataDeclaring("e.dat", "part", 5000);
    b.AddToc("e.dat", cut);
    b.SetTrailer("");
    b.WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    TLGPFile lgp(path, false);
    TMemoryStream m(std::string("x"));
    EXPECT_THROW(lgp.ReplaceEntryByAppend(0, m), ELGPError);
    EXPECT_THROW(PackLGP(path), ELGPError);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// Left-over bytes between two entries that look like a data header running
// past the end of the file are stepped over while the file is short. An
// append that made the file long enough turned them into a header that
// swallowed the entries behind it (names the walk does not take for a header
// of its own), so a record sharing the appended one's old data pointed at no
// data entry any more. Such an append is refused and the file left as it was.
TEST(LgpRecovery, AnAppendNeverHidesAnotherEntry)
{
    LgpTempDir dir;
    const std::string path = dir.File("flevel.lgp");
    LeftOverHeaderInFrontOfTheLastEntry().WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    {
        TRawLGPFile raw(path);
        ASSERT_TRUE(raw.TocConsistent());
    }

    TLGPFile lgp(path, false);
    TMemoryStream m(Payload('n', 60));
    ExpectRefusedAsHiding([&] { lgp.ReplaceEntryByAppend(2, m); }, "1");
    EXPECT_EQ(ReadFileBytes(path), before);

    // A short append leaves the left-over bytes as they were judged and is
    // taken; every other entry keeps its data.
    TMemoryStream small(std::string("x"));
    lgp.ReplaceEntryByAppend(2, small);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpEntryData(after, 0), "AAAA");
    EXPECT_EQ(LgpEntryData(after, 1), "");
    EXPECT_EQ(LgpEntryData(after, 2), "x");
}

// Left-over bytes between entries are judged by which headers TOC records
// name and by where the file ends. A repair that re-pointed a record away
// from a header, or an in-place update that moved an entry or grew the file,
// made the walk swallow an entry that nothing touched, and its record pointed
// at no data entry any more. Every change is now checked before it is
// written: one that would hide an entry is refused and writes nothing.
TEST(LgpRecovery, NoRepairOrUpdateHidesAnotherEntry)
{
    const struct {
        const char* name;
        LgpBuilder (*fixture)();
        int32_t update; // the record the updater rewrites, -1 for a repair
        size_t size; // of the new data
        int32_t hidden; // the record the change would hide, -1 when it is taken
    } kCases[] = {
        { "repair moves the record that kept left-over bytes off", LeftOverHeaderKeptOffByARecord, -1, 0, 1 },
        { "repair moves the record that led the walk through an entry", HeaderInsideAnEntrysData, -1, 0, 2 },
        { "the updater moves the entry that kept left-over bytes off", LeftOverHeaderKeptOffByARecord, 2, 10, 1 },
        { "the updater grows the last entry and the file", LeftOverHeaderInFrontOfTheLastEntry, 1, 70, 1 },
        { "the updater moves another entry", LeftOverHeaderKeptOffByARecord, 0, 10, -1 },
        { "the updater grows the last entry a little", LeftOverHeaderInFrontOfTheLastEntry, 1, 10, -1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        c.fixture().WriteTo(path);
        const std::vector<uint8_t> before = ReadFileBytes(path);
        std::map<int32_t, std::string> want = Readable(path);
        const auto write = [&] {
            if (c.update < 0) {
                RepairLGP(path);
                return;
            }
            TRawLGPFile raw(path);
            ASSERT_TRUE(raw.TocConsistent());
            TMemoryStream m(Payload('n', c.size));
            ASSERT_TRUE(raw.ReplaceEntry(c.update, m));
        };
        if (c.update < 0) {
            // The plan that the repair checks, on the archive's bytes alone.
            TMemoryStream bytes(before);
            const LGPRepairPlan plan = PlanLGPRepair(bytes, ReadLGPLayout(bytes, path), path);
            EXPECT_EQ(plan.Moves.size(), 1u);
            EXPECT_EQ(plan.Hidden, c.hidden);
        }
        if (c.hidden >= 0) {
            ExpectRefusedAsHiding(write, std::to_string(c.hidden) + " ");
            EXPECT_EQ(ReadFileBytes(path), before);
            continue;
        }
        write();
        const std::vector<LgpTocRecord> toc = LgpReadToc(before);
        for (auto& [i, data] : want)
            if (toc[static_cast<size_t>(i)].offset == toc[static_cast<size_t>(c.update)].offset)
                data = Payload('n', c.size);
        EXPECT_EQ(Readable(path), want);
    }
}

// The editor's save works in steps: the appended data hide nothing and are
// taken; pointing the record at them would hide an entry, and is refused
// without writing.
TEST(LgpRecovery, PointingARecordElsewhereNeverHidesAnotherEntry)
{
    LgpTempDir dir;
    const std::string path = dir.File("flevel.lgp");
    LeftOverHeaderKeptOffByARecord().WriteTo(path);
    const std::map<int32_t, std::string> want = Readable(path);
    TRawLGPFile raw(path);
    TLGPTocEntry t;
    raw.GetTocEntry(2, t);
    TLGPDataEntry e;
    raw.GetDataEntry(raw.IndexOfDataEntry(t.DataOffset), e);
    const std::string grown = "grown w data";
    e.Data = reinterpret_cast<const uint8_t*>(grown.data());
    e.Length = static_cast<uint32_t>(grown.size());
    const int32_t added = raw.AppendDataEntry(e);
    const std::vector<uint8_t> appended = ReadFileBytes(path);
    TLGPDataEntry placed;
    raw.GetDataEntry(added, placed);
    TLGPTocEntry moved = t;
    moved.DataOffset = static_cast<uint32_t>(placed.HeaderPos);
    ExpectRefusedAsHiding([&] { raw.SetTocEntry(2, moved); }, "1 (\"s.dat\")");
    EXPECT_EQ(ReadFileBytes(path), appended);
    TLGPTocEntry kept;
    raw.GetTocEntry(2, kept);
    EXPECT_EQ(kept.DataOffset, t.DataOffset);
    raw.ReleaseFile();
    EXPECT_EQ(Readable(path), want);
}

// An in-place update that ran out of room (the file size limit stands in for
// a full disk) left what it had written; it now puts the bytes back.
TEST(LgpRecovery, AFailedUpdateLeavesTheArchiveAsItWas)
{
    for (const int32_t index : { 1, 3 }) { // appended after the last entry; the last entry grown in place
        SCOPED_TRACE(index);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        FourEntries().WriteTo(path);
        const std::vector<uint8_t> before = ReadFileBytes(path);
        TRawLGPFile raw(path);
        TMemoryStream m(Payload('n', 4000));
        bool raised = false;
        try {
            const FileSizeLimit full(before.size() + 100);
            (void)raw.ReplaceEntry(index, m);
        } catch (const EStreamError&) {
            raised = true;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(ReadFileBytes(path), before);
        // The object still matches the file: a fitting update is taken.
        TMemoryStream small(std::string("fits"));
        ASSERT_TRUE(raw.ReplaceEntry(index, small));
        EXPECT_EQ(LgpEntryData(ReadFileBytes(path), static_cast<size_t>(index)), "fits");
        EXPECT_EQ(LgpCheckInvariants(ReadFileBytes(path)), "");
    }
}

// Two programs appending at once wrote over each other's data. An append now
// holds the archive exclusively, from reading where the data end until the
// TOC record is written; a second one waits for it.
TEST(LgpRecovery, TwoAppendersNeverInterleave)
{
    LgpTempDir dir;
    const std::string path = dir.File("flevel.lgp");
    FourEntries().WriteTo(path);
    constexpr int kRounds = 60;
    const auto appendRounds = [&](int32_t index, char c) {
        TLGPFile lgp(path, false);
        for (int i = 0; i < kRounds; ++i) {
            TMemoryStream m(std::string(200 + static_cast<size_t>(i), c));
            lgp.ReplaceEntryByAppend(index, m);
        }
    };
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            appendRounds(1, 'y');
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    appendRounds(2, 'z');
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 1), std::string(200 + kRounds - 1, 'y'));
    EXPECT_EQ(LgpEntryData(after, 2), std::string(200 + kRounds - 1, 'z'));
    EXPECT_EQ(after.size(), FourEntries().Build().size() + 2 * kRounds * 24 + 2 * kRounds * 200
            + 2 * (kRounds * (kRounds - 1) / 2));
}

// A second writer waits briefly for the one that holds the archive.
TEST(LgpRecovery, AnAppendWaitsForAWriterThatFinishes)
{
    LgpTempDir dir;
    const std::string path = dir.File("flevel.lgp");
    FourEntries().WriteTo(path);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::thread release([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(fd);
    });
    TLGPFile lgp(path, false);
    TMemoryStream m(std::string("after the other writer"));
    EXPECT_NO_THROW(lgp.ReplaceEntryByAppend(0, m));
    release.join();
    EXPECT_EQ(LgpEntryData(ReadFileBytes(path), 0), "after the other writer");
}

// A create over an archive that an updater then opened discarded the
// update. Create now holds the updaters' lock on the old file from its check
// until its rename, so the updater is refused instead.
TEST(LgpRecovery, CreateHoldsTheOutputUntilItIsReplaced)
{
    LgpTempDir dir;
    const std::string src = dir.File("src/");
    fs::create_directories(src);
    WriteFileBytes(src + "a.dat", { 'a' });
    const std::string out = dir.File("out.lgp");
    FourEntries().WriteTo(out);
    static std::string gOut;
    static int gRefused;
    gOut = out;
    gRefused = 0;
    LGPProgress = [](int32_t, int32_t) {
        try {
            TRawLGPFile raw(gOut);
        } catch (const EFOpenError&) {
            ++gRefused;
        }
    };
    const bool made = CreateLGP(src, out, false, false);
    LGPProgress = nullptr;
    ASSERT_TRUE(made);
    EXPECT_EQ(gRefused, 2) << "both progress calls came while the output was held";
    EXPECT_EQ(LgpReadToc(ReadFileBytes(out)).size(), 1u);
}

// A killed create left its temporary file beside the output, under a name
// that a later create of the folder packed in as an entry. Temporary files
// are hidden, and leftovers of processes that no longer run are removed at
// the next write to the folder.
TEST(LgpRecovery, LeftoversOfAKilledCreateAreSkippedAndRemoved)
{
    LgpTempDir dir;
    const std::string src = dir.File("src/");
    fs::create_directories(src);
    WriteFileBytes(src + "a.dat", { 'a', 'a' });
    WriteFileBytes(src + "b.dat", { 'b' });
    const std::string out = src + "out.lgp";

    // A create killed after its first data entry.
    const pid_t child = ::fork();
    if (child == 0) {
        LGPProgress = [](int32_t position, int32_t) {
            if (position == 1)
                ::_exit(3);
        };
        CreateLGP(src, out, false, false);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(fs::exists(out));
    std::vector<std::string> leftovers;
    for (const auto& e : fs::directory_iterator(src))
        if (vellplatform::IsTemporaryFileName(e.path().filename().string()))
            leftovers.push_back(e.path().filename().string());
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0][0], '.') << "hidden";
    // A leftover of a process still running, and other people's files whose
    // names merely look temporary: a number after ".tmp~" that is no running
    // process does not make a file ours.
    const std::string running = ".out.lgp.vell-tmp-" + std::to_string(::getppid()) + "-5";
    const std::string dead = std::to_string(DeadPid());
    const std::vector<std::string> others = { "level.tmp~" + dead, "notes.tmp~" + dead, "report.tmp~" + dead + "-7" };
    WriteFileBytes(src + running, { 'r' });
    for (const std::string& name : others)
        WriteFileBytes(src + name, { 'o' });

    ASSERT_TRUE(CreateLGP(src, out, false, false));
    std::vector<std::string> packed;
    for (const LgpTocRecord& r : LgpReadToc(ReadFileBytes(out)))
        packed.push_back(r.name);
    std::vector<std::string> expected = { "a.dat", "b.dat" };
    expected.insert(expected.end(), others.begin(), others.end());
    EXPECT_EQ(packed, expected) << "a file that only looks temporary is packed like any other";
    EXPECT_FALSE(fs::exists(src + leftovers[0]));
    EXPECT_TRUE(fs::exists(src + running)) << "a running process's file stays";

    // A pack that rewrites the archive beside them leaves them too.
    {
        TRawLGPFile raw(out);
        TMemoryStream longer(std::string(40, 'L'));
        ASSERT_TRUE(raw.ReplaceEntry(0, longer));
    }
    PackLGP(out);
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(src + name)) << name;
}

// A whole-file write went through a fixed temporary name and followed a link
// planted there, overwriting the file it pointed at.
TEST(LgpRecovery, WholeFileWritesNeverFollowAPlantedLink)
{
    LgpTempDir dir;
    const std::string victim = dir.File("victim.txt");
    WriteFileBytes(victim, { 'k', 'e', 'e', 'p' });
    const std::string target = dir.File("entry.dat");
    const std::string pid = std::to_string(::getpid());
    for (const std::string& name : { target + ".tmp~" + pid, dir.File(".entry.dat.vell-tmp-" + pid + "-1") })
        fs::create_symlink(victim, name);

    const LgpBuilder b = FourEntries();
    TMemoryStream archive(b.BuildString());
    TLGPFile lgp(archive, false);
    TLGPEntry e;
    lgp.GetEntry(2, e);
    ExtractLGPEntryToFile(archive, e, target);
    EXPECT_EQ(Text(ReadFileBytes(target)), Payload('C', 60));
    WriteWholeFile(target, "direct", 6);
    EXPECT_EQ(Text(ReadFileBytes(target)), "direct");
    EXPECT_EQ(Text(ReadFileBytes(victim)), "keep");
}
