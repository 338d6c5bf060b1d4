// Fuzz target for the kernel text reader: the stored file as the editor opens
// it (LZS check, decode) and the decompressed layout itself. Whatever the
// reader accepts must write back unchanged when nothing was edited.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "archive/FFLZs.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/ff7kernel.h"

namespace {

void ParseAndCheck(std::string_view plain)
{
    TKernelData data;
    try {
        data = ParseKernelData(plain);
    } catch (const std::exception&) {
        return;  // refused with a message: the expected answer for junk
    }
    for (int mode : {0, 1, 2})
        FUZZ_CHECK(BuildKernelData(data, std::vector<int>(18, mode)) == plain,
                   "a save without edits changes bytes in mode " + std::to_string(mode));
    // An edit of every item must either build or be refused cleanly.
    for (TKernelSection& section : data.Sections)
        for (TKernelItem& item : section.Items)
            item.Changed = true;
    std::string rebuilt;
    try {
        rebuilt = BuildKernelData(data, std::vector<int>(18, ksmRebuildChanged));
    } catch (const std::exception&) {
        return;  // refused (an offset past 65535)
    }
    // What was written reads back with as many sections and items.
    const TKernelData back = ParseKernelData(rebuilt);
    FUZZ_CHECK(back.Sections.size() == data.Sections.size(), "section count changed");
    for (size_t s = 0; s < back.Sections.size(); ++s)
        FUZZ_CHECK(back.Sections[s].Items.size() == data.Sections[s].Items.size(), "item count changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool tables = [] {
        fuzzsupport::UseInProcessFunctions();
        return true;
    }();
    (void)tables;
    ParseAndCheck(std::string_view(reinterpret_cast<const char*>(data), size));
    if (LZSLooksCompressed(data, size)) {
        std::vector<uint8_t> plain;
        LZSDecodeBuffer(data, size, plain);
        ParseAndCheck(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    }
    return 0;
}
