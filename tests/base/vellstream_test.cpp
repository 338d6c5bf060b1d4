// The library list, named streams and function lookup, over small libraries
// copied into a scratch program folder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/VellExport.h"
#include "base/VellGarbage.h"
#include "base/VellUtil.h"
#include "base/Vellstream.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/ProgramInfo.h"
#include "tests/base/LogLines.h"
#include "tests/platform/ScratchFolder.h"

// The running program's own exports: listed after every library.
VELL_API int Vell_TestWho()
{
    // Differs from the results of the libraries' functions of the same name, 1 in alpha and 2 in
    // Beta, so a caller can tell whose was found.
    return 0;
}

VELL_API int Program_Only()
{
    return 7;
}

namespace {

const std::string kLibs = std::string(VELL_TESTLIB_DIR) + "/";
using Who = int (*)();

// Takes over the stream and deletes it after reading. A null stream becomes "<nil>", which lets
// the case tables state a missing stream as a text like any other.
std::string ReadAll(TStream* s)
{
    std::unique_ptr<TStream> owned(s);
    return owned ? owned->ReadRest() : std::string("<nil>");
}

// Gives each test its own program folder, one level down in the scratch folder so that something
// can lie outside it. The first LibraryList call scans that folder; the teardown frees the list,
// so the next test scans anew.
class LibraryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = dir_.Path() + "prog/";
        // Real targets for names with a path in them: one above the program folder and one below
        // it. A lookup that followed such a name would find content and not merely miss.
        dir_.Write("secret", "outside the program folder");
        dir_.Write("prog/sub/inner", "inside a subfolder");
        dir_.Copy(kLibs + "libalpha.so", "prog/libalpha.so");
        dir_.Copy(kLibs + "libBeta.so", "prog/libBeta.so");
        dir_.Copy(kLibs + "libgamma.so", "prog/libgamma.so");
        // The hidden copy, the text file and the folder all end in ".so"; the scan must pass over
        // each of them.
        dir_.Copy(kLibs + "libalpha.so", "prog/.libhidden.so");
        dir_.Write("prog/libbroken.so", "not a library at all");
        ::mkdir((program_ + "libfolder.so").c_str(), 0700);
        // Must come before the first LibraryList call, because the scan reads the folder that is
        // set at that moment.
        vellplatform::SetProgramFolderOverride(program_);
    }
    void TearDown() override
    {
        // Libraries go before the garbage list, so a tracked resource stream left by a test is
        // freed after its library. The folder is put back last.
        FreeLibraries();
        GarbageCollect();
        vellplatform::SetProgramFolderOverride("");
    }
    std::string Lib(const std::string& file) const { return program_ + file; }
    // The program's line in the list joins the program folder with the real file name. With the
    // override in place that file need not exist there.
    std::string Self() const { return program_ + vellplatform::FileNameOf(vellplatform::ProgramPath()); }

    ScratchFolder dir_;
    std::string program_;
};

} // namespace

TEST_F(LibraryListTest, ScanListsLibrariesByNameThenTheProgram)
{
    // Taken before LibraryList, whose first call does the scan and writes the lines compared
    // below.
    const size_t mark = LogMark();
    TStringList& list = LibraryList();
    std::vector<std::string> texts;
    for (int i = 0; i < list.Count(); ++i) {
        texts.push_back(list[i]);
        EXPECT_NE(list.Objects(i), nullptr);
    }
    // "Beta" sorts after "alpha" without regard to case; the broken file,
    // the hidden file and the folder are left out.
    EXPECT_EQ(texts, (std::vector<std::string> { Lib("libalpha.so"), Lib("libBeta.so"), Lib("libgamma.so"), Self() }));
    // The log gives bare file names, whereas the list holds full paths.
    const std::string self = vellplatform::FileNameOf(vellplatform::ProgramPath());
    EXPECT_EQ(LogSince(mark),
        (std::vector<std::string> { "VellStream initialized and ready", "VellProc: Got library libalpha.so",
            "VellProc: Got library libBeta.so", "VellProc: Got library libgamma.so", "VellProc: Got library " + self,
            "VellProc initialized and ready" }));
    // The scan runs once.
    InitLibraries();
    EXPECT_EQ(LibraryList().Count(), 4);
}

TEST_F(LibraryListTest, FunctionLookupTakesTheFirstOwnExport)
{
    LibraryList();
    const size_t mark = LogMark();
    // dlsym on a library's handle searches the library's dependencies too. The lookup must accept
    // a function only from the library that defines it, or gamma would seem to offer Delta_Only.
    struct Case {
        const char* name;
        int result; // -1: not found
        std::string library;
    } cases[] = {
        { "Vell_TestWho", 1, Lib("libalpha.so") }, // a library wins over the program
        { "Beta_Only", 22, Lib("libBeta.so") }, { "Gamma_Only", 45, Lib("libgamma.so") }, { "Program_Only", 7, Self() },
        { "Delta_Only", -1, "" }, // gamma's dependency's export is not gamma's
        { "Alpha_Hidden", -1, "" }, // not exported
        { "vell_testwho", -1, "" }, // export names are exact
    };
    std::vector<std::string> expectedLog;
    for (const Case& c : cases) {
        auto fn = reinterpret_cast<Who>(VellProc(c.name));
        if (c.result < 0) {
            EXPECT_EQ(fn, nullptr) << c.name;
            expectedLog.push_back(std::string("VellProc: Couldn't locate function ") + c.name);
        } else {
            ASSERT_NE(fn, nullptr) << c.name;
            EXPECT_EQ(fn(), c.result) << c.name;
            expectedLog.push_back(std::string("VellProc: Function ") + c.name + " found in library " + c.library);
        }
    }
    // Every lookup logs one line, found or not; comparing the whole list also catches extra lines.
    EXPECT_EQ(LogSince(mark), expectedLog);
}

TEST_F(LibraryListTest, SortingChangesTheLookupOrder)
{
    TStringList& list = LibraryList();
    void* beta = list.Objects(1);
    void* alpha = list.Objects(0);
    // The same library listed twice under another text, as the utility
    // binding does.
    list.AddObject("alpha.dll", vellplatform::LoadModule(Lib("libalpha.so")));
    // Loading a library that is already loaded gives the same handle and raises its load count, so
    // two lines now share one handle.
    ASSERT_EQ(list.Objects(4), alpha);

    const size_t mark = LogMark();
    // Negative when a is Beta, positive when b is, and 0 otherwise: Beta against alpha gives 0 - 1
    // = -1. Beta moves to the front and the rest count as equal.
    SortLibraries([beta](void* a, void* b) { return (a == beta ? 0 : 1) - (b == beta ? 0 : 1); });
    EXPECT_EQ(LogSince(mark), std::vector<std::string> { "VellProc: Sorting source libraries" });

    TStringList& sorted = LibraryList();
    ASSERT_EQ(sorted.Count(), 5);
    EXPECT_EQ(sorted[0], Lib("libBeta.so"));
    // Equal entries keep their order; each alpha line keeps its own text.
    EXPECT_EQ(sorted[1], Lib("libalpha.so"));
    // Before the sort: alpha, Beta, gamma, the program, alpha.dll. After it: Beta, alpha, gamma,
    // the program, alpha.dll.
    EXPECT_EQ(sorted[4], "alpha.dll");
    EXPECT_EQ(sorted.Objects(4), alpha);
    // Beta's function returns 2 where alpha's returns 1, so the lookup follows the new order; the
    // shared stream below does too.
    EXPECT_EQ(reinterpret_cast<Who>(VellProc("Vell_TestWho"))(), 2);
    EXPECT_EQ(ReadAll(VellStream("Shared_Data")), "beta shared");
}

TEST_F(LibraryListTest, TheProgramsOwnLibraryComesAfterEveryOtherLibrary)
{
    // The library named after the program holds the program's code; it sorts
    // before "libBeta.so" by name, yet a library beside the program must be
    // able to supply newer functions.
    const std::string own = "lib" + vellplatform::FileNameOf(vellplatform::ProgramPath()) + ".so";
    ::unlink(Lib("libalpha.so").c_str());
    // Alpha's code now exists only under the program's library name, so any result of alpha's must
    // come from that file.
    dir_.Copy(kLibs + "libalpha.so", "prog/" + own);
    TStringList& list = LibraryList();
    std::vector<std::string> texts;
    for (int i = 0; i < list.Count(); ++i)
        texts.push_back(list[i]);
    EXPECT_EQ(texts, (std::vector<std::string> { Lib("libBeta.so"), Lib("libgamma.so"), Lib(own), Self() }));
    // Both Beta and the program's library export this function, and 2 means that Beta was asked
    // first. The 11 below shows that the program's library is still searched for what no other
    // has.
    EXPECT_EQ(reinterpret_cast<Who>(VellProc("Vell_TestWho"))(), 2);
    EXPECT_EQ(reinterpret_cast<Who>(VellProc("Alpha_Only"))(), 11);
}

TEST_F(LibraryListTest, ASelfContradictingComparisonStaysInBounds)
{
    LibraryList();
    int flip = 0;
    // Answers -1, 0 and 1 in turn whatever the two entries are, so it describes no order at all.
    // std::sort may run outside its range with such a comparison; here the sort must end and keep
    // all four lines.
    SortLibraries([&flip](void*, void*) { return (flip++ % 3) - 1; });
    EXPECT_EQ(LibraryList().Count(), 4);
}

TEST_F(LibraryListTest, EveryLineIsReleasedAtTheStop)
{
    const std::string path = Lib("libalpha.so");
    TStringList& list = LibraryList();
    // This line owns a load of its own, so the stop has to release once per line and not once per
    // library.
    list.AddObject("alpha.dll", vellplatform::LoadModule(path));
    const size_t mark = LogMark();
    // RTLD_NOLOAD below returns a handle only for a library that is still loaded. With a single
    // release one load would remain and the result would not be null.
    FreeLibraries();
    EXPECT_EQ(LogSince(mark), (std::vector<std::string> { "VellProc cleaning up", "VellStream & VellProc finalized" }));
    // Two loads, two releases: the library is gone.
    EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(LibraryListTest, AFileBesideTheProgramWinsOverResources)
{
    LibraryList();
    size_t mark = LogMark();
    EXPECT_EQ(ReadAll(VellStream("control_codes")), "alpha control codes");
    EXPECT_EQ(LogSince(mark),
        std::vector<std::string> { "VellStream control_codes located as resource in library " + Lib("libalpha.so") });

    // Written after the stream was already served from a resource: the next call must look in the
    // folder again. The file's name also differs from the requested one in case.
    dir_.Write("prog/CONTROL_CODES", "file codes");
    mark = LogMark();
    EXPECT_EQ(ReadAll(VellStream("control_codes")), "file codes");
    EXPECT_EQ(LogSince(mark), std::vector<std::string> { "VellStream control_codes located from external file" });
    EXPECT_EQ(ReadAll(TrackedStream("Control_Codes")), "file codes");
}

TEST_F(LibraryListTest, TheUserDataFolderServesOnlyTheStreamsWrittenThere)
{
    // Where the program keeps files it cannot write beside itself: looked up
    // after the program folder and before resources, for the streams the
    // program writes there; a stale copy of any other table is ignored.
    AddUserDataStream("Written_Table");
    const std::string data = vellplatform::MakeDataFolder();
    // Control_Codes was never named to AddUserDataStream, so this copy must be ignored and alpha's
    // resource served. The 10 is the length in bytes of either text.
    WriteWholeFile(data + "Control_Codes", "data codes", 10);
    WriteWholeFile(data + "WRITTEN_TABLE", "data table", 10);
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        { "control_codes", "alpha control codes" },
        { "written_table", "data table" },
        { "Written_Table", "data table" },
        { "nothing", "<nil>" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(VellStream(c.name)), c.content) << c.name;
        EXPECT_EQ(ReadAll(TrackedStream(c.name)), c.content) << c.name;
        EXPECT_EQ(StreamExists(c.name), std::string(c.content) != "<nil>") << c.name;
    }
    dir_.Write("prog/written_table", "file table");
    // The name now exists in both folders, and the program folder wins.
    EXPECT_EQ(ReadAll(VellStream("WRITTEN_TABLE")), "file table");
    ::unlink((data + "Control_Codes").c_str());
    ::unlink((data + "WRITTEN_TABLE").c_str());
}

TEST_F(LibraryListTest, StreamLookupFollowsTheListAndIgnoresCase)
{
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        { "Shared_Data", "alpha shared" }, // alpha is listed before Beta
        { "SHARED_DATA", "alpha shared" },
        { "beta_table", "beta table" },
        { "Delta_Data", "<nil>" }, // gamma's dependency's resource is not gamma's
        { "nothing", "<nil>" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(VellStream(c.name)), c.content) << c.name;
        EXPECT_EQ(ReadAll(TrackedStream(c.name)), c.content) << c.name;
        EXPECT_EQ(StreamExists(c.name), std::string(c.content) != "<nil>") << c.name;
    }
    // A folder of the stream's name is not a file.
    ::mkdir((program_ + "Beta_Table").c_str(), 0700);
    // The lookup must pass over the folder and go on to Beta's resource, not fail on trying to
    // open it.
    EXPECT_EQ(ReadAll(VellStream("Beta_Table")), "beta table");
}

TEST_F(LibraryListTest, MissingStreamsAndTheirLogLines)
{
    LibraryList();
    size_t mark = LogMark();
    EXPECT_EQ(TrackedStream("nothing"), nullptr);
    EXPECT_FALSE(StreamExists("nothing"));
    // A miss is silent in TrackedStream and StreamExists; VellStream alone reports it. The mark is
    // not renewed, so the last check covers all three calls.
    EXPECT_TRUE(LogSince(mark).empty());
    EXPECT_EQ(VellStream("nothing"), nullptr);
    EXPECT_EQ(LogSince(mark), std::vector<std::string> { "VellStream nothing not located!" });
}

TEST_F(LibraryListTest, NamedStreamsAreBareNames)
{
    LibraryList();
    // Several of these would reach something real, such as the two files from SetUp or a listed
    // library, if the name were joined to the folder as it stands.
    for (const char* name : { "../secret", "..", "sub/inner", "sub\\inner", "./libalpha.so", "/etc/passwd", "" }) {
        const size_t mark = LogMark();
        EXPECT_EQ(VellStream(name), nullptr) << name;
        EXPECT_EQ(TrackedStream(name), nullptr) << name;
        EXPECT_FALSE(StreamExists(name)) << name;
        const std::string line = std::string("VellStream ") + name + " not located!";
        // A name that is refused leaves two lines over these three calls, where a proper name that
        // is merely missing leaves one.
        EXPECT_EQ(LogSince(mark), (std::vector<std::string> { line, line })) << name;
    }
}

TEST_F(LibraryListTest, StreamExistsWithAnEmptyList)
{
    TStringList& list = LibraryList();
    // The module is released before its line goes, since the line holds the handle. Later lines
    // move up, so index 0 is always the next.
    while (list.Count() > 0) {
        vellplatform::FreeModule(list.Objects(0));
        list.Delete(0);
    }
    // The library files still lie in the folder, so this also shows that an emptied list is not
    // filled by a new scan.
    EXPECT_FALSE(StreamExists("control_codes"));
    EXPECT_EQ(VellProc("Vell_TestWho"), nullptr);
}

TEST_F(LibraryListTest, TrackedStreamsAreFreedAtExitEvenAfterTheirLibrary)
{
    LibraryList();
    TStream* file = nullptr;
    dir_.Write("prog/Trans_Table", "table");
    file = TrackedStream("Trans_Table");
    ASSERT_NE(file, nullptr);
    // The stream's type tells where it was found: a file beside the program or a resource inside a
    // library.
    EXPECT_NE(dynamic_cast<TVellFileStream*>(file), nullptr);
    TStream* resource = TrackedStream("Shared_Data");
    ASSERT_NE(resource, nullptr);
    EXPECT_NE(dynamic_cast<TVellResourceStream*>(resource), nullptr);
    EXPECT_TRUE(GarbageContains(file));
    EXPECT_TRUE(GarbageContains(resource));
    delete file;
    EXPECT_FALSE(GarbageContains(file));
    // Left alive: the library goes first, then the garbage list frees the
    // stream without touching the resource's data.
    FreeLibraries();
    GarbageCollect();
    EXPECT_EQ(GarbageCount(), 0);
}

TEST_F(LibraryListTest, NamesAreCutTo255Characters)
{
    LibraryList();
    const size_t mark = LogMark();
    // The log line must show the cut name as well, 255 of the 300 characters.
    EXPECT_EQ(VellProc(std::string(300, 'x')), nullptr);
    EXPECT_EQ(
        LogSince(mark), std::vector<std::string> { "VellProc: Couldn't locate function " + std::string(255, 'x') });
    // File names on the usual Linux file systems may be at most 255 bytes long, so this one can
    // just be created. The request below has 267 characters and finds it only after the cut.
    dir_.Write("prog/" + std::string(255, 'n'), "long");
    EXPECT_EQ(ReadAll(VellStream(std::string(255, 'n') + "ignored tail")), "long");
}
