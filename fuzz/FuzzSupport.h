// Small helpers shared by the fuzz targets: a check that stops the run like a
// crash (so libFuzzer keeps the input), a scratch folder of the process for
// targets that work on files, and the usual set-up of the text functions.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Stops the run with a message when cond is false; the input is then kept as
// a finding. Used for what a target checks beyond the sanitizers.
#define FUZZ_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s (%s)\n", __FILE__, __LINE__, #cond, \
                         std::string(what).c_str());                                               \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzzsupport {

// A folder of this process under $TMPDIR (or /tmp), ending in "/", created on
// first use and removed at exit.
const std::string& ScratchFolder();

// Writes bytes to path, replacing the file (plain write: the scratch files
// are the targets' own).
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// Points the bound editing functions and the utility functions the level model
// calls at this process's own code (as the tests do) and resets the text
// tables; sets the extraction's tuning values to their defaults.
void UseInProcessFunctions();

// Makes the program folder a scratch folder holding only a link to the
// utility library this process loaded, so that the library list and the
// utility functions' binding find that library and nothing else.
void UseProgramFolderWithOnlyTheUtilityLibrary();

} // namespace fuzzsupport
