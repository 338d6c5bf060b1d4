// The Wine registry reader on any "system.reg" text: the game's key, and keys
// and value names taken from the input, are looked up without failing; a
// value found is a complete string (it ends at its first NUL), and the game
// folder lookup through a prefix holding the file never throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/WineRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    FuzzedDataProvider in(data, size);
    const uint8_t op = in.ConsumeIntegral<uint8_t>();
    const std::string key = in.ConsumeRandomLengthString(64);
    const std::string value = in.ConsumeRandomLengthString(16);
    const std::vector<char> rest = in.ConsumeRemainingBytes<char>();
    const std::string text(rest.begin(), rest.end());

    const std::optional<std::string> app
        = vellplatform::ReadRegistryString(text, "Software\\Square Soft, Inc.\\Final Fantasy VII", "AppPath");
    if (app)
        FUZZ_CHECK(app->find('\0') == std::string::npos, "a value ends at its first NUL");
    const std::optional<std::string> any = vellplatform::ReadRegistryString(text, key, value);
    if (any)
        FUZZ_CHECK(any->find('\0') == std::string::npos, "a value ends at its first NUL");
    (void)vellplatform::ReadRegistryString(text, "\\" + key, "@");

    if (op & 1) {
        // Through a prefix: the file, a drive link and the mapping of its path.
        static const std::string prefix = [] {
            const std::string p = fuzzsupport::ScratchFolder() + "wine/";
            std::filesystem::create_directories(p + "dosdevices");
            std::filesystem::create_directories(p + "drive_c/Games/FF7");
            std::error_code ec;
            std::filesystem::create_directory_symlink("../drive_c", p + "dosdevices/c:", ec);
            return p;
        }();
        fuzzsupport::WriteFile(prefix + "system.reg", std::vector<uint8_t>(text.begin(), text.end()));
        const std::string folder = vellplatform::GameFolderFromRegistry(prefix);
        if (!folder.empty())
            FUZZ_CHECK(folder.back() == '/', "a game folder ends in /");
        if (app)
            (void)vellplatform::MapWineDrivePath(*app, prefix);
    }
    return 0;
}
