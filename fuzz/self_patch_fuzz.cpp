// A self-extracting patch as the patch programs read their own file: the
// trailer, the patch data in front of it, and the patch applied to a copy of
// a fixed field archive. A file without a valid trailer, and patch data that
// are no whole patch, are refused before anything is opened; whatever a
// patch does, the archive keeps its layout invariants and every entry the run
// did not report as patched keeps its bytes; a patch that passed its check
// never fails a level for its own sake (a damaged or cut record).
// fuzz-link: vellpatch vell_debuglog_null
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "patch/PatchFile.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/PatchFixture.h"

namespace {

const std::vector<uint8_t>& Archive()
{
    static const std::vector<uint8_t> bytes = [] {
        fuzzsupport::UseInProcessFunctions();
        return patchfixture::OriginalArchive().Build();
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::vector<uint8_t>& archive = Archive();
    const std::string folder = fuzzsupport::ScratchFolder();
    const std::string self = folder + "patch.bin";
    const std::string target = folder + "FLEVEL.LGP";
    fuzzsupport::WriteFile(self, std::vector<uint8_t>(data, data + size));
    fuzzsupport::WriteFile(target, archive);
    TSelfPatch patch;
    try {
        patch = ReadSelfPatch(self);
    } catch (const Exception&) {
        FUZZ_CHECK(fuzzsupport::ReadFile(target) == archive, "a refused file touches nothing");
        return 0;
    }
    FUZZ_CHECK(patch.Note.size() < 64, "the note ends inside its field");
    TPatchOutcome outcome;
    try {
        outcome = ApplyPatch(patch.Patch, target, nullptr, nullptr);
    } catch (const Exception&) {
        // A patch that is no archive is refused before the target is opened.
        FUZZ_CHECK(fuzzsupport::ReadFile(target) == archive, "a refused patch touches nothing");
        return 0;
    }
    for (const std::string& f : outcome.Failed)
        FUZZ_CHECK(f.find("Level diff record is damaged") == std::string::npos
                && f.find("Stream read error") == std::string::npos,
            "a checked patch fails no level for its own sake: " + f);
    const std::vector<uint8_t> after = fuzzsupport::ReadFile(target);
    FUZZ_CHECK(lgpfixture::LgpCheckInvariants(after).empty(), lgpfixture::LgpCheckInvariants(after));
    for (const lgpfixture::LgpTocRecord& r : lgpfixture::LgpReadToc(archive)) {
        if (std::find(outcome.Patched.begin(), outcome.Patched.end(), r.name) != outcome.Patched.end())
            continue;
        FUZZ_CHECK(lgpfixture::LgpEntryDataByName(after, r.name) == lgpfixture::LgpEntryDataByName(archive, r.name),
            "an entry not patched keeps its bytes: " + r.name);
    }
    return 0;
}
