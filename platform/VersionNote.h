// The file version of a deliverable, kept in an ELF note section
// ".note.vellamor.version" so it can be read from the file without running it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellplatform {

struct FileVersion {
    uint16_t major = 0, minor = 0, release = 0, build = 0;
    // The two 32-bit halves of the version resource's fixed part.
    uint32_t MostSignificant() const { return (uint32_t(major) << 16) | minor; }
    uint32_t LeastSignificant() const { return (uint32_t(release) << 16) | build; }
};

// Reads the version note of an ELF file; nullopt when the file has none or cannot be read.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

}  // namespace vellplatform

// ELF note layout: namesz, descsz, type, name "VELL\0" padded to 8, then 4 words.
struct VellVersionNote {
    uint32_t namesz, descsz, type;
    char name[8];
    uint16_t desc[4];
};

#define VELL_VERSION_NOTE(MA, MI, RE, BU)                                                                  \
    extern "C" __attribute__((section(".note.vellamor.version"), used, aligned(4), visibility("hidden")))  \
    const VellVersionNote vell_version_note = {5, 8, 0x56454C4C, {'V', 'E', 'L', 'L', 0, 0, 0, 0},         \
                                               {MA, MI, RE, BU}};
