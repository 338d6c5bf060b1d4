// The editor's three ways of writing a level into an archive, on synthetic
// archives: every entry is checked byte for byte afterwards, and a write that
// fails leaves the file exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "editor/LevelArchiveWriter.h"
#include "tests/fixtures/FileSizeLimit.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/writekill/WriteKill.h"

using namespace lgpfixture;

namespace {

struct Sample {
    LgpBuilder builder;
    int a = 0, b = 0, c = 0, aliasRecord = 0;
};

// a.dat (100 x 'A'), b.dat (50 x 'B'), alias -> a.dat, c.dat (30 x 'C', last).
Sample MakeSample()
{
    Sample s;
    s.a = s.builder.Add("a.dat", std::string(100, 'A'));
    s.b = s.builder.Add("b.dat", std::string(50, 'B'));
    s.aliasRecord = s.builder.AddToc("alias", s.a);
    s.c = s.builder.Add("c.dat", std::string(30, 'C'));
    return s;
}

TMemoryStream Data(const std::string& bytes)
{
    return TMemoryStream(bytes);
}

struct RawCase {
    const char* name;
    size_t tocIndex;      // a.dat 0, b.dat 1, alias 2, c.dat 3
    size_t newLength;
    ArchiveSaveOutcome outcome;
    bool aliasKeepsOld;   // the alias record still reads the old data of a.dat
    bool sameFileSize;
};

const RawCase kRawCases[] = {
    {"same length stays in place", 0, 100, ArchiveSaveOutcome::InPlace, false, true},
    {"eight shorter leaves a gap record", 0, 92, ArchiveSaveOutcome::InPlace, false, true},
    {"much shorter leaves a gap record", 0, 10, ArchiveSaveOutcome::InPlace, false, true},
    {"seven shorter is appended", 0, 93, ArchiveSaveOutcome::Appended, true, false},
    {"longer is appended", 0, 150, ArchiveSaveOutcome::Appended, true, false},
    {"last entry grows in place", 3, 300, ArchiveSaveOutcome::InPlace, false, false},
    {"last entry shrinks in place", 3, 5, ArchiveSaveOutcome::InPlace, false, false},
};

}  // namespace

TEST(ArchiveSave, InPlaceOrAppendRule)
{
    for (const RawCase& c : kRawCases) {
        SCOPED_TRACE(c.name);
        LgpTempDir dir;
        Sample s = MakeSample();
        const std::string path = dir.File("flevel.lgp");
        s.builder.WriteTo(path);
        const std::vector<uint8_t> before = ReadFileBytes(path);
        const std::string newData(c.newLength, 'X');
        {
            TRawLGPFile raw(path);
            TMemoryStream data = Data(newData);
            EXPECT_EQ(SaveEntryIntoRawArchive(raw, static_cast<int32_t>(c.tocIndex), data), c.outcome);
        }
        const std::vector<uint8_t> after = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(after), "");
        EXPECT_EQ(after.size() == before.size(), c.sameFileSize);
        // Every entry byte for byte.
        std::vector<std::string> expected = {std::string(100, 'A'), std::string(50, 'B'), std::string(100, 'A'),
                                             std::string(30, 'C')};
        expected[c.tocIndex] = newData;
        if (c.tocIndex == 0 && !c.aliasKeepsOld)
            expected[2] = newData;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(LgpEntryData(after, i), expected[i]) << "entry " << i;
        // The archive opens again and a second save works on what is on disk.
        TRawLGPFile again(path);
        EXPECT_TRUE(again.TocConsistent());
        TMemoryStream second = Data("second");
        SaveEntryIntoRawArchive(again, 1, second);
        EXPECT_EQ(LgpEntryData(ReadFileBytes(path), 1), "second");
    }
}

TEST(ArchiveSave, NoDataEntryAtTheOffsetWritesNothing)
{
    LgpTempDir dir;
    Sample s = MakeSample();
    s.builder.AddTocAtOffset("stray", 20);  // inside the TOC: no data entry starts there
    const std::string path = dir.File("flevel.lgp");
    s.builder.WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    TRawLGPFile raw(path);
    TMemoryStream data = Data("new");
    const int32_t stray = raw.TocCount() - 1;
    EXPECT_EQ(SaveEntryIntoRawArchive(raw, stray, data), ArchiveSaveOutcome::NoDataEntry);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(ArchiveSave, FastAppendGrowsByTheNewData)
{
    LgpTempDir dir;
    Sample s = MakeSample();
    const std::string path = dir.File("flevel.lgp");
    s.builder.WriteTo(path);
    const size_t before = ReadFileBytes(path).size();
    TLGPFile lgp(path, false);
    TMemoryStream data = Data(std::string(20, 'Z'));
    SaveEntryByAppend(lgp, 1, data);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(after.size(), before + 24 + 20);
    EXPECT_EQ(LgpEntryData(after, 1), std::string(20, 'Z'));
    EXPECT_EQ(LgpEntryData(after, 0), std::string(100, 'A'));
    EXPECT_EQ(LgpEntryData(after, 3), std::string(30, 'C'));
}

TEST(ArchiveSave, MergeAppendsUnderTheChosenNameAndRepointsOneRecord)
{
    LgpTempDir dir;
    Sample s = MakeSample();
    const std::string path = dir.File("other.lgp");
    s.builder.WriteTo(path);
    {
        TRawLGPFile target(path);
        TMemoryStream data = Data("merged level");
        MergeEntryIntoRawArchive(target, 0, data);
    }
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 0), "merged level");
    EXPECT_EQ(LgpEntryData(after, 2), std::string(100, 'A'));  // alias keeps the old data
    EXPECT_EQ(LgpHeaderName(after, LgpReadToc(after)[0].offset), "a.dat");
    EXPECT_EQ(LgpEntryData(after, 1), std::string(50, 'B'));
}

// A write that runs out of room (the file size limit stands in for a full
// disk) leaves every byte of the archive as it was.
TEST(ArchiveSave, FailedWritesLeaveTheArchiveAsItWas)
{
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        LgpTempDir dir;
        Sample s = MakeSample();
        const std::string path = dir.File("flevel.lgp");
        s.builder.WriteTo(path);
        const std::vector<uint8_t> before = ReadFileBytes(path);
        std::unique_ptr<TRawLGPFile> raw;
        std::unique_ptr<TLGPFile> fast;
        if (way == 1)
            fast = std::make_unique<TLGPFile>(path, false);
        else
            raw = std::make_unique<TRawLGPFile>(path);
        TMemoryStream data = Data(std::string(4000, 'Y'));

        bool raised = false;
        try {
            const FileSizeLimit full(before.size() + 100);
            if (way == 0)
                SaveEntryIntoRawArchive(*raw, 0, data);
            else if (way == 1)
                SaveEntryByAppend(*fast, 0, data);
            else
                MergeEntryIntoRawArchive(*raw, 1, data);
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(ReadFileBytes(path), before);
        if (raw) {
            // The object follows the restored file: a fitting save works.
            TMemoryStream small = Data("fits");
            EXPECT_EQ(SaveEntryIntoRawArchive(*raw, 1, small), ArchiveSaveOutcome::InPlace);
            EXPECT_EQ(LgpEntryData(ReadFileBytes(path), 1), "fits");
            EXPECT_EQ(LgpCheckInvariants(ReadFileBytes(path)), "");
        }
    }
}

// A save refused because another program holds the archive "restored" its
// snapshot afterwards through a handle of its own, without the lock, and so
// wrote into the archive under the other program's hands. A write path that
// did not get the lock now writes nothing at all: not one byte, not even the
// same bytes again (the file's modification time stays).
TEST(ArchiveSave, ARefusedSaveWritesNothing)
{
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        LgpTempDir dir;
        Sample s = MakeSample();
        const std::string path = dir.File("flevel.lgp");
        s.builder.WriteTo(path);
        std::unique_ptr<TRawLGPFile> raw;
        std::unique_ptr<TLGPFile> fast;
        if (way == 1) {
            fast = std::make_unique<TLGPFile>(path, false);
        } else {
            // Released for a tool, as the main window does around a tool call.
            raw = std::make_unique<TRawLGPFile>(path);
            raw->ReleaseFile();
        }
        // Another program holds the archive for writing.
        TRawLGPFile other(path);
        const timespec past[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        const std::vector<uint8_t> before = ReadFileBytes(path);
        TMemoryStream data = Data(std::string(4000, 'Y'));
        if (way == 0)
            EXPECT_ANY_THROW(SaveEntryIntoRawArchive(*raw, 0, data));
        else if (way == 1)
            EXPECT_ANY_THROW(SaveEntryByAppend(*fast, 0, data));
        else
            EXPECT_ANY_THROW(MergeEntryIntoRawArchive(*raw, 1, data));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 946684800) << "the archive was written";
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

// The save, the fast append and the merge killed at every write they make:
// each record reads its old or its new data, the archive opens consistent,
// and the next save is taken and leaves a well-formed archive. Failing at
// any write instead, they leave the archive as it was.
TEST(ArchiveSave, AKillAtAnyWriteLeavesOldOrNewData)
{
    const std::string x100(100, 'X'), x10(10, 'X'), x150(150, 'X'), x300(300, 'X');
    const struct {
        const char* name;
        int way; // 0 save into the held archive, 1 fast append, 2 merge
        int32_t record;
        const std::string& data;
        std::vector<size_t> reading; // the records that read the new data
    } kCases[] = {
        { "save in place", 0, 0, x100, { 0, 2 } },
        { "save in place, shorter", 0, 0, x10, { 0, 2 } },
        { "save of the last entry, longer", 0, 3, x300, { 3 } },
        { "save appended", 0, 0, x150, { 0 } },
        { "fast append", 1, 1, x150, { 1 } },
        { "merge", 2, 3, x10, { 3 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        const std::vector<uint8_t> original = MakeSample().builder.Build();
        const std::vector<std::string> old
            = { std::string(100, 'A'), std::string(50, 'B'), std::string(100, 'A'), std::string(30, 'C') };
        const auto write = [&] {
            TMemoryStream data = Data(c.data);
            if (c.way == 1) {
                TLGPFile lgp(path, false);
                SaveEntryByAppend(lgp, c.record, data);
                return;
            }
            TRawLGPFile raw(path);
            if (c.way == 0)
                SaveEntryIntoRawArchive(raw, c.record, data);
            else
                MergeEntryIntoRawArchive(raw, c.record, data);
        };
        const int writes = writekill::KillAtEveryWrite([&] { WriteFileBytes(path, original); }, write,
            [&](int n) {
                SCOPED_TRACE("killed at write " + std::to_string(n));
                const std::vector<uint8_t> bytes = ReadFileBytes(path);
                for (size_t i = 0; i < old.size(); ++i) {
                    const std::string got = LgpEntryData(bytes, i);
                    const bool isNew
                        = got == c.data && std::find(c.reading.begin(), c.reading.end(), i) != c.reading.end();
                    EXPECT_TRUE(got == old[i] || isNew) << "entry " << i << " holds " << got.size() << " bytes";
                }
                TRawLGPFile raw(path);
                EXPECT_TRUE(raw.TocConsistent());
                TMemoryStream second = Data("second");
                EXPECT_EQ(SaveEntryIntoRawArchive(raw, 1, second), ArchiveSaveOutcome::InPlace);
                EXPECT_EQ(LgpCheckInvariants(ReadFileBytes(path)), "");
            });
        EXPECT_GT(writes, 1);
        const std::vector<uint8_t> after = ReadFileBytes(path);
        EXPECT_EQ(LgpCheckInvariants(after), "");
        for (size_t i : c.reading)
            EXPECT_EQ(LgpEntryData(after, i), c.data) << "entry " << i;
        // A write that fails at any step instead leaves the archive as it was.
        writekill::FailAtEveryWrite([&] { WriteFileBytes(path, original); }, write,
            [&](int n) { EXPECT_EQ(ReadFileBytes(path), original) << "failed at write " << n; });
    }
}

TEST(ArchiveSave, ChangeFileExt)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/levels/level1", "/levels/level1.NEW"},
        {"/levels/level1.dat", "/levels/level1.NEW"},
        {"/lev.els/level1", "/lev.els/level1.NEW"},
        {"level1.lgp.bak", "level1.lgp.NEW"},
        {"/a/.hidden", "/a/.NEW"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeFileExt(c.in, ".NEW"), c.out) << c.in;
}
