// Archive entry names as file names: whatever name an archive carries, the
// path made of it lies directly inside the chosen folder or the name is
// refused, and the archive code and the platform's check agree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/lgpstruct.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/SafePath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    // The name as it comes from a 20-byte name field, and as given.
    std::array<char, kLGPNameSize> field {};
    for (size_t i = 0; i < field.size() && i < size; ++i)
        field[i] = raw[i];
    for (const std::string& name : { LGPNameText(field), std::string(raw) }) {
        const bool safe = vellplatform::IsSafeEntryName(name);
        const bool plain = !name.empty() && name != "." && name != ".."
            && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
        FUZZ_CHECK(safe == plain, "a name is safe exactly when it cannot leave the folder");

        for (const std::string folder : { "/tmp/out", "/tmp/out/", "" }) {
            const std::string path = vellplatform::EntryPathInFolder(folder, name);
            if (!safe) {
                FUZZ_CHECK(path.empty(), "an unsafe name gives no path");
            } else {
                const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
                FUZZ_CHECK(path == prefix + name, "a safe name is one file inside the folder");
            }
            try {
                const std::string archivePath = LGPEntryFilePath(folder, name);
                FUZZ_CHECK(safe, "the archive code refuses what the check refuses");
                FUZZ_CHECK(archivePath.size() >= name.size()
                               && archivePath.compare(archivePath.size() - name.size(), name.size(), name) == 0
                               && archivePath.find('\0') == std::string::npos,
                           "an archive entry path ends in its name");
            } catch (const ELGPError&) {
                FUZZ_CHECK(!safe, "the archive code takes what the check takes");
            }
        }
        if (name.size() <= kLGPNameSize)
            FUZZ_CHECK(LGPNameText(LGPNameField(name)) == name.substr(0, name.find('\0')), "a name field round trip");
    }
    return 0;
}
