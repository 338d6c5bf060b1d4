// The "Patch Tool" window driven directly: making a patch file, applying one
// and writing a self-extracting patch from the three pages, with the user's
// file choices queued.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>

#include <filesystem>
#include <memory>

#include "archive/lgpstruct.h"
#include "base/Vellstream.h"
#include "editor/Prompts.h"
#include "gamedata/ZarniExports.h"
#include "gamedata/ZarniUtil.h"
#include "patch/PatchFile.h"
#include "platform/ProgramInfo.h"
#include "tests/fixtures/EditorApp.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/PatchFixture.h"
#include "tools/zarnipatch.h"

using namespace lgpfixture;
using namespace patchfixture;
namespace fs = std::filesystem;

namespace {

// Does nothing; only its address matters, as a mark to recognise in LGPProgress after a run.
void KeepHook(int32_t, int32_t) {}

// Copies the message list row by row from the top, so that tests can check its first and last
// lines or compare it whole.
std::vector<std::string> Lines(const QListWidget* list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

class PatchTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before any widget exists. That is why the form is held
        // by pointer and made last, and not built as a plain member.
        EditorTestApplication();
        UseInProcessTextFunctions();
        // A global table, so TearDown clears the entry again and no later test inherits it.
        EditingFunctions.LGPCreate = &LGPCreate;
        original = dir.File("original.lgp");
        altered = dir.File("altered.lgp");
        OriginalArchive().WriteTo(original);
        AlteredArchive().WriteTo(altered);
        form = std::make_unique<TfrmZarniPatch>();
    }
    void TearDown() override { EditingFunctions.LGPCreate = nullptr; }

    LgpTempDir dir;
    std::string original;
    std::string altered;
    ScopedQueuedPrompts prompts;
    // Declared last and so destroyed first, while the queued prompts and the temporary folder
    // still exist.
    std::unique_ptr<TfrmZarniPatch> form;
};

} // namespace

TEST_F(PatchTool, MakesAPatchAndAppliesIt)
{
    // The main window's hook stays as it was around the tool's run.
    LGPProgress = KeepHook;
    form->edtOriginal->setText(QString::fromStdString(original));
    form->edtAltered->setText(QString::fromStdString(altered));
    // The current page decides what the Go button does, so it has to be set before the click.
    form->pageMain->setCurrentWidget(form->tabMake);
    const std::string patch = dir.File("typos.FFPatch");
    // The answer to the file prompt has to be waiting before the click that asks for it.
    prompts->PushText(patch);
    form->btnGoClick();
    // The run may put its own progress hook in place, but must hand back the one it found.
    EXPECT_EQ(LGPProgress, &KeepHook);
    LGPProgress = nullptr;
    ASSERT_TRUE(fs::exists(patch));
    const std::vector<std::string> made = Lines(form->lstMsgs);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), "File md1stin");
    EXPECT_EQ(made.back(), "Done!");
    EXPECT_EQ(prompts->Asked().at(0).caption, "Select output patch file");

    const std::string target = dir.File("target.lgp");
    // The patch is applied to a copy, which leaves the original archive as it was.
    fs::copy_file(original, target);
    form->edtOriginalApply->setText(QString::fromStdString(target));
    form->edtPatch->setText(QString::fromStdString(patch));
    form->pageMain->setCurrentWidget(form->tabApply);
    form->btnGoClick();
    const std::vector<std::string> applied = Lines(form->lstMsgs);
    // The first line already belongs to this run, so the list was emptied of the messages from
    // making the patch.
    EXPECT_EQ(applied.front(), "Patching md1stin");
    EXPECT_EQ(applied.back(), "Done!");
    EXPECT_EQ(applied[applied.size() - 2], "2 levels patched.");
    EXPECT_EQ(form->Progress->maximum(), 5);
    // Reads the archive back from disk and takes the first text of the patched level, which must
    // now be the altered one.
    EXPECT_EQ(Texts([&] {
        const std::string d = LgpEntryDataByName(ReadFileBytes(target), "md1stin");
        return std::vector<uint8_t>(d.begin(), d.end());
    }())[0],
        kNewFirstText);
}

// The Apply page picks patch files, and refuses a file that is no patch
// before it opens the archive: the list says so and names the file.
TEST_F(PatchTool, ApplyPicksPatchFilesAndRefusesWhatIsNoPatch)
{
    // No file name is queued, since only the filter matters here. The rfind with position 0 tests
    // for a prefix: it gives 0 only when the text begins with the filter.
    form->btnSelPatchClick();
    ASSERT_FALSE(prompts->Asked().empty());
    EXPECT_EQ(prompts->Asked().back().text.rfind("FF7 Patches|*.FFPatch|", 0), 0u) << prompts->Asked().back().text;

    const std::string target = dir.File("target.lgp");
    fs::copy_file(original, target);
    const std::vector<uint8_t> before = ReadFileBytes(target);
    const std::string noise = dir.File("noise.FFPatch");
    WriteFileBytes(noise, std::vector<uint8_t>(500, 0x5A));
    form->edtOriginalApply->setText(QString::fromStdString(target));
    form->pageMain->setCurrentWidget(form->tabApply);
    // One file is plain noise and the other a real archive, so being a well-formed file of another
    // kind is not enough to pass as a patch.
    for (const std::string& patch : { noise, altered }) {
        SCOPED_TRACE(patch);
        form->edtPatch->setText(QString::fromStdString(patch));
        form->btnGoClick();
        const std::vector<std::string> lines = Lines(form->lstMsgs);
        // Exactly one line also in the second round, which shows that each click starts with an
        // empty list.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Error: \"" + patch + "\" is not a patch file (", 0), 0u) << lines[0];
        EXPECT_EQ(ReadFileBytes(target), before);
    }
}

TEST_F(PatchTool, WritesASelfExtractingPatchWithItsNote)
{
    // A program folder holding a stand-in for the small patch program.
    LgpTempDir programFolder;
    const std::vector<uint8_t> image(3000, 0x7F);
    WriteFileBytes(programFolder.File("MENDLET.BIN"), image);
    // The override holds for the whole process, so the end of the test sets it back.
    vellplatform::SetProgramFolderOverride(programFolder.Path());
    FreeLibraries();
    // The caption takes its size from the file in the program folder: 3000 bytes give "3KB".
    // MENDRAL.BIN is absent there, so its caption stays without a size.
    EXPECT_EQ(TfrmZarniPatch::StubCaption("Small", "MENDLET.BIN"), "Small (3KB)");
    EXPECT_EQ(TfrmZarniPatch::StubCaption("Large", "MENDRAL.BIN"), "Large");

    const std::string patch = dir.File("p.FFPatch");
    WriteFileBytes(patch, { 4, 0, 0, 0, 1, 2, 3, 4 });
    form->edtSrcPatch->setText(QString::fromStdString(patch));
    // The accented letter shows which encoding is written: it is the single byte 0xE9 in
    // Windows-1252 but would take two bytes in UTF-8.
    form->edtDesc->setText(QStringLiteral("Fixes typos \u00e9"));
    form->radStubSmall->setChecked(true);
    form->pageMain->setCurrentWidget(form->tabSelfExe);
    const std::string exe = dir.File("patch.exe");
    prompts->PushText(exe);
    form->btnGoClick();
    EXPECT_EQ(Lines(form->lstMsgs), (std::vector<std::string> { "Loading data...", "Compiling EXE...", "Done!" }));
    const std::vector<uint8_t> out = ReadFileBytes(exe);
    // The program image, the 8 patch bytes and 68 bytes more: 3000 + 8 + 68 = 3076.
    ASSERT_EQ(out.size(), image.size() + 8 + 68);
    const TSelfPatch read = ReadSelfPatch(exe);
    EXPECT_EQ(read.Note, "Fixes typos \xE9") << "the note in Windows-1252";
    EXPECT_EQ(read.Patch, (std::vector<uint8_t> { 4, 0, 0, 0, 1, 2, 3, 4 }));
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. The result has to be
    // executable, or it could not be started as a program.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // The large program is not there: nothing is written, and the list says why.
    form->radStubLarge->setChecked(true);
    const std::string none = dir.File("none.exe");
    prompts->PushText(none);
    form->btnGoClick();
    // The failure must not leave an empty or half-written file under the chosen name.
    EXPECT_FALSE(fs::exists(none));
    EXPECT_NE(Lines(form->lstMsgs).back().find("MENDRAL.BIN was not found"), std::string::npos);

    vellplatform::SetProgramFolderOverride("");
    FreeLibraries();
}
