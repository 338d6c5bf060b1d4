// Text patches: the patch file byte for byte, applying it, records that do not
// match, the self-extracting layout, the real patch programs run on a copy of
// a fixture archive, and the large program's window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <QLabel>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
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
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/PatchFixture.h"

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
RunResult RunProgram(const std::string& program, const std::string& args, const LgpTempDir& dir)
{
    const char* bin = std::getenv("VELL_BIN_DIR");
    const std::string cmd = "cd '" + dir.Path() + "' && VELLAMOR_HOME='" + std::string(bin ? bin : "") + "' '"
        + program + "' " + args + " > '" + dir.File("out.txt") + "' 2> '" + dir.File("err.txt") + "'";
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
        const std::string exe = player.File("patch.exe");
        WriteFileBytes(exe, BuildSelfExtractor(Image(stub), patch, "Typo fixes"));
        ::chmod(exe.c_str(), 0755);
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
        const std::string exe = player.File("patch.exe");
        WriteFileBytes(exe, c.program);
        ::chmod(exe.c_str(), 0755);
        const std::string target = player.File("FLEVEL.LGP");
        fs::copy_file(original, target);
        const RunResult r = RunProgram(exe, "FLEVEL.LGP", player);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("carries no patch"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(original));
    }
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
