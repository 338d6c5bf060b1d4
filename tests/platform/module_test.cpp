// Module loading, the own-export rule and embedded resources, on small
// libraries built for the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Module.h"
#include "platform/ProgramInfo.h"
#include "tests/platform/ScratchFolder.h"

using namespace vellplatform;

namespace {

const std::string kLibs = std::string(VELL_TESTLIB_DIR) + "/";

// Frees the handle at the end of the scope, also when a failing ASSERT_ returns from the test. Do
// not copy a guard: both copies would free the same handle.
struct ModuleGuard {
    explicit ModuleGuard(ModuleHandle h)
        : handle(h)
    {
    }
    ~ModuleGuard() { FreeModule(handle); }
    ModuleHandle handle;
};

std::string Resource(ModuleHandle m, const std::string& name)
{
    const void* data = nullptr;
    size_t size = 0;
    if (!FindModuleResource(m, name, &data, &size))
        return "<none>";
    // Built from pointer and size, so zero bytes inside the data are kept.
    return std::string(static_cast<const char*>(data), size);
}

} // namespace

TEST(Module, LoadsByFullPathAndFindsOwnExports)
{
    ModuleGuard alpha(LoadModule(kLibs + "libalpha.so"));
    ASSERT_NE(alpha.handle, nullptr);
    auto who = reinterpret_cast<int (*)()>(ModuleExport(alpha.handle, "Vell_TestWho"));
    ASSERT_NE(who, nullptr);
    // Beta exports the same name but returns 2, so the number tells which library answered.
    EXPECT_EQ(who(), 1);
    EXPECT_EQ(ModuleExport(alpha.handle, "Alpha_Hidden"), nullptr);
    // Export names are exact.
    EXPECT_EQ(ModuleExport(alpha.handle, "vell_testwho"), nullptr);
    EXPECT_EQ(ModulePath(alpha.handle), kLibs + "libalpha.so");
}

TEST(Module, ExportOfADependencyIsNotTheModulesOwn)
{
    ModuleGuard gamma(LoadModule(kLibs + "libgamma.so"));
    ASSERT_NE(gamma.handle, nullptr);
    auto g = reinterpret_cast<int (*)()>(ModuleExport(gamma.handle, "Gamma_Only"));
    ASSERT_NE(g, nullptr);
    // Delta returns 44 and gamma adds 1, so the dependency is loaded and bound although the next
    // check refuses its export.
    EXPECT_EQ(g(), 45);
    EXPECT_EQ(ModuleExport(gamma.handle, "Delta_Only"), nullptr);
    // Nor are the dependency's resources.
    EXPECT_EQ(Resource(gamma.handle, "Delta_Data"), "<none>");

    // Opened directly, delta does give both, so the refusals above come from ownership and not
    // from a missing name.
    ModuleGuard delta(LoadModule(kLibs + "deps/libdelta.so"));
    EXPECT_NE(ModuleExport(delta.handle, "Delta_Only"), nullptr);
    EXPECT_EQ(Resource(delta.handle, "Delta_Data"), "delta data");
}

TEST(Module, ResourcesMatchWithoutRegardToCase)
{
    ModuleGuard alpha(LoadModule(kLibs + "libalpha.so"));
    ModuleGuard beta(LoadModule(kLibs + "libBeta.so"));
    // Both libraries are loaded at once and both have Shared_Data, so the handle must decide.
    // "control_code" is one letter short and shows that a prefix does not match.
    struct Case {
        ModuleHandle module;
        const char* name;
        const char* expected;
    } cases[] = {
        { alpha.handle, "control_codes", "alpha control codes" },
        { alpha.handle, "CONTROL_CODES", "alpha control codes" },
        { alpha.handle, "Shared_Data", "alpha shared" },
        { beta.handle, "shared_data", "beta shared" },
        { beta.handle, "Beta_Table", "beta table" }, // second call of the build step adds up
        { beta.handle, "control_codes", "<none>" },
        { alpha.handle, "control_code", "<none>" },
        { alpha.handle, "", "<none>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resource(c.module, c.name), c.expected) << c.name;
}

TEST(Module, ResourceDataEndsWithAZeroByteOutsideItsSize)
{
    ModuleGuard alpha(LoadModule(kLibs + "libalpha.so"));
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(FindModuleResource(alpha.handle, "control_codes", &data, &size));
    // The text has 19 characters: the size is 19 and the zero sits at index 19.
    EXPECT_EQ(size, std::strlen("alpha control codes"));
    EXPECT_EQ(static_cast<const char*>(data)[size], '\0');
}

TEST(Module, FilesThatAreNotLibrariesDoNotLoad)
{
    ScratchFolder dir;
    dir.Write("libjunk.so", "this is not a library");
    dir.Write("empty.so", "");
    EXPECT_EQ(LoadModule(dir / "libjunk.so"), nullptr);
    EXPECT_EQ(LoadModule(dir / "empty.so"), nullptr);
    EXPECT_EQ(LoadModule(dir / "missing.so"), nullptr);
    EXPECT_EQ(LoadModule(dir.Path()), nullptr);
    // The running program is an executable: it never loads as a library.
    EXPECT_EQ(LoadModule(ProgramPath()), nullptr);
    EXPECT_EQ(ModuleExport(nullptr, "Vell_TestWho"), nullptr);
    EXPECT_EQ(Resource(nullptr, "control_codes"), "<none>");
}

TEST(Module, BareWindowsNamesMeanLibrariesInTheProgramFolder)
{
    // The name is lowered, "lib" is put in front and ".dll" becomes ".so"; a name already in that
    // form stays.
    EXPECT_EQ(LinuxModuleFileName("VELLAMOR.DLL"), "libvellamor.so");
    EXPECT_EQ(LinuxModuleFileName("VellConsole.dll"), "libvellconsole.so");
    EXPECT_EQ(LinuxModuleFileName("libfoo.so"), "libfoo.so");

    ScratchFolder dir;
    dir.Copy(kLibs + "libalpha.so", "libalphacopy.so");
    SetProgramFolderOverride(dir.Path());
    ModuleGuard copy(LoadModule("ALPHACOPY.DLL"));
    // Reset before the ASSERT_, which would return on failure and leave the override set for later
    // tests.
    SetProgramFolderOverride("");
    ASSERT_NE(copy.handle, nullptr);
    EXPECT_EQ(ModulePath(copy.handle), dir / "libalphacopy.so");
}

TEST(Module, TheRunningProgramIsReachable)
{
    ModuleHandle self = ProgramModule();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(ModulePath(self), ProgramPath());
    FreeModule(self);
}
