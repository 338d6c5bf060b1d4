// The utility library exports exactly its 27 utility functions and six
// allocator entries, by name.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/vellamor/VellamorLib.h"

namespace {

// Six names; with the 27 from VELL_UTILITY_FUNCTIONS they make the 33 that the tests expect.
const char* const kAllocatorEntries[]
    = { "SysGetMem", "SysFreeMem", "SysReallocMem", "GetHeapStatus", "GetAllocMemCount", "GetAllocMemSize" };

// The defined, global symbols of an ELF file's dynamic symbol table, as
// "nm -D --defined-only" lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    Elf64_Ehdr eh;
    // A missing or too short file gives an empty set, which then fails the comparison with the
    // expected names.
    if (file.size() < sizeof eh)
        return names;
    std::memcpy(&eh, file.data(), sizeof eh);
    // Reads section header i from the table at e_shoff. It is copied out because a position in the
    // file buffer need not be aligned for the structure.
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr strings = section(sh.sh_link);
        for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + k * sizeof sym, sizeof sym);
            // Undefined symbols are those the library imports, and local ones cannot be reached
            // from outside.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL)
                continue;
            // st_name is a byte offset into the string section; the name runs to its closing zero.
            names.insert(file.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

} // namespace

TEST(VellExports, AllThirtyThreeByName)
{
    ASSERT_NE(VellamorModule(), nullptr);
// Applied to each name of the list, so a function added there is checked without a change here.
#define VELL_CHECK_EXPORT(name) EXPECT_NE(vellplatform::ModuleExport(VellamorModule(), #name), nullptr) << #name;
    VELL_UTILITY_FUNCTIONS(VELL_CHECK_EXPORT)
#undef VELL_CHECK_EXPORT
    for (const char* name : kAllocatorEntries)
        EXPECT_NE(vellplatform::ModuleExport(VellamorModule(), name), nullptr) << name;
}

TEST(VellExports, NothingElseOfOurs)
{
    // A set would swallow a name listed twice, which the count of 33 below would reveal.
    std::set<std::string> expected(std::begin(kAllocatorEntries), std::end(kAllocatorEntries));
#define VELL_EXPECT_EXPORT(name) expected.insert(#name);
    VELL_UTILITY_FUNCTIONS(VELL_EXPECT_EXPORT)
#undef VELL_EXPECT_EXPORT
    ASSERT_EQ(expected.size(), 33u);

    std::set<std::string> ours;
    for (const std::string& name : DefinedDynamicSymbols(VellamorLibraryPath())) {
        // Instances of the standard library's templates keep its default
        // visibility; they are not entries of this library.
        const char* const stdPrefixes[] = { "_ZNSt", "_ZNKSt", "_ZSt", "_ZZNSt", "_ZZNKSt" };
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        if (std::any_of(std::begin(stdPrefixes), std::end(stdPrefixes),
                [&](const char* prefix) { return name.rfind(prefix, 0) == 0; }))
            continue;
        ours.insert(name);
    }
    // Comparing whole sets catches a missing export as well as an extra one.
    EXPECT_EQ(ours, expected);
}
