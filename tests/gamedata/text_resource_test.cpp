// The editor's library carries the "control_codes" table as a resource.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Streams.h"
#include "platform/Module.h"
#include "platform/ProgramInfo.h"

// Loads the built libzarni.so, asks it for the CONTROL_CODES resource and compares those bytes
// with gamedata/data/control_codes in the source tree, so a library built from an outdated table
// fails here.
TEST(TextResource, EditorLibraryCarriesControlCodes)
{
    // The deliverables folder lies beside the test programs' folder.
    const char* binDir = std::getenv("VELL_BIN_DIR");
    const std::string folder = binDir ? std::string(binDir) : vellplatform::ProgramFolder() + "../bin";
    const std::string lib = folder + "/libzarni.so";
    if (!std::filesystem::exists(lib))
        GTEST_SKIP() << "libzarni.so is not built";
    vellplatform::ModuleHandle module = vellplatform::LoadModule(lib);
    ASSERT_NE(module, nullptr);
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(vellplatform::FindModuleResource(module, "CONTROL_CODES", &data, &size));
    const std::vector<uint8_t> file = ReadWholeFile(std::string(VELL_SOURCE_DIR) + "/gamedata/data/control_codes");
    // Asserted before the comparison because the next line reads that many bytes from data; the
    // table file must hold 761 bytes too for the strings to match.
    ASSERT_EQ(size, 761u);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), std::string(file.begin(), file.end()));
    vellplatform::FreeModule(module);
}
