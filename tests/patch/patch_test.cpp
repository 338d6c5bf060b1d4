// Text patches: the patch file byte for byte, applying it, records that do not
// match, the self-extracting layout, the real patch programs run on a copy of
// a fixture archive, and the large program's window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/ff7edit.h"
#include "patch/ApplierStart.h"
#include "patch/PatchFile.h"
#include "patch/stubwindow.h"
#include "platform/Files.h"
#include "tests/fixtures/EditorApp.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/FileSizeLimit.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/PatchFixture.h"
#include "tests/fixtures/SeededRandom.h"

using namespace lgpfixture;
using namespace patchfixture;
namespace fs = std::filesystem;

namespace {

bool CreateForTest(const std::string& folder, const std::string& output, bool deleteSources, bool useValidation)
{
    return CreateLGP(folder, output, deleteSources, useValidation);
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Decompressed(const std::vector<uint8_t>& lzs)
{
    return LZSDecompressFast(TMemoryStream(lzs))->Bytes();
}

std::vector<uint8_t> Diff(const std::vector<uint8_t>& base, const std::vector<uint8_t>& altered)
{
    TMemoryStream a(base);
    TMemoryStream b(altered);
    const auto before = TFF7Level::CreateFromStream(a);
    const auto after = TFF7Level::CreateFromStream(b);
    return after->MakeDiff(*before)->Bytes();
}

std::string Str(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// A patch file holding the archive the builder makes.
std::vector<uint8_t> PatchOf(const LgpBuilder& archive)
{
    TMemoryStream plain(archive.Build());
    return LZSCompress(plain)->Bytes();
}

// The record the fixture's patch holds for md1stin.
std::string FirstRecord()
{
    return Str(Diff(LevelA(), WithText(LevelA(), 0, kNewFirstText)));
}

// Files in folder whose names start with prefix (hidden ones included).
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Patch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A temporary folder of each test's own: the check for leftover work
        // folders must not see those of tests running beside it.
        const char* tmp = std::getenv("TMPDIR");
        hadTmp = tmp != nullptr;
        savedTmp = hadTmp ? tmp : "";
        fs::create_directories(dir.File("tmp"));
        ::setenv("TMPDIR", dir.File("tmp").c_str(), 1);
        UseInProcessTextFunctions();
        EditingFunctions.LGPCreate = &CreateForTest;
        original = dir.File("original.lgp");
        altered = dir.File("altered.lgp");
        OriginalArchive().WriteTo(original);
        AlteredArchive().WriteTo(altered);
    }

    // Makes the patch file of original against altered, with the messages.
    std::vector<uint8_t> MakePatch(const std::string& from, const std::string& to)
    {
        const std::string out = dir.File("made.FFPatch");
        MakePatchFile(from, to, out, [this](const std::string& t) { messages.push_back(t); }, nullptr);
        return ReadFileBytes(out);
    }

    void TearDown() override
    {
        if (hadTmp)
            ::setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    LgpTempDir dir;
    bool hadTmp = false;
    std::string savedTmp;
    std::string original;
    std::string altered;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(Patch, PatchFileHoldsTheRecordsOfTheChangedLevelsByteForByte)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    // The records in the order the archive creation sorts the names, in an
    // archive as CreateLGP writes it.
    LgpBuilder expected;
    const auto a = Diff(LevelA(), WithText(LevelA(), 0, kNewFirstText));
    const auto b = Diff(LevelB(), WithText(LevelB(), 1, kNewSecondText));
    expected.Add("ancnt1", std::string(b.begin(), b.end()));
    expected.Add("md1stin", std::string(a.begin(), a.end()));
    EXPECT_EQ(Decompressed(patch), expected.Build());
    EXPECT_EQ(messages,
        (std::vector<std::string> { "File md1stin", "File md1stin changed - saving diff",
            "File onlyorig in original LGP has no match in altered!", "File ancnt1",
            "File ancnt1 changed - saving diff", "File md1_1", "File maplist",
            "Completing diff scan. Compiling into patch...", "Compressing patch...", "Done!" }));
    EXPECT_EQ(LGPProgress, nullptr) << "the progress hook is put back";
    // The private work folder is gone.
    for (const auto& e : fs::directory_iterator(vellplatform::TempFolder()))
        EXPECT_EQ(e.path().filename().string().rfind("zarnitmp", 0), std::string::npos) << e.path();
}

TEST_F(Patch, IdenticalArchivesGiveAnEmptyPatch)
{
    const std::vector<uint8_t> patch = MakePatch(original, original);
    EXPECT_EQ(Decompressed(patch), LgpBuilder().Build());
    const std::vector<uint8_t> before = ReadFileBytes(original);
    messages.clear();
    const TPatchOutcome outcome = ApplyPatch(patch, original, [this](const std::string& t) { messages.push_back(t); }, nullptr);
    EXPECT_TRUE(outcome.Patched.empty());
    EXPECT_EQ(messages, (std::vector<std::string> { "0 levels patched.", "Done!" }));
    EXPECT_EQ(ReadFileBytes(original), before);
}

TEST_F(Patch, ApplyingGivesTheAlteredTextsAndLeavesEveryOtherEntry)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    const std::string target = dir.File("target.lgp");
    fs::copy_file(original, target);
    std::vector<std::pair<int32_t, int32_t>> progress;
    const TPatchOutcome outcome = ApplyPatch(patch, target, nullptr,
        [&](int32_t p, int32_t m) { progress.emplace_back(p, m); });
    EXPECT_EQ(outcome.Patched, (std::vector<std::string> { "md1stin", "ancnt1" }));
    EXPECT_TRUE(outcome.Failed.empty());
    EXPECT_EQ(progress.size(), 5u);
    const std::vector<uint8_t> after = ReadFileBytes(target);
    EXPECT_EQ(LgpCheckInvariants(after), "");
    const std::vector<uint8_t> alt = ReadFileBytes(altered);
    for (const char* changed : { "md1stin", "ancnt1" }) {
        const std::string mine = LgpEntryDataByName(after, changed);
        EXPECT_EQ(Texts(Bytes(mine)), Texts(Bytes(LgpEntryDataByName(alt, changed)))) << changed;
    }
    const std::vector<uint8_t> orig = ReadFileBytes(original);
    for (const char* same : { "onlyorig", "md1_1", "maplist" })
        EXPECT_EQ(LgpEntryDataByName(after, same), LgpEntryDataByName(orig, same)) << same;
}

// A record whose level fingerprint does not match: the level is left alone,
// not saved again, and the run says so.
TEST_F(Patch, ATargetWhoseLevelsDoNotMatchIsLeftUntouched)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    const std::string target = dir.File("other.lgp");
    LgpBuilder other;
    other.Add("ancnt1", [] { auto c = LevelC(); return std::string(c.begin(), c.end()); }());
    other.Add("md1stin", [] { auto c = LevelB(); return std::string(c.begin(), c.end()); }());
    other.WriteTo(target);
    const std::vector<uint8_t> before = ReadFileBytes(target);
    messages.clear();
    const TPatchOutcome outcome = ApplyPatch(patch, target, [this](const std::string& t) { messages.push_back(t); }, nullptr);
    EXPECT_TRUE(outcome.Patched.empty());
    ASSERT_EQ(outcome.Failed.size(), 2u);
    EXPECT_EQ(outcome.Failed[0], "ancnt1 (this level does not match the patch)");
    EXPECT_EQ(ReadFileBytes(target), before);
    EXPECT_EQ(messages.back(), "Done!");
    EXPECT_EQ(messages[messages.size() - 2],
        "0 levels patched; 2 not patched:\r\nancnt1 (this level does not match the patch)\r\nmd1stin (this level "
        "does not match the patch)");
}

// Many levels, most of them changed, so that the workers hold several at
// once: making and applying the patch on one thread and on several gives the
// same patch file, target archive, messages and progress, byte for byte.
namespace {

struct PatchRun {
    std::vector<uint8_t> output;
    std::vector<std::string> messages;
    std::vector<std::pair<int32_t, int32_t>> progress;
    TPatchOutcome outcome;
};

void ManyLevelArchives(const std::string& original, const std::string& altered)
{
    LgpBuilder from;
    LgpBuilder to;
    const std::vector<std::vector<uint8_t>> kinds { LevelA(), LevelB(), LevelC() };
    for (int i = 0; i < 40; ++i) {
        const std::vector<uint8_t>& level = kinds[i % 3];
        const std::string name = "lvl" + std::to_string(i);
        from.Add(name, std::string(level.begin(), level.end()));
        const std::vector<uint8_t> changed
            = i % 5 == 4 ? level : WithText(level, i % 2, "Text of level " + std::to_string(i));
        to.Add(name, std::string(changed.begin(), changed.end()));
    }
    from.WriteTo(original);
    to.WriteTo(altered);
}

} // namespace

TEST_F(Patch, MakingAndApplyingGiveTheSameBytesOnOneThreadAndOnSeveral)
{
    const std::string from = dir.File("many-original.lgp");
    const std::string to = dir.File("many-altered.lgp");
    ManyLevelArchives(from, to);
    auto make = [&](unsigned threads) {
        PatchRun r;
        const std::string out = dir.File("many-" + std::to_string(threads) + ".FFPatch");
        const int records = MakePatchFile(from, to, out, [&](const std::string& t) { r.messages.push_back(t); },
            [&](int32_t p, int32_t m) { r.progress.emplace_back(p, m); }, threads);
        EXPECT_EQ(records, 32);
        r.output = ReadFileBytes(out);
        return r;
    };
    auto apply = [&](unsigned threads, const std::vector<uint8_t>& patch, const std::string& target) {
        PatchRun r;
        const std::string copy = dir.File("target-" + std::to_string(threads) + ".lgp");
        fs::copy_file(target, copy, fs::copy_options::overwrite_existing);
        r.outcome = ApplyPatch(patch, copy, [&](const std::string& t) { r.messages.push_back(t); },
            [&](int32_t p, int32_t m) { r.progress.emplace_back(p, m); }, threads);
        r.output = ReadFileBytes(copy);
        return r;
    };
    const PatchRun one = make(1);
    ASSERT_GE(one.progress.size(), 40u);
    for (int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(one.progress[static_cast<size_t>(i)], std::make_pair(i, int32_t(40)));
    for (unsigned threads : { 2u, 4u, 8u }) {
        const PatchRun many = make(threads);
        EXPECT_EQ(many.output, one.output) << threads;
        EXPECT_EQ(many.messages, one.messages) << threads;
        EXPECT_EQ(many.progress, one.progress) << threads;
    }
    // The target: the original, with one level for which the record does not
    // match and one that is no level.
    const std::string target = dir.File("many-target.lgp");
    {
        const std::vector<uint8_t> orig = ReadFileBytes(from);
        LgpBuilder t;
        for (int i = 0; i < 40; ++i) {
            const std::string name = "lvl" + std::to_string(i);
            std::string data = LgpEntryDataByName(orig, name);
            if (i == 7)
                data = [] { auto c = LevelA(); return std::string(c.begin(), c.end()); }();
            if (i == 11)
                data = std::string("\x01\x00", 2);
            t.Add(name, data);
        }
        t.WriteTo(target);
    }
    const PatchRun applied = apply(1, one.output, target);
    EXPECT_EQ(applied.outcome.Patched.size(), 30u);
    ASSERT_EQ(applied.outcome.Failed.size(), 2u);
    EXPECT_EQ(applied.outcome.Failed[0], "lvl7 (this level does not match the patch)");
    EXPECT_EQ(applied.outcome.Failed[1].rfind("lvl11 (", 0), 0u) << applied.outcome.Failed[1];
    EXPECT_EQ(LgpCheckInvariants(applied.output), "");
    for (unsigned threads : { 2u, 4u, 8u }) {
        const PatchRun many = apply(threads, one.output, target);
        EXPECT_EQ(many.output, applied.output) << threads;
        EXPECT_EQ(many.messages, applied.messages) << threads;
        EXPECT_EQ(many.progress, applied.progress) << threads;
        EXPECT_EQ(many.outcome.Patched, applied.outcome.Patched) << threads;
        EXPECT_EQ(many.outcome.Failed, applied.outcome.Failed) << threads;
    }
}

// Before anything is written, a patch is read and checked whole: bytes that
// are no patch, and patches damaged in any part, are refused with a message
// of their own that names the file.
TEST(CheckedPatch, RefusesWhatIsNotAWholePatch)
{
    UseInProcessTextFunctions();
    const std::string record = FirstRecord();
    const auto single = [](const std::string& data) {
        LgpBuilder b;
        b.Add("md1stin", data);
        return b;
    };
    const std::vector<uint8_t> good = PatchOf(single(record));
    const std::string notAPatch = "\"fixes.FFPatch\" is not a patch file (";
    const std::string damaged = "The patch file \"fixes.FFPatch\" is damaged (";
    std::string hugeCount = record;
    PutU32(reinterpret_cast<uint8_t*>(hugeCount.data()) + 16, 0xFFFFFFF0u);
    LgpBuilder declaringMore;
    declaringMore.AddToc("md1stin", declaringMore.AddDataDeclaring("md1stin", record, uint32_t(record.size() + 100)));
    LgpBuilder otherName;
    otherName.AddToc("md1stin", otherName.AddData("ancnt1", record));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string said; // the start of the message, then what it says is wrong
        std::string why;
    } kCases[] = {
        { "an empty file", {}, notAPatch, "0 bytes long" },
        { "random bytes", SeededRandom(27).Block(3000), notAPatch, "first four bytes announce" },
        { "an archive as it stands", OriginalArchive().Build(), notAPatch, "first four bytes announce" },
        { "the patch's archive uncompressed", Decompressed(good), notAPatch, "first four bytes announce" },
        { "the patch cut short", std::vector<uint8_t>(good.begin(), good.end() - 5), notAPatch, "announce" },
        { "a record cut short", PatchOf(single(record.substr(0, record.size() - 1))), damaged,
            "cut short in item 4 of 4" },
        { "a record running past the end", PatchOf(declaringMore), damaged, "runs past the end" },
        { "a huge item count", PatchOf(single(hugeCount)), damaged, "announces 4294967280 items" },
        { "bytes after the last item", PatchOf(single(record + "xy")), damaged, "2 bytes follow" },
        { "a table past the end", PatchOf(single(record).SetCountOverride(50000000)), damaged, "50000000 records" },
        { "data of another name", PatchOf(otherName), damaged, "points at data named ancnt1" },
        { "no end text", PatchOf(single(record).SetTrailer("")), damaged, "end text" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            TCheckedPatch(c.bytes, "fixes.FFPatch");
            ADD_FAILURE() << "accepted";
        } catch (const EFF7Error& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind(c.said, 0), 0u) << m;
            EXPECT_TRUE(Contains(m, c.why)) << m;
            const std::string end = "; nothing was changed.";
            EXPECT_TRUE(m.size() > end.size() && m.substr(m.size() - end.size()) == end) << m;
        }
    }
    // Records are found as the archive reader finds names: without regard to
    // ASCII case, the first in table order, other bytes exactly.
    const std::string other = Str(Diff(LevelB(), WithText(LevelB(), 1, kNewSecondText)));
    LgpBuilder three;
    three.Add("md1stin", record);
    three.Add("MD1STIN", other);
    three.Add("\xC9t\xC9", other);
    const TCheckedPatch patch(PatchOf(three), "");
    EXPECT_EQ(patch.Count(), 3);
    EXPECT_EQ(patch.IndexOf("Md1StIn"), 0);
    EXPECT_EQ(patch.IndexOf("\xC9T\xC9"), 2);
    EXPECT_EQ(patch.IndexOf("\xE9t\xE9"), -1);
    EXPECT_EQ(patch.IndexOf("md1stin2"), -1);
    TMemoryStream r;
    patch.ReadRecord(patch.IndexOf("MD1STIN"), r);
    EXPECT_EQ(r.ToString(), record);
    patch.ReadRecord(2, r);
    EXPECT_EQ(r.ToString(), other);
}

namespace {

// Answers the backup question yes, counting the questions.
TApplierPrompts BackupYes(int& asked)
{
    TApplierPrompts p;
    p.Ask = [&asked](const std::string&) {
        ++asked;
        return true;
    };
    return p;
}

} // namespace

// A target that cannot be patched is found before the backup is offered: the
// message names the file and the cause, no copy is made and nothing changes.
TEST_F(Patch, TargetsThatCannotBeWrittenAreRefusedBeforeABackup)
{
    const TSelfPatch patch { MakePatch(original, altered), "" };
    LgpBuilder pointingNowhere = OriginalArchive();
    pointingNowhere.AddTocAtOffset("lost", 999999);
    std::unique_ptr<TRawLGPFile> holder;
    const struct {
        const char* name;
        std::function<std::string()> make; // makes the target, returns its path
        std::string why;
    } kCases[] = {
        { "an empty file",
            [&] {
                WriteFileBytes(dir.File("empty.lgp"), {});
                return dir.File("empty.lgp");
            },
            "is not an LGP archive, or is damaged (" },
        { "a text file",
            [&] {
                WriteFileBytes(dir.File("notes.txt"), Bytes("Some notes that are no archive at all."));
                return dir.File("notes.txt");
            },
            "is not an LGP archive, or is damaged" },
        { "a folder",
            [&] {
                fs::create_directory(dir.File("folder.lgp"));
                return dir.File("folder.lgp");
            },
            "Is a directory" },
        { "a missing file", [&] { return dir.File("missing.lgp"); }, "No such file or directory" },
        { "an archive held by another writer",
            [&] {
                fs::copy_file(original, dir.File("held.lgp"));
                holder = std::make_unique<TRawLGPFile>(dir.File("held.lgp"));
                return dir.File("held.lgp");
            },
            "in use by another process" },
        { "a table entry pointing at no data",
            [&] {
                pointingNowhere.WriteTo(dir.File("nowhere.lgp"));
                return dir.File("nowhere.lgp");
            },
            "table entry 6 (lost) points at no data" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string target = c.make();
        const bool isFile = fs::is_regular_file(target);
        const std::vector<uint8_t> before = isFile ? ReadFileBytes(target) : std::vector<uint8_t>();
        int asked = 0;
        try {
            ApplyWithBackupOffer(patch, target, BackupYes(asked), nullptr, nullptr);
            ADD_FAILURE() << "patched";
        } catch (const Exception& e) {
            EXPECT_TRUE(Contains(e.what(), target)) << e.what();
            EXPECT_TRUE(Contains(e.what(), c.why)) << e.what();
        }
        EXPECT_EQ(asked, 0) << "no backup offered";
        EXPECT_FALSE(fs::exists(target + ".bak"));
        if (isFile) {
            EXPECT_EQ(ReadFileBytes(target), before);
        }
    }
    // A read-only archive, where the permission is enforced.
    if (::geteuid() != 0) {
        const std::string target = dir.File("readonly.lgp");
        fs::copy_file(original, target);
        ::chmod(target.c_str(), 0444);
        int asked = 0;
        EXPECT_THROW(ApplyWithBackupOffer(patch, target, BackupYes(asked), nullptr, nullptr), EFOpenError);
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(fs::exists(target + ".bak"));
    }
}

// A disk that fills up while the backup is written: the message names the
// copy and the cause, no file of the backup's name is left (neither the
// truncated copy nor its temporary file), the archive is untouched, and the
// next run writes FLEVEL.LGP.bak, not a ".bak2".
TEST_F(Patch, ABackupCutShortByAFullDiskLeavesNoBakFile)
{
    const TSelfPatch patch { MakePatch(original, altered), "" };
    LgpTempDir game;
    const std::string target = game.File("FLEVEL.LGP");
    fs::copy_file(original, target);
    const std::vector<uint8_t> before = ReadFileBytes(target);
    int asked = 0;
    {
        const FileSizeLimit full(before.size() / 2);
        try {
            ApplyWithBackupOffer(patch, target, BackupYes(asked), nullptr, nullptr);
            ADD_FAILURE() << "patched";
        } catch (const EFCreateError& e) {
            EXPECT_TRUE(Contains(e.what(), "No backup copy was made, and nothing was patched")) << e.what();
            EXPECT_TRUE(Contains(e.what(), target + ".bak")) << e.what();
            EXPECT_TRUE(Contains(e.what(), std::strerror(EFBIG))) << e.what();
        }
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFileBytes(target), before);
    EXPECT_EQ(FilesStartingWith(game.Path(), ".FLEVEL"), std::vector<std::string>()) << "no temporary file left";
    EXPECT_EQ(FilesStartingWith(game.Path(), "FLEVEL"), std::vector<std::string> { "FLEVEL.LGP" });

    ApplyWithBackupOffer(patch, target, BackupYes(asked), nullptr, nullptr);
    EXPECT_EQ(ReadFileBytes(target + ".bak"), before);
    EXPECT_EQ(Texts(Bytes(LgpEntryDataByName(ReadFileBytes(target), "md1stin")))[0], kNewFirstText);
}

// A disk that fills up while a level is written into the archive: the level
// is listed as not patched with the archive's name and the system's reason.
TEST_F(Patch, AFullDiskWhileWritingALevelIsToldWithItsCause)
{
    // A text much longer than the old one, of letters that do not compress:
    // the level no longer fits in place.
    std::string text;
    SeededRandom letters(8);
    for (int i = 0; i < 400; ++i)
        text += static_cast<char>('a' + letters.Below(26));
    LgpBuilder longer;
    longer.Add("md1stin", Str(WithText(LevelA(), 0, text)));
    longer.WriteTo(altered);
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    const std::string target = dir.File("target.lgp");
    fs::copy_file(original, target);
    TPatchOutcome outcome;
    {
        const FileSizeLimit full(fs::file_size(target));
        outcome = ApplyPatch(patch, target, nullptr, nullptr);
    }
    ASSERT_EQ(outcome.Failed.size(), 1u);
    for (const std::string& f : outcome.Failed) {
        EXPECT_TRUE(Contains(f, "Stream write error in \"" + target + "\"")) << f;
        EXPECT_TRUE(Contains(f, std::strerror(EFBIG))) << f;
    }
}

// What the README promises for a level changed by other means: the patch
// compares the dialogue layout, not the texts, so when the target's texts
// changed without changing the layout, the patched texts replace theirs and
// the others stay as the target had them.
TEST_F(Patch, ALevelEditedWithoutChangingItsLayoutTakesThePatchedTexts)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    std::string edited = Texts(LevelA())[1];
    ASSERT_FALSE(edited.empty());
    edited[0] = edited[0] == 'Q' ? 'R' : 'Q';
    const std::vector<uint8_t> level = WithText(LevelA(), 1, edited);
    {
        TMemoryStream a(LevelA());
        TMemoryStream b(level);
        const auto was = TFF7Level::CreateFromStream(a);
        const auto now = TFF7Level::CreateFromStream(b);
        ASSERT_EQ(std::vector<int32_t>({ was->TextStart, was->TextLength, was->TableStart, was->NamesEnd }),
            std::vector<int32_t>({ now->TextStart, now->TextLength, now->TableStart, now->NamesEnd }));
    }
    const std::string target = dir.File("edited.lgp");
    LgpBuilder t;
    t.Add("md1stin", Str(level));
    t.WriteTo(target);
    const TPatchOutcome outcome = ApplyPatch(patch, target, nullptr, nullptr);
    EXPECT_EQ(outcome.Patched, std::vector<std::string> { "md1stin" });
    const std::vector<std::string> texts = Texts(Bytes(LgpEntryDataByName(ReadFileBytes(target), "md1stin")));
    EXPECT_EQ(texts[0], kNewFirstText);
    EXPECT_EQ(texts[1], edited);
}

TEST(PatchTrailer, SelfExtractorLayoutAndNote)
{
    const struct {
        const char* name;
        std::string note;
        std::string stored; // the note as read back
    } kCases[] = {
        { "empty note", "", "" },
        { "short note", "Fixes typos", "Fixes typos" },
        { "63 characters fill the field", std::string(63, 'n'), std::string(63, 'n') },
        { "longer notes are cut to 63", std::string(70, 'l'), std::string(63, 'l') },
    };
    const std::vector<uint8_t> image = Bytes("IMAGE-BYTES");
    const std::vector<uint8_t> patch = Bytes(std::string("\x04\x00\x00\x00PTCH", 8));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> out = BuildSelfExtractor(image, patch, c.note);
        ASSERT_EQ(out.size(), image.size() + patch.size() + kPatchTrailerSize);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
        EXPECT_EQ(out[image.size() + patch.size()], image.size());
        EXPECT_EQ(out.back() == 0 || c.note.size() < 63, true);
        EXPECT_EQ(out[out.size() - 64 + c.stored.size()], 0) << "terminated";
        LgpTempDir dir;
        WriteFileBytes(dir.File("p.bin"), out);
        const TSelfPatch read = ReadSelfPatch(dir.File("p.bin"));
        EXPECT_EQ(read.Note, c.stored);
        EXPECT_EQ(read.Patch, patch);
    }
}

// A damaged or missing trailer is refused with a message saying the patch
// is missing, before anything else happens.
TEST(PatchTrailer, DamagedTrailersAreRefused)
{
    const std::vector<uint8_t> good = BuildSelfExtractor(Bytes("IMAGE"), Bytes(std::string("\x04\x00\x00\x00PTCH", 8)), "note");
    const auto withU32At = [&](size_t pos, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    std::vector<uint8_t> unterminated = good;
    std::fill(unterminated.end() - 64, unterminated.end(), 'x');
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } kCases[] = {
        { "shorter than a trailer", std::vector<uint8_t>(67, 0) },
        { "image size past the file", withU32At(good.size() - 68, 0x7FFFFFFF) },
        { "image size into the trailer", withU32At(good.size() - 68, static_cast<uint32_t>(good.size() - 66)) },
        { "image size zero", withU32At(good.size() - 68, 0) },
        { "note without its zero byte", unterminated },
    };
    LgpTempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File("p.bin"), c.bytes);
        try {
            ReadSelfPatch(dir.File("p.bin"));
            ADD_FAILURE() << "accepted";
        } catch (const EFF7Error& e) {
            EXPECT_NE(std::string(e.what()).find("carries no patch"), std::string::npos) << e.what();
        }
    }
}

namespace {

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a program file as a player would from a terminal, with the installed
// editor's folder named by VELLAMOR_HOME.
RunResult RunProgram(
    const std::string& program, const std::string& args, const LgpTempDir& dir, const std::string& shellPrefix = "")
{
    const char* bin = std::getenv("VELL_BIN_DIR");
    const std::string cmd = "cd '" + dir.Path() + "' && " + shellPrefix + "VELLAMOR_HOME='"
        + std::string(bin ? bin : "") + "' '" + program + "' " + args + " > '" + dir.File("out.txt") + "' 2> '"
        + dir.File("err.txt") + "'";
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto text = [](const std::string& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    r.out = text(dir.File("out.txt"));
    r.err = text(dir.File("err.txt"));
    return r;
}

std::vector<uint8_t> Image(const char* name)
{
    const char* bin = std::getenv("VELL_BIN_DIR");
    return ReadFileBytes(std::string(bin ? bin : ".") + "/" + name);
}

// Writes a patch program into the player's folder as "patch.exe", ready to run.
std::string WriteProgram(const LgpTempDir& player, const std::vector<uint8_t>& program)
{
    const std::string exe = player.File("patch.exe");
    WriteFileBytes(exe, program);
    ::chmod(exe.c_str(), 0755);
    return exe;
}

} // namespace

// A self-extracting patch made from each real patch program patches a copy
// of the original archive, run from another folder with the editor's
// libraries found through VELLAMOR_HOME.
TEST_F(Patch, SelfExtractingPatchesPatchACopyOfTheArchive)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    for (const char* stub : { "MENDLET.BIN", "MENDRAL.BIN" }) {
        SCOPED_TRACE(stub);
        LgpTempDir player;
        const std::string exe = WriteProgram(player, BuildSelfExtractor(Image(stub), patch, "Typo fixes"));
        const std::string target = player.File("FLEVEL.LGP");
        fs::copy_file(original, target);
        const RunResult r = RunProgram(exe, "--backup FLEVEL.LGP", player);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Patching md1stin"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("2 levels patched."), std::string::npos) << r.out;
        const std::vector<uint8_t> after = ReadFileBytes(target);
        EXPECT_EQ(Texts(Bytes(LgpEntryDataByName(after, "md1stin")))[0], kNewFirstText);
        EXPECT_EQ(Texts(Bytes(LgpEntryDataByName(after, "ancnt1")))[1], kNewSecondText);
        EXPECT_EQ(ReadFileBytes(target + ".bak"), ReadFileBytes(original)) << "the backup is the archive before";
    }
}

TEST_F(Patch, PatchProgramsWithoutAPatchRefuseBeforeTouchingTheArchive)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    std::vector<uint8_t> damaged = BuildSelfExtractor(Image("MENDLET.BIN"), patch, "");
    damaged[damaged.size() - 68 + 3] = 0x7F; // image size far past the file
    const struct {
        const char* name;
        std::vector<uint8_t> program;
    } kCases[] = {
        { "bare small program", Image("MENDLET.BIN") },
        { "bare large program", Image("MENDRAL.BIN") },
        { "damaged trailer", damaged },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LgpTempDir player;
        const std::string exe = WriteProgram(player, c.program);
        const std::string target = player.File("FLEVEL.LGP");
        fs::copy_file(original, target);
        const RunResult r = RunProgram(exe, "FLEVEL.LGP", player);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("carries no patch"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(original));
    }
}

// The patch program from a terminal: a patch that is not one, or is
// damaged, and an archive that cannot be patched end with exit code 1, the
// message on standard error, the archive untouched and no backup; levels
// that do not match end with exit code 2 and are listed. Lines end in "\n".
TEST_F(Patch, PatchProgramsRefuseWhatIsNotAWholePatchAndTellLevelsLeftAlone)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    const std::vector<uint8_t> image = Image("MENDLET.BIN");
    std::vector<uint8_t> insideProgram = BuildSelfExtractor(image, patch, "");
    PutU32(insideProgram.data() + insideProgram.size() - kPatchTrailerSize, static_cast<uint32_t>(image.size() / 2));
    std::string hugeCount = FirstRecord();
    PutU32(reinterpret_cast<uint8_t*>(hugeCount.data()) + 16, 0x40000000u);
    LgpBuilder damaged;
    damaged.Add("md1stin", hugeCount);
    LgpBuilder other;
    other.Add("md1stin", Str(LevelB()));
    const struct {
        const char* name;
        std::vector<uint8_t> program;
        std::vector<uint8_t> target; // empty: a folder
        int code;
        std::string said; // after the program's path, or the line printed
    } kCases[] = {
        { "the image size pointing into the program", insideProgram, OriginalArchive().Build(), 1,
            "\" is not a patch file (" },
        { "an archive as the patch", BuildSelfExtractor(image, OriginalArchive().Build(), ""),
            OriginalArchive().Build(), 1, "\" is not a patch file (" },
        { "a record with a huge item count", BuildSelfExtractor(image, PatchOf(damaged), ""), OriginalArchive().Build(),
            1, "\" is damaged (the record of md1stin (entry 1): the record announces" },
        { "a folder as the archive", BuildSelfExtractor(image, patch, ""), {}, 1, "Is a directory" },
        { "a level that does not match", BuildSelfExtractor(image, patch, ""), other.Build(), 2,
            "0 levels patched; 1 not patched:\nmd1stin (this level does not match the patch)\nDone!\n" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LgpTempDir player;
        const std::string exe = WriteProgram(player, c.program);
        const std::string target = player.File("FLEVEL.LGP");
        if (c.target.empty())
            fs::create_directory(target);
        else
            WriteFileBytes(target, c.target);
        const RunResult r = RunProgram(exe, "--backup FLEVEL.LGP", player);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        const std::string& told = c.code == 1 ? r.err : r.out;
        EXPECT_TRUE(Contains(told, c.said)) << told;
        if (c.said.front() == '"') {
            EXPECT_TRUE(Contains(told, fs::canonical(exe).string() + c.said)) << "names the file: " << told;
        }
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
        if (!c.target.empty()) {
            EXPECT_EQ(ReadFileBytes(target), c.target);
        }
        EXPECT_EQ(fs::exists(target + ".bak"), c.code == 2) << "a backup only when patching began";
    }
}

// The patch program killed (by the file size signal) at a write of its
// backup copy: the archive is untouched and no FLEVEL.LGP.bak exists; the
// next run writes a whole FLEVEL.LGP.bak and removes the dead run's
// temporary file.
TEST_F(Patch, APatchProgramKilledWhileWritingTheBackupLeavesNoBakFile)
{
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    LgpTempDir player;
    const std::string exe = WriteProgram(player, BuildSelfExtractor(Image("MENDLET.BIN"), patch, ""));
    const std::string target = player.File("FLEVEL.LGP");
    fs::copy_file(original, target);
    const std::vector<uint8_t> before = ReadFileBytes(target);
    // The shell's limit counts 512-byte blocks: the first, a middle and the
    // last block before the copy would be whole.
    const size_t blocks = (before.size() - 1) / 512;
    ASSERT_GE(blocks, 2u);
    for (size_t limit : { size_t(1), blocks / 2 + 1, blocks }) {
        SCOPED_TRACE(limit);
        const RunResult r
            = RunProgram(exe, "--backup FLEVEL.LGP", player, "ulimit -f " + std::to_string(limit) + " && ");
        EXPECT_TRUE(r.code == 128 + SIGXFSZ || r.code == -1) << "killed: " << r.code << r.out << r.err;
        EXPECT_EQ(ReadFileBytes(target), before);
        EXPECT_FALSE(fs::exists(target + ".bak"));
    }
    const RunResult r = RunProgram(exe, "--backup FLEVEL.LGP", player);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(target + ".bak"), before);
    EXPECT_EQ(FilesStartingWith(player.Path(), ".FLEVEL"), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(target + ".bak2"));
}

TEST(PatchText, SmallProgramIntroText)
{
    EXPECT_EQ(MendletIntroText(""),
        std::string("This is a self-extracting LGP Zarni patch.\rThe patch was made with Vellamor's Zarni Editor.\r")
            + kPatcherWebPage + "\rAdditional info about this patch:\rPlease select the LGP file to patch:");
    EXPECT_NE(MendletIntroText(std::string(63, 'n')).find(std::string(63, 'n') + "Please select"), std::string::npos);
}

// The large program's window, driven directly with the player's answers
// queued.
TEST_F(Patch, StubWindowBeginPatchesAfterOfferingABackup)
{
    EditorTestApplication();
    const std::vector<uint8_t> patch = MakePatch(original, altered);
    const struct {
        const char* name;
        bool target;
        bool backup;
    } kCases[] = {
        { "no target selected", false, false },
        { "patch with a backup", true, true },
        { "patch without a backup", true, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.File(std::string("stub-") + (c.backup ? "b" : "n") + ".lgp");
        fs::copy_file(original, target, fs::copy_options::overwrite_existing);
        std::vector<std::string> shown;
        std::vector<std::string> asked;
        TApplierPrompts prompts;
        prompts.ShowMessage = [&](const std::string& t) { shown.push_back(t); };
        prompts.Ask = [&](const std::string& t) {
            asked.push_back(t);
            return c.backup;
        };
        prompts.OpenArchive = [&](std::string& f) {
            f = target;
            return true;
        };
        TfrmStubWindow w;
        w.SetPrompts(prompts);
        w.SetPatch(TSelfPatch { patch, "Typo fixes" });
        EXPECT_EQ(w.lblAbout->text(), QStringLiteral("Typo fixes"));
        if (c.target)
            w.btnTargetClick();
        w.btnBeginClick();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        if (!c.target) {
            EXPECT_EQ(shown, (std::vector<std::string> { "Select a file first!" }));
            continue;
        }
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(shown, (std::vector<std::string> { "2 levels patched." }));
        EXPECT_EQ(w.lblMsg->text(), QStringLiteral("Done!"));
        EXPECT_EQ(fs::exists(target + ".bak"), c.backup);
        EXPECT_EQ(Texts(Bytes(LgpEntryDataByName(ReadFileBytes(target), "md1stin")))[0], kNewFirstText);
    }
    LZSMethod = MatchFinder16;
}
