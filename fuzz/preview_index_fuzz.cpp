// The preview index reader: "PREVIEW.IDX" as the program loads it from its
// folder, the box size of each item looked up by level name, and the index
// written back and read again. A damaged index never stops the preview: a
// lookup gives a size of plain non-negative numbers or none.
// fuzz-link: velleditor
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/StringList.h"
#include "editor/ZarniPreview.h"
#include "editor/zarniindex.h"
#include "fuzz/FuzzSupport.h"
#include "platform/ProgramInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string program = [] {
        const std::string folder = fuzzsupport::ScratchFolder() + "program/";
        std::filesystem::create_directories(folder);
        vellplatform::SetProgramFolderOverride(folder);
        ::setenv("XDG_DATA_HOME", (fuzzsupport::ScratchFolder() + "data").c_str(), 1);
        return folder;
    }();
    if (size > 65536)
        return 0;
    fuzzsupport::WriteFile(program + kPreviewIndexName, std::vector<uint8_t>(data, data + size));

    TStringList lines;
    FUZZ_CHECK(LoadPreviewIndex(lines), "an index file beside the program loads");
    for (int i = 0; i < lines.Count() && i < 32; ++i) {
        const std::string name = lines.Names(i);
        for (const std::string& identity : { "/games/FLEVEL.LGP?" + name, "/games/" + name + ".dat" }) {
            for (int item = -1; item < 8; ++item) {
                const auto box = PreviewIndexBoxSize(lines, identity, item);
                if (box)
                    FUZZ_CHECK(item >= 0 && box->width() >= 0 && box->height() >= 0, "sizes are plain numbers");
            }
        }
    }
    (void)PreviewIndexBoxSize(lines, "", 0);

    // Written back (as the index builder saves) and read again.
    const std::string written = SavePreviewIndex(lines);
    FUZZ_CHECK(written == program + kPreviewIndexName, "the index goes to the program folder");
    TStringList again;
    FUZZ_CHECK(LoadPreviewIndex(again), "a written index loads");
    FUZZ_CHECK(again.Text() == lines.Text(), "a written index reads back the same lines");
    return 0;
}
