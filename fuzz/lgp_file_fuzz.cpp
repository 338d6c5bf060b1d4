// The LGP writers on an archive file: an update in place, a fast append, a
// pack or a repair of whatever archive the input holds. Whenever a writer
// accepts the archive, the entry it was asked to change reads back as the new
// data and every other entry keeps its bytes; when it refuses, the file is
// not changed at all. A consistent archive is refused only where the change
// would hide an entry; a repair is refused only where writing it without the
// check would indeed hide one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/LGPLayout.h"
#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Readable = std::map<int32_t, std::string>;

// The data of every TOC record that points at a walked data entry, by index
// (a record pointing elsewhere, into the TOC for instance, is no entry).
Readable ReadAll(TRawLGPFile& raw)
{
    Readable data;
    for (int32_t i = 0; i < raw.TocCount(); ++i) {
        TLGPTocEntry t;
        raw.GetTocEntry(i, t);
        if (raw.IndexOfDataEntry(t.DataOffset) < 0)
            continue;
        TMemoryStream m;
        try {
            raw.ReadEntry(i, m);
            data[i] = m.ToString();
        } catch (const Exception&) {
        }
    }
    return data;
}

// The first index whose data differ, for the failure message.
std::string Difference(const Readable& want, const Readable& got)
{
    for (const auto& [i, d] : want) {
        const auto it = got.find(i);
        if (it == got.end())
            return "entry " + std::to_string(i) + " no longer readable";
        if (it->second != d)
            return "entry " + std::to_string(i) + " holds " + std::to_string(it->second.size()) + " bytes, not "
                + std::to_string(d.size());
    }
    for (const auto& [i, d] : got)
        if (!want.count(i))
            return "entry " + std::to_string(i) + " became readable";
    return "no difference";
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

struct Before {
    Readable data;
    std::vector<TLGPTocEntry> toc;
    std::vector<TLGPDataEntry> walked;
    bool consistent = false;
};

enum Operation { kInPlace, kAppend, kPack, kRepair };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 65536)
        return 0;
    FuzzedDataProvider in(data, size);
    const Operation op = static_cast<Operation>(in.ConsumeIntegralInRange<int>(0, 3));
    const uint16_t pick = in.ConsumeIntegral<uint16_t>();
    const std::string update(in.ConsumeIntegralInRange<size_t>(0, 48), static_cast<char>('N' + op));
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

    const std::string path = fuzzsupport::ScratchFolder() + "f.lgp";
    fuzzsupport::WriteFile(path, bytes);

    // The reader on the file: listing and extraction never fail other than by
    // the library's errors.
    try {
        TLGPFile lgp(path, pick & 1);
        for (int32_t i = 0; i < lgp.Count() && i < 64; ++i) {
            TMemoryStream m;
            try {
                lgp.ExtractEntry(i, m);
            } catch (const EReadError&) {
            }
        }
    } catch (const Exception&) {
    }

    Before before;
    int32_t target = 0;
    {
        std::unique_ptr<TRawLGPFile> raw;
        try {
            raw = std::make_unique<TRawLGPFile>(path);
        } catch (const Exception&) {
            return 0;
        }
        before.data = ReadAll(*raw);
        before.consistent = raw->TocConsistent();
        for (int32_t i = 0; i < raw->TocCount(); ++i) {
            TLGPTocEntry t;
            raw->GetTocEntry(i, t);
            before.toc.push_back(t);
        }
        for (int32_t i = 0; i < raw->DataCount(); ++i) {
            TLGPDataEntry d;
            raw->GetDataEntry(i, d);
            before.walked.push_back(d);
        }
        if (before.consistent)
            FUZZ_CHECK(before.data.size() == before.toc.size(), "every entry of a consistent archive is readable");
        if (raw->TocCount() == 0)
            return 0;
        target = static_cast<int32_t>(pick % static_cast<uint16_t>(raw->TocCount()));

        if (op == kInPlace) {
            TMemoryStream m(update);
            bool replaced = false;
            bool hides = false;
            try {
                replaced = raw->ReplaceEntry(target, m);
            } catch (const ELGPError& e) {
                // Left-over bytes between entries are judged by where the
                // file ends and which headers records name: an update that
                // would make the walk swallow an entry is refused, not taken.
                hides = std::string(e.what()).find(" would hide entry ") != std::string::npos;
                FUZZ_CHECK(!before.consistent || hides, "a consistent archive takes an update");
            }
            if (!replaced) {
                FUZZ_CHECK(!before.consistent || hides, "a consistent archive takes an update");
                raw.reset();
                FUZZ_CHECK(fuzzsupport::ReadFile(path) == bytes, "a refused update changes nothing");
                return 0;
            }
            // Records that shared the target's data follow it.
            for (int32_t i = 0; i < static_cast<int32_t>(before.toc.size()); ++i)
                if (before.toc[size_t(i)].DataOffset == before.toc[size_t(target)].DataOffset)
                    before.data[i] = update;

            // A second update through the same object, which goes on from
            // the records (and the reads) it kept from the first.
            const int32_t second = (target + 1) % raw->TocCount();
            std::vector<uint32_t> offsets;
            for (int32_t i = 0; i < raw->TocCount(); ++i) {
                TLGPTocEntry t;
                raw->GetTocEntry(i, t);
                offsets.push_back(t.DataOffset);
            }
            const std::vector<uint8_t> between = fuzzsupport::ReadFile(path);
            const std::string update2(update.size() / 2 + 3, 'M');
            TMemoryStream m2(update2);
            bool replaced2 = false;
            try {
                replaced2 = raw->ReplaceEntry(second, m2);
            } catch (const ELGPError& e) {
                FUZZ_CHECK(std::string(e.what()).find(" would hide entry ") != std::string::npos,
                           "an updated archive takes another update");
            }
            if (!replaced2) {
                FUZZ_CHECK(fuzzsupport::ReadFile(path) == between, "a refused second update changes nothing");
            } else {
                for (int32_t i = 0; i < static_cast<int32_t>(offsets.size()); ++i)
                    if (offsets[size_t(i)] == offsets[size_t(second)])
                        before.data[i] = update2;
            }
        }
    }

    if (op == kAppend) {
        try {
            TLGPFile lgp(path, false);
            TMemoryStream m(update);
            lgp.ReplaceEntryByAppend(target, m);
        } catch (const ELGPError& e) {
            // Left-over bytes between entries may read as a header once the
            // file is longer: such an append is refused, not taken.
            FUZZ_CHECK(!before.consistent || std::string(e.what()).find(" would hide entry ") != std::string::npos,
                       "a consistent archive takes a fast append");
            FUZZ_CHECK(fuzzsupport::ReadFile(path) == bytes, "a refused append changes nothing");
            return 0;
        }
        FUZZ_CHECK(before.consistent, "an inconsistent archive is refused");
        before.data[target] = update;
    } else if (op == kPack) {
        try {
            PackLGP(path);
        } catch (const ELGPError&) {
            FUZZ_CHECK(!before.consistent, "a consistent archive packs");
            FUZZ_CHECK(fuzzsupport::ReadFile(path) == bytes, "a refused pack changes nothing");
            return 0;
        }
        FUZZ_CHECK(before.consistent, "an inconsistent archive is refused");
    } else if (op == kRepair) {
        // A record at an entry of its own name, or whose name no entry
        // carries, stays; the others go to the first entry of their name.
        std::map<std::string, size_t> firstOfName;
        std::map<int64_t, size_t> atPos;
        for (size_t d = 0; d < before.walked.size(); ++d) {
            firstOfName.emplace(Lower(LGPNameText(before.walked[d].Name)), d);
            atPos[before.walked[d].HeaderPos] = d;
        }
        // Records that no data entry's name can mend: the repair writes what
        // it can and then says which are left; any other error refuses it.
        std::string unrepaired;
        bool refused = false;
        try {
            RepairLGP(path);
        } catch (const ELGPError& e) {
            unrepaired = e.what();
            refused = unrepaired.find(" is not repaired: ") == std::string::npos;
        }
        if (refused) {
            FUZZ_CHECK(unrepaired.find(" would hide entry ") != std::string::npos,
                "a repair is refused only for hiding an entry: " + unrepaired);
            FUZZ_CHECK(fuzzsupport::ReadFile(path) == bytes, "a refused repair changes nothing");
            // The refusal was needed: the same re-pointings written without
            // any check leave an entry unreadable that read before, or a
            // re-pointed one unreadable at its new place.
            std::vector<uint8_t> repaired = bytes;
            std::map<int32_t, bool> moved;
            for (size_t i = 0; i < before.toc.size(); ++i) {
                const auto current = atPos.find(before.toc[i].DataOffset);
                const std::string name = Lower(before.toc[i].NameText());
                const auto first = firstOfName.find(name);
                if ((current != atPos.end() && Lower(LGPNameText(before.walked[current->second].Name)) == name)
                    || first == firstOfName.end())
                    continue;
                const uint32_t offset = uint32_t(before.walked[first->second].HeaderPos);
                for (size_t b = 0; b < 4; ++b)
                    repaired[16 + 27 * i + 20 + b] = uint8_t(offset >> (8 * b));
                moved[int32_t(i)] = true;
            }
            const std::string unchecked = fuzzsupport::ScratchFolder() + "unchecked.lgp";
            fuzzsupport::WriteFile(unchecked, repaired);
            TRawLGPFile raw(unchecked);
            const Readable after = ReadAll(raw);
            bool hides = false;
            for (const auto& [i, d] : before.data)
                hides = hides || (!moved.count(i) && (!after.count(i) || after.at(i) != d));
            for (const auto& [i, m] : moved)
                hides = hides || !after.count(i);
            FUZZ_CHECK(hides, "a repair is refused only when it would hide an entry");
            return 0;
        }
        std::unique_ptr<TRawLGPFile> raw = std::make_unique<TRawLGPFile>(path);
        // The file ends with the end text, unless putting it there would
        // hide an entry (the walk of a damaged archive depends on where the
        // file ends).
        FUZZ_CHECK(raw->DataCount() == 0 || !raw->TailIsFreeSpace() || !raw->DropFreeSpace(),
            "a repair ends the file with the end text");
        bool anyUnreadable = false;
        for (int32_t i = 0; i < raw->TocCount(); ++i) {
            TLGPTocEntry t;
            raw->GetTocEntry(i, t);
            if (raw->IndexOfDataEntry(t.DataOffset) >= 0)
                continue;
            anyUnreadable = true;
            FUZZ_CHECK(unrepaired.find("entry " + std::to_string(i) + " (") != std::string::npos
                    || unrepaired.find(" more, which") != std::string::npos,
                "a record left at no data is named: " + unrepaired);
        }
        FUZZ_CHECK(anyUnreadable == !unrepaired.empty(), "a repair says that records are left exactly when they are");
        for (size_t i = 0; i < before.toc.size(); ++i) {
            TLGPTocEntry t;
            raw->GetTocEntry(static_cast<int32_t>(i), t);
            const std::string name = Lower(before.toc[i].NameText());
            const auto current = atPos.find(before.toc[i].DataOffset);
            const bool ownName = current != atPos.end()
                && Lower(LGPNameText(before.walked[current->second].Name)) == name;
            const auto first = firstOfName.find(name);
            if (ownName || first == firstOfName.end()) {
                FUZZ_CHECK(t.DataOffset == before.toc[i].DataOffset, "repair leaves a record alone");
            } else {
                FUZZ_CHECK(t.DataOffset == uint32_t(before.walked[first->second].HeaderPos),
                           "repair points a record at the first entry of its name");
                TMemoryStream m;
                raw->ReadEntry(static_cast<int32_t>(i), m);
                before.data[static_cast<int32_t>(i)] = m.ToString();
            }
            FUZZ_CHECK(t.Name == before.toc[i].Name && t.Type == before.toc[i].Type
                           && t.ConflictIndex == before.toc[i].ConflictIndex,
                       "repair changes only offsets");
        }
        // Re-pointed records also change where the walk of the data area
        // resumes, so bytes that were no entry before may read as one now.
        Readable after = ReadAll(*raw);
        for (auto it = after.begin(); it != after.end();)
            it = before.data.count(it->first) ? std::next(it) : after.erase(it);
        FUZZ_CHECK(after == before.data, "repair keeps every entry's bytes: " + Difference(before.data, after));
        return 0;
    }

    TRawLGPFile again(path);
    FUZZ_CHECK(again.TocConsistent(), "a written archive is consistent: record "
                   + std::to_string(again.FirstInconsistentToc()) + " of " + std::to_string(again.TocCount())
                   + ", operation " + std::to_string(op) + ", target " + std::to_string(target));
    const Readable after = ReadAll(again);
    FUZZ_CHECK(after == before.data,
               "the asked entry changes and every other keeps its bytes: " + Difference(before.data, after));
    if (op != kPack) {
        again.ReleaseFile();
        PackLGP(path);
        TRawLGPFile packed(path);
        FUZZ_CHECK(packed.TocConsistent(), "a packed archive is consistent");
        const Readable packedData = ReadAll(packed);
        FUZZ_CHECK(packedData == before.data, "a pack keeps every entry's bytes: " + Difference(before.data, packedData));
    }
    return 0;
}
