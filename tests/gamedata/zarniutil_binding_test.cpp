// The binding of the editing functions, the ranking of the library list and the
// tool list, over real small libraries copied into a temporary program folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "base/Vellstream.h"
#include "gamedata/PluginTypes.h"
#include "gamedata/ZarniUtil.h"
#include "platform/Module.h"
#include "platform/ProgramInfo.h"

namespace fs = std::filesystem;

namespace {

const std::string kAlpha = "libzutest_alpha.so";
const std::string kBeta = "libzutest_beta.so";
const std::string kHollow = "libzutest_hollow.so";

// A program folder holding the chosen libraries, scanned afresh.
class ProgramFolder {
public:
    ProgramFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarniutil-XXXXXX";
        folder_ = mkdtemp(pattern.data());
        EXPECT_FALSE(folder_.empty());
    }
    ~ProgramFolder()
    {
        Release();
        vellplatform::SetProgramFolderOverride("");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Copies a test library into the folder (renamed when asked).
    void Copy(const std::string& lib, const std::string& as = "")
    {
        fs::copy_file(fs::path(ZU_LIB_DIR) / lib, fs::path(folder_) / (as.empty() ? lib : as));
    }
    // Links a deliverable of the build into the folder, so the library the
    // test already may have loaded stays one and the same file.
    void Link(const std::string& file) { fs::create_symlink(fs::path(ZU_BIN_DIR) / file, fs::path(folder_) / file); }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        TMemoryStream(bytes).SaveToFile(folder_ + "/" + name);
    }
    // Points the program folder here and starts the unit as the programs do;
    // between the scan and the unit, other units may add their own lines.
    void Start(const std::function<void()>& otherUnits = {})
    {
        Release();
        vellplatform::SetProgramFolderOverride(folder_);
        InitLibraries();
        if (otherUnits)
            otherUnits();
        ZarniUtilStart();
    }
    std::string Path(const std::string& lib) const { return folder_ + "/" + lib; }

private:
    void Release()
    {
        ZarniUtilStop();
        EditingFunctions = TEditingFunctions();
        FreeLibraries();
    }
    std::string folder_;
};

std::vector<std::string> ListedFiles()
{
    std::vector<std::string> files;
    TStringList& list = LibraryList();
    for (int i = 0; i < list.Count(); ++i)
        files.push_back(vellplatform::FileNameOf(list.Strings(i)));
    return files;
}

// The log lines written since the given count.
std::vector<std::string> LogSince(size_t start)
{
    TStringList log;
    DebugLogGet(log);
    std::vector<std::string> lines;
    for (int i = int(start); i < log.Count(); ++i)
        lines.push_back(log.Strings(i));
    return lines;
}

size_t LogCount()
{
    TStringList log;
    DebugLogGet(log);
    return size_t(log.Count());
}

std::string Encoded(TEncodeTextProc encode, const std::string& text)
{
    std::unique_ptr<TMemoryStream> s(encode(text));
    return s->ToString();
}

std::string ProgramFile()
{
    return vellplatform::FileNameOf(vellplatform::ProgramPath());
}

}  // namespace

TEST(ZarniUtilBinding, FirstInFolderOrderIsBoundAndNewestRanksFirst)
{
    ProgramFolder folder;
    folder.Copy(kAlpha);
    folder.Copy(kBeta);
    const size_t logStart = LogCount();
    folder.Start();

    // Start-up binding: folder order, whatever the versions.
    ASSERT_NE(EditingFunctions.DU7Ze_EncodeText, nullptr);
    EXPECT_EQ(Encoded(EditingFunctions.EncodeText(), "x"), "alpha:x");
    std::string decoded;
    TMemoryStream empty;
    EditingFunctions.DecodeText()(&empty, decoded);
    EXPECT_EQ(decoded, "alpha");

    // Ranked: 1.10.0.1 before 1.2.0.5 (words, not text), the program last.
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{kBeta, kAlpha, ProgramFile()}));
    EXPECT_EQ(MaxEditorVersion, EditorVersionValue(1, 10, 0, 1));
    EXPECT_EQ(EditorVersionText(), "1.10.0 build 1");
    // Later lookups follow the ranking.
    EXPECT_EQ(Encoded(reinterpret_cast<TEncodeTextProc>(VellProc("DU7Ze_EncodeText")), "y"), "beta:y");
    // The bindings are not redone by the ranking.
    EXPECT_EQ(Encoded(EditingFunctions.EncodeText(), "z"), "alpha:z");

    const std::vector<std::string> log = LogSince(logStart);
    auto at = [&log](const std::string& line) {
        return std::find(log.begin(), log.end(), line) - log.begin();
    };
    const auto acquiring = at("ZarniUtil: Acquiring editing functions");
    const auto prioritising = at("ZarniUtil: Prioritising editing function sources");
    const auto installed = at("ZarniUtil: Installed libaries:");
    ASSERT_LT(installed + 4, long(log.size()));
    EXPECT_LT(acquiring, prioritising);
    EXPECT_LT(at("VellProc: Function DU7Ze_EncodeText found in library " + folder.Path(kAlpha)), prioritising);
    EXPECT_LT(at("VellProc: Couldn't locate function LGPPack"), prioritising);
    EXPECT_EQ(log[size_t(installed) + 1], "   Library " + folder.Path(kBeta));
    EXPECT_EQ(log[size_t(installed) + 2], "   Library " + folder.Path(kAlpha));
    EXPECT_EQ(log[size_t(installed) + 4], "ZarniUtil: Init done");
}

TEST(ZarniUtilBinding, EveryListedLibraryIsLoggedOnceWithItsOwnText)
{
    // A library listed twice shares one module handle between two lines, as
    // the utility library is listed under its path and under "vellamor.dll".
    ProgramFolder folder;
    folder.Copy(kAlpha);
    folder.Copy(kBeta);
    const size_t logStart = LogCount();
    folder.Start([&] { LibraryList().AddObject("zutest_alpha.dll", vellplatform::LoadModule(folder.Path(kAlpha))); });
    const std::vector<std::string> log = LogSince(logStart);
    const auto installed = std::find(log.begin(), log.end(), "ZarniUtil: Installed libaries:");
    ASSERT_NE(installed, log.end());
    const auto done = std::find(installed, log.end(), "ZarniUtil: Init done");
    const std::vector<std::string> lines(installed + 1, done);
    EXPECT_EQ(lines, (std::vector<std::string>{"   Library " + folder.Path(kBeta), "   Library " + folder.Path(kAlpha),
                                               "   Library zutest_alpha.dll",
                                               "   Library " + folder.Path(ProgramFile())}));
}

TEST(ZarniUtilBinding, FolderOrderNotVersionDecidesTheBinding)
{
    // The newer library named first in the folder now supplies the functions.
    ProgramFolder folder;
    folder.Copy(kAlpha, "libzz_alpha.so");
    folder.Copy(kBeta, "LIBaa_beta.so");
    folder.Start();
    EXPECT_EQ(Encoded(EditingFunctions.EncodeText(), "q"), "beta:q");
    EXPECT_EQ(ListedFiles(), (std::vector<std::string>{"LIBaa_beta.so", "libzz_alpha.so", ProgramFile()}));
}

TEST(ZarniUtilBinding, HighestVersionIsRightWithASingleLibrary)
{
    ProgramFolder folder;
    folder.Copy(kAlpha);
    folder.Start();
    // Leave the alpha library as the list's only line: the ranking then has
    // nothing to compare, and the maximum must still be seen.
    TStringList& list = LibraryList();
    for (int i = list.Count() - 1; i >= 0; --i)
        if (vellplatform::FileNameOf(list.Strings(i)) != kAlpha)
            list.Delete(i);
    ASSERT_EQ(list.Count(), 1);
    AcquireEditingFunctions();
    EXPECT_EQ(MaxEditorVersion, EditorVersionValue(1, 2, 0, 5));
    EXPECT_EQ(EditorVersionText(), "1.2.0 build 5");
}

TEST(ZarniUtilBinding, MissingFunctionsAreReportedNotCalled)
{
    ProgramFolder folder;
    folder.Start();
    EXPECT_EQ(MaxEditorVersion, 0u);
    EXPECT_EQ(EditorVersionText(), "0.0.0 build 0");

    const struct {
        const char* name;
        std::function<void()> access;
    } cases[] = {
        {"DU7Ze_ExtractText", [] { EditingFunctions.ExtractText(); }},
        {"DU7Ze_DecodeText", [] { EditingFunctions.DecodeText(); }},
        {"DU7Ze_EncodeText", [] { EditingFunctions.EncodeText(); }},
        {"DU7Ze_GetBackground", [] { EditingFunctions.GetBackground(); }},
        {"LGPRepair", [] { EditingFunctions.Repair(); }},
        {"LGPCreate", [] { EditingFunctions.Create(); }},
        {"LGPPack", [] { EditingFunctions.Pack(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.access();
            ADD_FAILURE() << "no error";
        } catch (const EMissingFunction& e) {
            EXPECT_EQ(e.Message(), std::string("Editing function ") + c.name +
                                       " is not available: no library in the program folder exports it");
        }
    }
}

TEST(ZarniUtilBinding, LibraryLinkingTheEditorDoesNotExportItsFunctions)
{
    ProgramFolder folder;
    folder.Copy(kHollow);
    folder.Start();
    void* hollow = LibraryList().Objects(0);
    ASSERT_EQ(vellplatform::FileNameOf(LibraryList().Strings(0)), kHollow);
    // The loader itself finds the names through the dependency...
    ASSERT_NE(dlsym(hollow, "DU7Ze_EncodeText"), nullptr);
    ASSERT_NE(dlsym(hollow, "DU7Ze_EditorVersion"), nullptr);
    // ...but the library offers none of them, and ranks as having no version.
    for (const char* name : {"DU7Ze_ExtractText", "DU7Ze_DecodeText", "DU7Ze_EncodeText", "DU7Ze_GetBackground",
                             "LGPRepair", "LGPCreate", "LGPPack", "DU7Ze_EditorVersion"})
        EXPECT_EQ(vellplatform::ModuleExport(hollow, name), nullptr) << name;
    EXPECT_EQ(EditingFunctions.DU7Ze_EncodeText, nullptr);
    EXPECT_EQ(EditingFunctions.LGPCreate, nullptr);
    EXPECT_EQ(MaxEditorVersion, 0u);
    EXPECT_EQ(CompareLibraries(hollow, hollow), 0);
}

TEST(ZarniUtilBinding, EditorLibraryIsBoundFirstAndRankedByItsVersion)
{
    ProgramFolder folder;
    folder.Link("libvellamor.so");
    folder.Link("libzarni.so");
    folder.Copy(kAlpha);
    folder.Copy(kHollow);
    folder.Start();
    // Kept loaded to the end of the process: the editor library's text code
    // builds its own library list on first use, which only its own stop
    // releases.
    static void* const keepLoaded = vellplatform::LoadModule(folder.Path("libzarni.so"));
    ASSERT_NE(keepLoaded, nullptr);

    // libzarni.so comes before the alpha library in the folder and supplies
    // every editing function.
    const std::string zarni = folder.Path("libzarni.so");
    for (const char* name : {"DU7Ze_ExtractText", "DU7Ze_DecodeText", "DU7Ze_EncodeText", "DU7Ze_GetBackground",
                             "LGPRepair", "LGPCreate", "LGPPack"})
        EXPECT_EQ(VellProc(name) == nullptr, false) << name;
    const std::string text = Encoded(EditingFunctions.EncodeText(), "Hi");
    EXPECT_EQ(text, std::string("\x28\x49", 2));  // the game's letters H and i

    // Ranked: alpha 1.2.0.5, the editor 0.9.5.7, then the versionless rest in
    // folder order.
    EXPECT_EQ(ListedFiles(),
              (std::vector<std::string>{kAlpha, "libzarni.so", "libvellamor.so", kHollow, ProgramFile()}));
    EXPECT_EQ(MaxEditorVersion, EditorVersionValue(1, 2, 0, 5));
    EXPECT_EQ(CompareLibraries(LibraryList().Objects(1), LibraryList().Objects(0)), 1);
}

TEST(ZarniUtilBinding, ToolsComeFromTheFirstRankedLibraryOfferingTheCaption)
{
    ProgramFolder folder;
    folder.Copy(kAlpha);
    folder.Copy(kBeta);
    folder.Start();
    ASSERT_NE(PluginList, nullptr);
    EXPECT_EQ(PluginList->Count(), 0);
    const size_t logStart = LogCount();
    InitPlugins();

    // Beta ranks first: its captions win over alpha's that differ only in case.
    TPluginData data{};
    const struct {
        const char* caption;
        int result;
    } expected[] = {{"AUDIO EDITOR", 21}, {"Beta Tool", 22}, {"alpha tool", 23}};
    ASSERT_EQ(PluginList->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PluginList->Strings(i), expected[i].caption);
        auto entry = reinterpret_cast<TPluginEntry>(PluginList->Objects(i));
        EXPECT_EQ(entry(&data), expected[i].result);
    }
    EXPECT_EQ(PluginList->IndexOf("Audio Editor"), 0);

    const std::vector<std::string> log = LogSince(logStart);
    const std::vector<std::string> want = {
        "Init plugins",
        " Plugin function AUDIO EDITOR found in library " + folder.Path(kBeta),
        " Plugin function Beta Tool found in library " + folder.Path(kBeta),
        " Plugin function alpha tool found in library " + folder.Path(kBeta),
        "Plugins ready",
    };
    ASSERT_GE(log.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + long(want.size())), want);

    // Refilling empties the list first.
    InitPlugins();
    EXPECT_EQ(PluginList->Count(), 3);
}
