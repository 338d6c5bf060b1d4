// The LGP reader on an archive held in memory: the table of contents, the
// data headers (full load) and the layout walk of the in-place updater never
// read outside the data, and every entry the reader calls readable copies
// exactly the bytes behind its data header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/LGPLayout.h"
#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"

// Runs one input through three parses: TLGPFile without full load, TLGPFile with it, then the
// separate layout walk. In the first two, the table is checked entry by entry, and entry data are
// read from the same stream the archive was created on, so that stream must stay alive beside it.
// Data that read well are compared with the raw input. Parses are independent: a refusal by one
// still leaves the others to run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    for (const bool full : { false, true }) {
        TMemoryStream stream(bytes);
        std::unique_ptr<TLGPFile> lgp;
        try {
            lgp = TLGPFile::CreateFromStream(stream, full);
        } catch (const Exception&) {
            continue;
        }
        FUZZ_CHECK(lgp->Count() >= 0 && static_cast<size_t>(lgp->Count()) * kLGPTocEntrySize + kLGPHeaderSize <= size,
                   "the TOC lies inside the data");
        FUZZ_CHECK(lgp->SortedEntries().size() == static_cast<size_t>(lgp->Count()), "sorted order covers the TOC");
        // Starting at the lowest value lets the first offset pass even if negative; entries
        // sharing an offset pass too, as equality is allowed.
        int32_t lastOffset = INT32_MIN;
        for (int32_t i = 0; i < lgp->Count(); ++i) {
            TLGPEntry sorted;
            lgp->GetEntrySortedByOffset(i, sorted);
            FUZZ_CHECK(sorted.Offset >= lastOffset, "ascending offsets");
            lastOffset = sorted.Offset;

            TLGPEntry e;
            lgp->GetEntry(i, e);
            FUZZ_CHECK(e.Name.size() <= kLGPNameSize, "names are at most 20 characters");
            TLGPEntry byName;
            FUZZ_CHECK(lgp->GetEntryByName(e.Name, byName), "an entry is found by its name");
            // Duplicate names make this an upper bound: if entries 2 and 5 share a name, looking
            // up entry 5 may give 2.
            FUZZ_CHECK(lgp->IndexOf(e.Name) <= i, "the first entry of a name");
            TMemoryStream m;
            try {
                ReadLGPEntryData(stream, e, m);
            } catch (const ELGPError&) {
                FUZZ_CHECK(e.Length == -2, "only an invalid entry is refused");
                continue;
            } catch (const EReadError&) {
                FUZZ_CHECK(e.Length < 0, "an entry found valid is read");
                continue;
            }
            // A negative length may also get here without an exception; it gives no range to
            // compare, so it is left out.
            if (e.Length >= 0) {
                const size_t at = static_cast<size_t>(e.Offset) + kLGPDataHeaderSize;
                FUZZ_CHECK(at + static_cast<size_t>(e.Length) <= size, "valid data lies inside the archive");
                // The size is compared first, so memcmp stays within the range just checked; the
                // empty test keeps a possibly null pointer away from it.
                FUZZ_CHECK(m.Size() == e.Length && (m.Bytes().empty() || std::memcmp(m.Bytes().data(), data + at, m.Bytes().size()) == 0),
                           "the entry's data are the bytes behind its header");
            }
        }
        TMemoryStream sink;
        try {
            if (lgp->Count() > 0) {
                lgp->ExtractEntry(0, sink);
                FUZZ_CHECK(false, "ExtractEntry needs a file name");
            }
        } catch (const ELGPError&) {
        }
        try {
            TLGPEntry e;
            lgp->GetEntry(lgp->Count(), e);
            FUZZ_CHECK(false, "an index past the end is refused");
        } catch (const EListError&) {
        }
    }

    TMemoryStream stream(bytes);
    try {
        const LGPLayout layout = ReadLGPLayout(stream, "fuzz.lgp");
        // Starting at the table's end means the first header cannot overlap the table. After an
        // entry ending at 150, a next header at 150 passes and one at 149 fails.
        int64_t end = layout.TocEnd;
        for (const TLGPDataEntry& d : layout.Data) {
            FUZZ_CHECK(d.HeaderPos >= end, "walked entries in file order, apart");
            end = int64_t(d.HeaderPos) + int64_t(kLGPDataHeaderSize) + d.Length;
            FUZZ_CHECK(end <= int64_t(size), "walked data lie inside the file");
            FUZZ_CHECK(layout.IndexOfHeader(d.HeaderPos) >= 0, "a walked header is found again");
        }
        FUZZ_CHECK(layout.TrailerStart <= int64_t(size), "the trailer starts inside the file");
        // With no entries, end is still the table's end, so the comparison is skipped.
        FUZZ_CHECK(layout.Data.empty() || layout.TrailerStart == end, "free space starts at the last entry's end");
        if (layout.TailIsFreeSpace)
            FUZZ_CHECK(layout.Trailer == kLGPEndText, "free space gives the end text as trailer");
        else
            FUZZ_CHECK(layout.Trailer.size() == size - size_t(layout.TrailerStart), "the trailer runs to the end");
        // The cast keeps the comparison signed, so a negative result passes; with an empty table
        // nothing else does.
        const int32_t bad = layout.FirstInconsistentToc();
        FUZZ_CHECK(bad < int32_t(layout.Toc.size()), "an inconsistent record is a TOC record");
    } catch (const Exception&) {
    }
    return 0;
}
