/*
 * Finds a version number in a 64-bit ELF file by reading the header, the section table and the
 * section names in turn, then the note whose section name matches. Each step uses offsets and
 * sizes taken from the one before. A failed read or check ends the search with nullopt.
 */
#include "platform/VersionNote.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace vellplatform {

std::optional<FileVersion> ReadFileVersion(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Elf64_Ehdr eh;
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh))
        return std::nullopt;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    // The name table's index must lie inside the section table before it is used below; with
    // 64-byte entries, 4096 sections limit that table to 256 KB.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum || eh.e_shnum > 4096)
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    in.seekg(static_cast<std::streamoff>(eh.e_shoff));
    if (!in.read(reinterpret_cast<char*>(sections.data()), static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return std::nullopt;
    const Elf64_Shdr& strtab = sections[eh.e_shstrndx];
    if (strtab.sh_size > (1u << 20))
        return std::nullopt;
    // The extra zero byte ends the last name, so strcmp stops inside the buffer for any offset
    // below sh_size.
    std::vector<char> names(strtab.sh_size + 1, '\0');
    in.seekg(static_cast<std::streamoff>(strtab.sh_offset));
    if (!in.read(names.data(), static_cast<std::streamsize>(strtab.sh_size)))
        return std::nullopt;
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_name >= strtab.sh_size || std::strcmp(&names[sh.sh_name], ".note.vellamor.version") != 0)
            continue;
        if (sh.sh_size < sizeof(VellVersionNote))
            return std::nullopt;
        VellVersionNote note;
        in.seekg(static_cast<std::streamoff>(sh.sh_offset));
        if (!in.read(reinterpret_cast<char*>(&note), sizeof note))
            return std::nullopt;
        // Five counts "VELL" with its zero, eight the four 16-bit words.
        if (note.namesz != 5 || note.descsz != 8 || std::memcmp(note.name, "VELL", 5) != 0)
            return std::nullopt;
        return FileVersion{note.desc[0], note.desc[1], note.desc[2], note.desc[3]};
    }
    return std::nullopt;
}

}  // namespace vellplatform
