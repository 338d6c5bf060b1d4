// The text tables are built on first use when start-up has not built them,
// from the "control_codes" stream found beside the program. This runs as its
// own program, since the first use happens once per process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "gamedata/du7ze.h"
#include "platform/ProgramInfo.h"

TEST(TextLazy, FirstUseBuildsTablesFromFileBesideProgram)
{
    const auto dir = std::filesystem::temp_directory_path() / "vell_text_lazy_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "CONTROL_CODES", std::ios::binary);
        for (int i = 0; i < 256; ++i)
            f << (i == 0x90 ? "[Ninety]" : "") << "\r\n";
    }
    vellplatform::SetProgramFolderOverride(dir.string());

    // No InitArrays: the encoder's first call builds the tables.
    std::unique_ptr<TMemoryStream> s(EncodeText("[Ninety][Choice]"));
    EXPECT_EQ(s->ToString(), "\x90\xE0");
    EXPECT_EQ(DecodeTable[0x90], "[Ninety]");
    EXPECT_EQ(DecodeTable[0xFF], "\r\n[End of dialogue]\r\n");

    vellplatform::SetProgramFolderOverride("");
    std::filesystem::remove_all(dir);
}
