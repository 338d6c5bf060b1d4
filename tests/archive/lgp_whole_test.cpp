// CreateLGP, PackLGP, RepairLGP, ExtractLGPEntryToFile and entry names used
// as file names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "platform/Files.h"
#include "platform/SafePath.h"
#include "tests/fixtures/LgpBuilder.h"

using namespace lgpfixture;
namespace fs = std::filesystem;

namespace {

using ProgressList = std::vector<std::pair<int32_t, int32_t>>;
// These globals exist because the hooks are plain functions with no state of their own. They
// outlive each fixture object, so SetUp empties them before a test starts.
ProgressList gProgress;
std::vector<std::string> gLog;
// Optional second stage of RecordProgress. It lets a test act in the middle of an archive
// operation, at a chosen progress position.
std::function<void(int32_t, int32_t)> gOnProgress;

// Records the call before running gOnProgress, so the step is kept even when the callback goes on
// to disturb the files being worked on.
void RecordProgress(int32_t position, int32_t maximum)
{
    gProgress.emplace_back(position, maximum);
    if (gOnProgress)
        gOnProgress(position, maximum);
}

void RecordLog(const std::string& text)
{
    gLog.push_back(text);
}

// Writes exactly the characters of the text, with no terminator or newline, so the expected
// archive sizes can count them: "A" makes a file of 1 byte, "" one of 0 bytes.
void WriteText(const std::string& path, const std::string& text)
{
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> LogLinesWith(const std::string& prefix)
{
    TStringList lines;
    DebugLogGet(lines);
    std::vector<std::string> out;
    // rfind with start 0 can match only at position 0, which makes it a prefix test. Lines written
    // by other parts of the program are dropped and log order is kept.
    for (int i = 0; i < lines.Count(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            out.push_back(lines[i]);
    return out;
}

// Builds the expected progress calls with both ends included: Steps(0, 3, 3) gives (0,3), (1,3),
// (2,3), (3,3), one call more than the maximum.
ProgressList Steps(int32_t from, int32_t to, int32_t maximum)
{
    ProgressList p;
    for (int32_t i = from; i <= to; ++i)
        p.emplace_back(i, maximum);
    return p;
}

// Gives each test a temporary folder with an empty "src" folder inside. Output archives go beside
// src, so they are not among the files to pack unless a test puts them there on purpose.
class LgpWhole : public ::testing::Test {
protected:
    void SetUp() override
    {
        gProgress.clear();
        gLog.clear();
        gOnProgress = nullptr;
        // The trailing slash is relied on by the tests, which append file names directly to src.
        src = dir.Path() + "src/";
        fs::create_directory(src);
    }
    void TearDown() override
    {
        // The hooks are global and would otherwise stay set for whichever test runs next.
        // gOnProgress may also hold a lambda that captured this fixture, which is about to be
        // destroyed.
        LGPProgress = nullptr;
        LGPLog = nullptr;
        gOnProgress = nullptr;
    }
    LgpTempDir dir;
    std::string src;
};

} // namespace

TEST_F(LgpWhole, CreateSortsCutsNamesAndStreamsTheData)
{
    WriteText(src + "beta.dat", "BBBB");
    WriteText(src + "Alpha.dat", "A");
    WriteText(src + "empty", "");
    WriteText(src + "a_name_longer_than_twenty.bin", "long");
    // The hidden file and the subfolder with its content must be skipped. Only the four plain
    // files above count, hence n = 4 below.
    WriteText(src + ".hidden", "never");
    fs::create_directory(src + "subfolder");
    WriteText(src + "subfolder/inner", "never");
    const std::string out = dir.File("out.lgp");
    LGPProgress = RecordProgress;

    // The folder is given here without its trailing slash, while other tests pass src with one.
    // Both forms have to work.
    ASSERT_TRUE(CreateLGP(dir.Path() + "src", out, false, false));

    const std::vector<uint8_t> a = ReadFileBytes(out);
    const size_t n = 4;
    // 16 bytes of header, 27 per TOC record, a 24-byte header before each entry's data and a
    // 14-byte trailer: 16 + 108 + 25 + 28 + 28 + 24 + 14 = 243.
    EXPECT_EQ(a.size(), 16 + 27 * n + (24 + 1) + (24 + 4) + (24 + 4) + (24 + 0) + 14);
    // The length 12 is needed because the literal begins with zero bytes. Without it the string
    // would end at the first one and be empty.
    EXPECT_EQ(std::string(a.begin(), a.begin() + 12), std::string("\0\0SQUARESOFT", 12));
    EXPECT_EQ(LgpCheckInvariants(a), "");
    const std::vector<LgpTocRecord> toc = LgpReadToc(a);
    ASSERT_EQ(toc.size(), n);
    // The name is cut to 20 characters. It comes before "Alpha.dat" because the order ignores case
    // by comparing lower-case letters: '_' (0x5F) sorts before 'l' (0x6C), but would sort after
    // 'L' (0x4C). Plain byte order would put "Alpha.dat" first.
    EXPECT_EQ(toc[0].name, "a_name_longer_than_t");
    EXPECT_EQ(toc[1].name, "Alpha.dat");
    EXPECT_EQ(toc[2].name, "beta.dat");
    EXPECT_EQ(toc[3].name, "empty");
    EXPECT_EQ(toc[0].offset, 16 + 27 * n) << "no validation block";
    for (const LgpTocRecord& r : toc) {
        EXPECT_EQ(r.type, 14);
        EXPECT_EQ(r.conflictIndex, 0);
        // Each name is stored twice, in the TOC and in the header before the data, and the two
        // must agree after cutting. RepairLGP depends on the header copy to find lost entries.
        EXPECT_EQ(LgpHeaderName(a, r.offset), r.name);
    }
    EXPECT_EQ(LgpEntryData(a, 0), "long");
    EXPECT_EQ(LgpEntryData(a, 1), "A");
    EXPECT_EQ(LgpEntryData(a, 2), "BBBB");
    EXPECT_EQ(LgpEntryData(a, 3), "");
    // The offsets run 124, 152, 177, 205. The last one is 243 - 14 - 24, so the trailer follows
    // directly after the header.
    EXPECT_EQ(toc[3].offset, a.size() - 14 - 24) << "an empty file is a header with nothing behind";
    // Five calls for four files: one at 0 before any data, then one more for each file.
    EXPECT_EQ(gProgress, Steps(0, 4, 4));
    EXPECT_EQ(LogLinesWith("LGPCreate"),
        (std::vector<std::string> { "LGPCreate: Begin", "LGPCreate: Scan files", "LGPCreate: Got file list",
            "LGPCreate: Open output", "LGPCreate: Begin merge", "LGPCreate: TOC written", "LGPCreate: CRC written",
            "LGPCreate: Data written", "LGPCreate: Done" }));
    EXPECT_TRUE(fs::exists(src + "beta.dat")) << "sources stay unless asked";

    TLGPFile lgp(out, true);
    EXPECT_EQ(lgp.Trailer(), "FINAL FANTASY7");
    // Lookup ignores case, matching the sort order above.
    EXPECT_EQ(lgp.IndexOf("ALPHA.DAT"), 1);
}

TEST_F(LgpWhole, CreateFromAnEmptyFolderIsHeaderAndTrailer)
{
    const std::string out = dir.File("empty.lgp");
    ASSERT_TRUE(CreateLGP(src, out, false, false));
    const std::vector<uint8_t> a = ReadFileBytes(out);
    // 16 bytes of header plus the 14-byte trailer, with no TOC records between them.
    EXPECT_EQ(a.size(), 30u);
    EXPECT_EQ(std::string(a.begin() + 16, a.end()), "FINAL FANTASY7");
    // Low byte of the entry count, which follows the 12 bytes checked in the test above.
    EXPECT_EQ(a[12], 0);
}

TEST_F(LgpWhole, CreateDeletesSourcesOnlyWhenComplete)
{
    WriteText(src + "one", "1");
    WriteText(src + "two", "22");
    const std::string out = dir.File("del.lgp");
    // The third argument asks for the sources to be deleted, the fourth for validation data.
    ASSERT_TRUE(CreateLGP(src, out, true, false));
    EXPECT_FALSE(fs::exists(src + "one"));
    EXPECT_FALSE(fs::exists(src + "two"));
    EXPECT_EQ(LgpEntryDataByName(ReadFileBytes(out), "two"), "22");
}

// Two kinds of refusal are covered: missing validation data is logged and returns false, while
// clashing names throw. Deletion is requested throughout, so surviving sources show that the
// refusal comes before any deletion.
TEST_F(LgpWhole, CreateRefusalsLeaveOutputAndSourcesAlone)
{
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        bool validation;
    };
    // Names must differ after cutting to 20 characters and ignoring case. "twenty_characters_ab"
    // has exactly 20, so an X, Y or c after it is lost. The last case needs a file system that
    // tells "level.dat" from "LEVEL.DAT", or the second write would replace the first file.
    const Case cases[] = {
        { "validation asked", { { "one", "1" } }, true },
        { "names equal when cut", { { "twenty_characters_abX", "1" }, { "twenty_characters_abY", "2" } }, false },
        { "a name equal to another cut one", { { "twenty_characters_ab", "1" }, { "Twenty_characters_abc", "2" } },
            false },
        { "names equal but for case", { { "level.dat", "1" }, { "LEVEL.DAT", "2" } }, false },
    };
    LGPLog = RecordLog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The folder is rebuilt for each case. Files left from the previous one would join the
        // list and could cause a clash of their own.
        fs::remove_all(src);
        fs::create_directory(src);
        gLog.clear();
        for (const auto& [name, text] : c.files)
            WriteText(src + name, text);
        const std::string out = dir.File("refused.lgp");
        WriteText(out, "previous content");
        if (c.validation) {
            EXPECT_FALSE(CreateLGP(src, out, true, true));
            EXPECT_EQ(gLog,
                (std::vector<std::string> { "Couldn't find an appropriate file validation data. Perhaps you "
                                            "are trying to make an LGP with an unsupported number of files "
                                            "in it." }));
        } else {
            EXPECT_THROW(CreateLGP(src, out, true, false), ELGPError);
        }
        std::ifstream in(out);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "previous content");
        for (const auto& [name, text] : c.files)
            EXPECT_TRUE(fs::exists(src + name)) << name;
    }
    EXPECT_THROW(CreateLGP("", dir.File("x.lgp"), true, false), ELGPError) << "an empty folder would be the root";
    EXPECT_THROW(CreateLGP(dir.File("missing-folder"), dir.File("x.lgp"), true, false), EFOpenError);
}

TEST_F(LgpWhole, CreateFailsWhenASourceChangesAfterTheTable)
{
    WriteText(src + "a", "aaaa");
    WriteText(src + "b", "bbbb");
    const std::string out = dir.File("changed.lgp");
    WriteText(out, "previous content");
    LGPProgress = RecordProgress;
    // The first progress call comes after the TOC is written, before any data.
    gOnProgress = [this](int32_t position, int32_t) {
        if (position == 0)
            WriteText(src + "b", "bbbb and more");
    };
    // "b" grows from 4 to 13 bytes once the TOC is written, so the table no longer describes the
    // data. The copy has to notice this and give up instead of finishing an archive with wrong
    // offsets.
    EXPECT_THROW(CreateLGP(src, out, true, false), ELGPError);
    // The old output must survive a failure that happens halfway, so new content may take its
    // place only after all of it has been written.
    EXPECT_EQ(ReadFileBytes(out),
        std::vector<uint8_t>({ 'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't' }));
    EXPECT_TRUE(fs::exists(src + "a")) << "nothing is deleted before the archive is complete";
    EXPECT_TRUE(fs::exists(src + "b"));
    for (const fs::directory_entry& e : fs::directory_iterator(dir.Path()))
        EXPECT_FALSE(vellplatform::IsTemporaryFileName(e.path().filename().string())) << "no temporary file is left";
}

TEST_F(LgpWhole, CreateNeverPacksItsOwnOutput)
{
    WriteText(src + "a.dat", "aaaa");
    // The output lies inside the folder being packed and already exists, so a plain scan would
    // list it as a source. It would then be packed into itself and, with deletion requested,
    // removed.
    const std::string out = src + "patch.lgp";
    WriteText(out, "an older archive");
    ASSERT_TRUE(CreateLGP(src, out, true, false));
    const std::vector<uint8_t> a = ReadFileBytes(out);
    ASSERT_EQ(LgpReadToc(a).size(), 1u);
    EXPECT_EQ(LgpReadToc(a)[0].name, "a.dat");
    EXPECT_FALSE(fs::exists(src + "a.dat"));
}

TEST_F(LgpWhole, CreateRefusesToReplaceAnArchiveHeldForWriting)
{
    WriteText(src + "a.dat", "aaaa");
    LgpBuilder b;
    b.Add("held", "data");
    const std::string out = dir.File("held.lgp");
    b.WriteTo(out);
    // The archive is held for as long as this object lives. It must therefore be a named variable
    // that is still in scope when CreateLGP runs.
    TRawLGPFile raw(out);
    EXPECT_THROW(CreateLGP(src, out, true, false), EFCreateError);
    EXPECT_EQ(ReadFileBytes(out), b.Build());
    EXPECT_TRUE(fs::exists(src + "a.dat"));
}

TEST_F(LgpWhole, PackOfAPackedArchiveChangesNothing)
{
    LgpBuilder b;
    b.SetValidationBlock("VB");
    b.Add("a", "aaaa");
    const int s = b.Add("b", "bbbbbb");
    b.Add("c", "");
    // A second TOC record for the data of "b". Shared data is legal and must not make the archive
    // look unpacked.
    b.AddToc("b-too", s);
    const std::string path = dir.File("packed.lgp");
    b.WriteTo(path);
    struct stat before { };
    ::stat(path.c_str(), &before);
    LGPProgress = RecordProgress;
    PackLGP(path);
    EXPECT_EQ(ReadFileBytes(path), b.Build());
    struct stat after { };
    ::stat(path.c_str(), &after);
    // Replacing the file by a newly written one would give it another inode, even with identical
    // bytes.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file is not even rewritten";
    // The maximum is 3, the number of data entries, although the TOC has four records.
    EXPECT_EQ(gProgress, Steps(0, 3, 3));
}

TEST_F(LgpWhole, PackDropsOrphansGapsAndLeftOversKeepingOrder)
{
    LgpBuilder b;
    b.SetValidationBlock("VALIDATION");
    b.Add("z", "z");
    const int a = b.Add("a", "aaaa");
    b.Add("b", "bbbbbbbbbbbbbbbb");
    b.AddToc("a-too", a);
    b.Add("c", "cc");
    b.Add("d", "dddd");
    const std::string path = dir.File("pack.lgp");
    b.WriteTo(path);
    const std::vector<uint8_t> original = ReadFileBytes(path);
    {
        // The block closes the raw file before packing, since PackLGP refuses an archive that is
        // held for writing.
        TRawLGPFile raw(path);
        TMemoryStream grown(std::string("a, now longer"));
        ASSERT_TRUE(raw.ReplaceEntry(1, grown)); // appended: old "a" is an orphan
        TMemoryStream shorter(std::string("B"));
        // "b" shrinks from 16 bytes to 1 and stays where it is, leaving 15 unused bytes behind it.
        ASSERT_TRUE(raw.ReplaceEntry(2, shorter)); // in place with a gap record
    }
    LGPProgress = RecordProgress;
    PackLGP(path);
    const std::vector<uint8_t> packed = ReadFileBytes(path);
    EXPECT_EQ(LgpCheckInvariants(packed), "");
    EXPECT_EQ(gProgress, Steps(0, 6, 6));
    // The orphaned "a" goes (28 bytes), as do the 15 spare bytes after "b", while the appended "a"
    // adds 37. The result is 6 bytes smaller than the archive was before the edits.
    EXPECT_EQ(packed.size(), original.size() - (24 + 4) - 15 + (24 + 13));
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 16), std::string(original.begin(), original.begin() + 16));
    const uint32_t tocEnd = b.TocEnd();
    EXPECT_EQ(std::string(packed.begin() + tocEnd, packed.begin() + tocEnd + 10), "VALIDATION");
    const std::vector<LgpTocRecord> toc = LgpReadToc(packed);
    // File order kept: z, b, c, d, then the appended a; each moved down.
    EXPECT_EQ(toc[0].offset, tocEnd + 10);
    // Counted from tocEnd, the headers lie at z +10, b +35, c +60, d +86 and a +114. The TOC
    // indexes jump about because records keep their own order while data is laid out in file
    // order.
    EXPECT_EQ(toc[2].offset, toc[0].offset + 24 + 1);
    EXPECT_EQ(toc[4].offset, toc[2].offset + 24 + 1);
    EXPECT_EQ(toc[5].offset, toc[4].offset + 24 + 2);
    EXPECT_EQ(toc[1].offset, toc[5].offset + 24 + 4);
    EXPECT_EQ(toc[3].offset, toc[1].offset) << "both records follow the moved data";
    EXPECT_EQ(LgpEntryData(packed, 0), "z");
    EXPECT_EQ(LgpEntryData(packed, 1), "a, now longer");
    EXPECT_EQ(LgpEntryData(packed, 2), "B");
    EXPECT_EQ(LgpEntryData(packed, 3), "a, now longer");
    EXPECT_EQ(LgpEntryData(packed, 4), "cc");
    EXPECT_EQ(LgpEntryData(packed, 5), "dddd");

    gProgress.clear();
    PackLGP(path);
    EXPECT_EQ(ReadFileBytes(path), packed) << "packing twice changes no byte";
}

TEST_F(LgpWhole, PackAfterAnAppendMovesLaterEntriesDownBySizePlus24)
{
    LgpBuilder b;
    b.Add("a", "aaaa");
    b.Add("b", "bbbbbbbb");
    b.Add("c", "cc");
    const std::string path = dir.File("pack2.lgp");
    b.WriteTo(path);
    {
        TRawLGPFile raw(path);
        TMemoryStream m(std::string("bigger b data"));
        ASSERT_TRUE(raw.ReplaceEntry(1, m));
    }
    PackLGP(path);
    const std::vector<LgpTocRecord> toc = LgpReadToc(ReadFileBytes(path));
    EXPECT_EQ(toc[0].offset, b.HeaderPos(0));
    // The new "b" has 13 bytes and does not fit in the old 8, so it goes to the end. Packing
    // removes the old copy, which moves "c" down by 8 + 24 = 32, while "a" in front of it stays.
    EXPECT_EQ(toc[2].offset, b.HeaderPos(2) - (8 + 24));
}

TEST_F(LgpWhole, PackHonoursTheLockAndKeepsPermissions)
{
    LgpBuilder b;
    b.Add("a", "aaaa");
    // The gap gives the pack something to remove. A packed archive is left untouched, and the
    // permission check below would then prove nothing.
    b.AddGap(12);
    b.Add("b", "bb");
    const std::string path = dir.File("lock.lgp");
    b.WriteTo(path);
    ::chmod(path.c_str(), 0640);
    {
        TRawLGPFile raw(path);
        EXPECT_THROW(PackLGP(path), EFOpenError);
    }
    {
        TLGPFile reader(path, false); // readers do not stop a pack
        PackLGP(path);
    }
    struct stat st { };
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(LgpEntryData(ReadFileBytes(path), 0), "aaaa");
}

TEST_F(LgpWhole, PackThroughASymbolicLinkRewritesTheRealArchive)
{
    LgpBuilder b;
    b.Add("a", "aaaa");
    b.AddGap(20);
    b.Add("b", "bb");
    const std::string real = dir.File("real.lgp");
    b.WriteTo(real);
    const std::string link = dir.File("link.lgp");
    fs::create_symlink(real, link);
    PackLGP(link);
    // Replacing the path as given would turn the link into an ordinary file and leave the real
    // archive unpacked, so the link has to be resolved first.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real).size(), b.Build().size() - 20);
}

// Data entries in file order are a, b, c, D, e and a second a, numbered 0 to 5. Repair compares
// the name in each TOC record with the header it points at, and searches the data entries by name
// only when they differ.
TEST_F(LgpWhole, RepairRepointsOnlyRecordsThatLostTheirName)
{
    LgpBuilder b;
    b.Add("a", "aaaa");
    b.Add("b", "bbbb");
    const int c = b.AddData("c", "cccc");
    b.AddToc("c", c);
    const int wrong = b.AddToc("d", c); // points at "c" data, "d" exists later
    b.AddTocAtOffset("e", 1000000); // past the end, "e" exists
    b.AddTocAtOffset("nowhere", 1000000); // no data entry has this name: kept
    b.AddData("D", "dddd");
    b.AddData("e", "eeee");
    b.AddData("a", "second a"); // a second "a": the first one stays
    const std::string path = dir.File("repair.lgp");
    b.WriteTo(path);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    LGPProgress = RecordProgress;
    // The record no data entry can mend is no success: the repair says so,
    // naming it, once it has written the others.
    try {
        RepairLGP(path);
        ADD_FAILURE() << "a record pointing at no data was passed over in silence";
    } catch (const ELGPError& e) {
        EXPECT_NE(std::string(e.what()).find("entry 5 (\"nowhere\")"), std::string::npos) << e.what();
        // Entry 3 was mended, so the message must not list it. Only records that remain broken are
        // named.
        EXPECT_EQ(std::string(e.what()).find("entry 3"), std::string::npos) << e.what();
    }
    const std::vector<uint8_t> after = ReadFileBytes(path);
    const std::vector<LgpTocRecord> toc = LgpReadToc(after);
    EXPECT_EQ(toc[0].offset, b.HeaderPos(0));
    EXPECT_EQ(toc[2].offset, b.HeaderPos(c));
    // Data entry 3 is named "D" while the record says "d", so the search by name ignores case.
    EXPECT_EQ(toc[static_cast<size_t>(b.TocIndex(wrong))].offset, b.HeaderPos(3));
    EXPECT_EQ(toc[4].offset, b.HeaderPos(4));
    EXPECT_EQ(toc[5].offset, 1000000u);
    EXPECT_EQ(gProgress, Steps(0, 6, 6));
    // Only TOC offsets changed.
    EXPECT_TRUE(std::equal(before.begin() + b.TocEnd(), before.end(), after.begin() + b.TocEnd()));
}

TEST_F(LgpWhole, RepairKeepsAnUpdatedEntryOnItsNewData)
{
    LgpBuilder b;
    b.Add("a", "aaaa");
    b.Add("b", "bbbb");
    const std::string path = dir.File("updated.lgp");
    b.WriteTo(path);
    {
        TRawLGPFile raw(path);
        TMemoryStream m(std::string("the edited a"));
        // The longer data is appended and the old copy of "a" stays in front of it under the same
        // name. A repair that took the first matching name for every record would silently undo
        // the edit.
        ASSERT_TRUE(raw.ReplaceEntry(0, m));
    }
    const std::vector<uint8_t> updated = ReadFileBytes(path);
    RepairLGP(path);
    EXPECT_EQ(ReadFileBytes(path), updated) << "the stale copy of \"a\" must not win";
    EXPECT_EQ(LgpEntryData(ReadFileBytes(path), 0), "the edited a");
}

TEST_F(LgpWhole, ExtractEntryToFile)
{
    LgpBuilder b;
    b.Add("song.mid", "MThd....");
    b.Add("empty.mid", "");
    b.AddTocAtOffset("bad.mid", 99999);
    TMemoryStream archive(b.Build());
    // With true the entry headers are read when the archive is opened, so the bad offset of
    // "bad.mid" is already known when extraction is tried.
    TLGPFile lgp(archive, true);
    TLGPEntry e;
    lgp.GetEntry(0, e);
    const std::string out = dir.File("out.mid");
    ExtractLGPEntryToFile(archive, e, out);
    EXPECT_EQ(ReadFileBytes(out), std::vector<uint8_t>({ 'M', 'T', 'h', 'd', '.', '.', '.', '.' }));

    lgp.GetEntry(1, e);
    // The file still holds the 8 bytes of the song. Extracting an empty entry must cut it to 0
    // bytes, not skip the write.
    ExtractLGPEntryToFile(archive, e, out);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 0u);

    // Marker content: if it survives, the offset was rejected before the output file was opened
    // for writing.
    WriteText(out, "kept");
    lgp.GetEntry(2, e);
    try {
        ExtractLGPEntryToFile(archive, e, out);
        ADD_FAILURE() << "no error";
    } catch (const ELGPError& err) {
        EXPECT_EQ(err.Message(), "LGP TOC has invalid offset!");
    }
    EXPECT_EQ(ReadFileBytes(out), std::vector<uint8_t>({ 'k', 'e', 'p', 't' }));

    // Not read yet: the header is read for the length, the offset checked.
    archive.SetPosition(0);
    TLGPFile lazy(archive, false);
    lazy.GetEntry(2, e);
    // Here nothing has marked the offset as bad, so extraction tries to read a header at 99999,
    // past the end of the stream. The error is therefore EReadError, not ELGPError.
    EXPECT_THROW(ExtractLGPEntryToFile(archive, e, out), EReadError);
    lazy.GetEntry(0, e);
    ExtractLGPEntryToFile(archive, e, out);
    EXPECT_EQ(fs::file_size(out), 8u);
}

TEST_F(LgpWhole, EntryNamesNeverLeaveTheFolder)
{
    struct Case {
        std::string name;
        bool safe;
    };
    // Dots are harmless inside a longer name but not as the whole name. Backslashes and drive
    // letters are refused too, although '/' is the separator here. The last name needs its length
    // of 8, or it would end at the zero byte and become "nul".
    const Case cases[] = {
        { "md1stin", true },
        { "a..b.mid", true },
        { "..", false },
        { ".", false },
        { "", false },
        { "../escape", false },
        { "..\\escape", false },
        { "sub/file", false },
        { "/etc/passwd", false },
        { "C:\\windows", false },
        { std::string("nul\0byte", 8), false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vellplatform::IsSafeEntryName(c.name), c.safe) << c.name;
        if (c.safe) {
            EXPECT_EQ(vellplatform::EntryPathInFolder("/tmp/x", c.name), "/tmp/x/" + c.name);
            // The folder has a trailing slash here and none in the line above, yet the result must
            // contain exactly one.
            EXPECT_EQ(LGPEntryFilePath("/tmp/x/", c.name), "/tmp/x/" + c.name);
        } else {
            // The two functions report a refused name differently: EntryPathInFolder returns an
            // empty string that the caller has to check, LGPEntryFilePath throws.
            EXPECT_EQ(vellplatform::EntryPathInFolder("/tmp/x", c.name), "");
            EXPECT_THROW(LGPEntryFilePath("/tmp/x", c.name), ELGPError) << c.name;
        }
    }
    // An empty folder gives the bare relative name. Adding a slash regardless would make it "/a",
    // in the root folder.
    EXPECT_EQ(vellplatform::EntryPathInFolder("", "a"), "a");
}
