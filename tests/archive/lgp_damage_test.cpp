// Damaged archives (fixed seeds) through the operations the update-and-pack
// mutation test leaves out: the reader built from a stream, its sorted view,
// Validate and ReloadOffsets; the fast append; the repair; extraction of an
// entry to a file; and header counts far beyond the file. Every operation
// either succeeds keeping every other entry's data, or raises a library error
// leaving the archive (and the extraction target) as they were.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/Mutation.h"

using namespace lgpfixture;
using mutation::Rng;

namespace {

// An undamaged archive and the byte positions of the 32-bit numbers in it that steer a reader: the
// record count, the TOC offsets, the data lengths and a gap value. The mutation tests pass both to
// mutation::Mutated.
struct Sound {
    std::vector<uint8_t> bytes;
    std::vector<size_t> numbers;
};

// Packs the awkward layouts into one small archive: two TOC records on alpha's data, an orphan
// that shares the name "gamma.dat" with the live entry, a gap, an end text in the middle of the
// data and an entry of zero length.
Sound MakeSound()
{
    LgpBuilder b;
    b.SetValidationBlock("VB");
    const int a = b.Add("alpha.dat", "aaaaaaaaaaaa");
    const int be = b.Add("beta.dat", "bbbbbbbbbbbbbbbbbbbbbbbb");
    b.AddGap(16);
    const int old = b.AddData("gamma.dat", "stale");
    b.Add("gamma.dat", "g");
    b.AddToc("alpha2", a);
    b.AddRaw(kEndText);
    const int d = b.Add("delta.dat", "dddddddd");
    b.Add("empty", "");
    // The inner braces make a list of one element, the position 12 of the record count, not twelve
    // elements.
    Sound s { b.Build(), { 12 } };
    // TOC records are 27 bytes each and start at byte 16, with the data offset 20 bytes into the
    // record. Record 1 therefore has its offset at 16 + 27 + 20 = 63.
    for (size_t i = 0; i < b.TocCount(); ++i)
        s.numbers.push_back(16 + 27 * i + 20);
    // A data header is a 20-byte name followed by the length, so the length sits at header + 20.
    // The orphan is included because a walk over the data passes through it too.
    for (int id : { a, be, old, d })
        s.numbers.push_back(b.HeaderPos(id) + 20);
    s.numbers.push_back(b.HeaderPos(old) - 4); // the gap value
    return s;
}

// The data of every TOC record the reader can extract, by index.
std::map<int32_t, std::string> Extractable(const std::string& path)
{
    std::map<int32_t, std::string> data;
    try {
        TLGPFile lgp(path, false);
        for (int32_t i = 0; i < lgp.Count(); ++i) {
            TMemoryStream m;
            try {
                lgp.ExtractEntry(i, m);
                data[i] = m.ToString();
            } catch (const EReadError&) {
            }
        }
    } catch (const Exception&) {
    }
    return data;
}

} // namespace

// Opens each damaged archive twice from memory, with and without the full check, and once from its
// file. A refusal to open is an accepted outcome; a reader that does open must keep its counts,
// order and lengths within bounds.
TEST(LgpDamage, ReaderViewsOfDamagedArchives)
{
    LgpTempDir dir;
    const std::string path = dir.File("r.lgp");
    const Sound sound = MakeSound();
    for (uint32_t seed = 0; seed < 600; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const std::vector<uint8_t> bytes = mutation::Mutated(sound.bytes, rng, sound.numbers);
        WriteFileBytes(path, bytes);
        TMemoryStream whole(bytes);
        whole.SetPosition(0);
        for (bool full : { false, true }) {
            std::unique_ptr<TLGPFile> lgp;
            try {
                lgp = TLGPFile::CreateFromStream(whole, full);
            } catch (const Exception&) {
                continue;
            }
            // The product is taken in 64 bits, since a damaged count times 27 could overflow 32
            // bits and slip under the limit.
            EXPECT_LE(int64_t(lgp->Count()) * 27, int64_t(bytes.size()));
            EXPECT_LE(lgp->Trailer().size(), 255u);
            // Fatal on a mismatch, because the loop below indexes the sorted view by Count().
            ASSERT_EQ(lgp->SortedEntries().size(), static_cast<size_t>(lgp->Count()));
            // Offsets are signed and damage can make them negative, so the comparison starts from
            // the lowest value. Equal neighbours are allowed: "alpha.dat" and "alpha2" share one
            // offset.
            int32_t lastOffset = INT32_MIN;
            for (int32_t i = 0; i < lgp->Count(); ++i) {
                TLGPEntry e;
                lgp->GetEntrySortedByOffset(i, e);
                EXPECT_LE(lastOffset, e.Offset);
                lastOffset = e.Offset;
                lgp->GetEntry(i, e);
                TMemoryStream m;
                try {
                    ReadLGPEntryData(whole, e, m);
                    EXPECT_LE(m.Size(), int64_t(bytes.size()));
                } catch (const ELGPError&) {
                    // ELGPError is accepted only for an entry marked with length -2; a read that
                    // runs out of data raises EReadError instead.
                    EXPECT_EQ(e.Length, -2);
                } catch (const EReadError&) {
                }
            }
            EXPECT_THROW(lgp->Validate(), ELGPError) << "a reader from a stream has no file";
        }
        try {
            TLGPFile lgp(path, false);
            lgp.Validate();
            for (const TLGPEntry& e : lgp.Entries())
                EXPECT_TRUE(e.Length >= 0 || e.Length == -2);
            lgp.ReloadOffsets();
            // Reloading discards the lengths Validate found: every entry goes back to -1, even one
            // that had been marked -2.
            for (const TLGPEntry& e : lgp.Entries())
                EXPECT_EQ(e.Length, -1);
        } catch (const Exception&) {
        }
        if (HasFailure())
            return;
    }
}

TEST(LgpDamage, CountsBeyondTheFileAreRefusedBeforeAllocating)
{
    LgpTempDir dir;
    const std::string path = dir.File("c.lgp");
    const Sound sound = MakeSound();
    // As signed 32-bit numbers 0x80000000 and 0xFFFFFFFF are negative, and 0x7FFFFFFF * 27
    // overflows 32 bits. The small counts lie just above the six real records: ten need 16 + 270 =
    // 286 bytes, so the extra records are read out of the bytes behind the TOC.
    for (uint32_t count : { 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x04000000u, 0x00100000u, 10u, 9u }) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> bytes = sound.bytes;
        mutation::PutU32(bytes, 12, count);
        WriteFileBytes(path, bytes);
        for (bool full : { false, true }) {
            try {
                TLGPFile lgp(path, full);
                EXPECT_LE(int64_t(lgp.Count()) * 27 + 16, int64_t(bytes.size()));
            } catch (const EReadError&) {
            } catch (const ELGPError&) {
            }
        }
        try {
            TRawLGPFile raw(path);
            EXPECT_LE(int64_t(raw.TocCount()) * 27 + 16, int64_t(bytes.size()));
        } catch (const EReadError&) {
        } catch (const ELGPError&) {
        }
        EXPECT_ANY_THROW(PackLGP(path)) << "a TOC that does not fit cannot be packed";
        EXPECT_EQ(ReadFileBytes(path), bytes);
    }
}

// Predicts the result instead of inspecting the file layout: the map of readable entries taken
// before the append, with only the target replaced, must equal the map taken afterwards. A record
// that shared the target's old data must therefore still read that old data.
TEST(LgpDamage, FastAppendKeepsEveryOtherEntry)
{
    LgpTempDir dir;
    const std::string path = dir.File("a.lgp");
    const Sound sound = MakeSound();
    int appended = 0;
    for (uint32_t seed = 0; seed < 500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const std::vector<uint8_t> bytes = mutation::Mutated(sound.bytes, rng, sound.numbers);
        WriteFileBytes(path, bytes);
        std::map<int32_t, std::string> before = Extractable(path);
        std::unique_ptr<TLGPFile> lgp;
        try {
            // The draws from rng come in a fixed order (damage, full check, target, size), so
            // adding or moving one changes what every seed tests.
            lgp = std::make_unique<TLGPFile>(path, rng.OneIn(2));
        } catch (const Exception&) {
            continue;
        }
        if (lgp->Count() == 0)
            continue;
        const int32_t target = static_cast<int32_t>(rng.Below(static_cast<uint32_t>(lgp->Count())));
        TMemoryStream update(std::string(rng.Below(50), 'N'));
        // The position is left at the end on purpose: an append that copied from the current
        // position would store nothing and fail the comparison below.
        update.SetPosition(update.Size());
        try {
            lgp->ReplaceEntryByAppend(target, update);
        } catch (const ELGPError&) {
            EXPECT_EQ(ReadFileBytes(path), bytes) << "a refused append writes nothing";
            continue;
        }
        ++appended;
        // This also adds the key when the target was unreadable before, as the append gives it
        // good data.
        before[target] = update.ToString();
        const std::map<int32_t, std::string> after = Extractable(path);
        EXPECT_EQ(after, before);
        if (HasFailure())
            return;
    }
    std::printf("%d of 500 damaged archives took an appended entry\n", appended);
    // Guards against an empty test: if nearly every archive were refused, the checks above would
    // hardly run.
    EXPECT_GT(appended, 50);
}

// Compares each archive before and after RepairLGP, record by record and then byte by byte. Both a
// complete repair and a partial one, which raises but has written, go through these checks.
TEST(LgpDamage, RepairOnlyRepointsRecordsByName)
{
    LgpTempDir dir;
    const std::string path = dir.File("p.lgp");
    const Sound sound = MakeSound();
    int repaired = 0;
    for (uint32_t seed = 0; seed < 500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const std::vector<uint8_t> bytes = mutation::Mutated(sound.bytes, rng, sound.numbers);
        WriteFileBytes(path, bytes);
        std::string unrepaired;
        try {
            RepairLGP(path);
        } catch (const ELGPError& e) {
            // A repair that leaves records pointing at no data says so after
            // writing what it could; any other refusal writes nothing.
            unrepaired = e.what();
            if (unrepaired.find(" is not repaired: ") == std::string::npos) {
                EXPECT_EQ(ReadFileBytes(path), bytes) << "a refused repair writes nothing";
                continue;
            }
        } catch (const Exception&) {
            EXPECT_EQ(ReadFileBytes(path), bytes) << "a failed repair writes nothing";
            continue;
        }
        const std::vector<uint8_t> after = ReadFileBytes(path);
        TRawLGPFile raw(path);
        // The file ends with the end text right behind the last data entry:
        // what stood there instead was free space. Only where dropping it
        // would hide an entry (the walk of a damaged archive depends on where
        // the file ends) is it left.
        if (raw.DataCount() > 0 && raw.TailIsFreeSpace()) {
            EXPECT_FALSE(raw.DropFreeSpace());
            EXPECT_EQ(ReadFileBytes(path), after);
        }
        // Parsed from the bytes before the repair, so was[i] is the old state of record i.
        const std::vector<LgpTocRecord> was = LgpReadToc(bytes);
        ASSERT_EQ(static_cast<size_t>(raw.TocCount()), was.size());
        for (int32_t i = 0; i < raw.TocCount(); ++i) {
            TLGPTocEntry t;
            raw.GetTocEntry(i, t);
            if (raw.IndexOfDataEntry(t.DataOffset) < 0) {
                EXPECT_NE(unrepaired.find("entry " + std::to_string(i) + " ("), std::string::npos)
                    << "a record left pointing at no data is named: " << unrepaired;
            }
            if (t.DataOffset == was[static_cast<size_t>(i)].offset)
                continue;
            ++repaired;
            const int32_t d = raw.IndexOfDataEntry(t.DataOffset);
            ASSERT_GE(d, 0) << "a record is re-pointed only at a data entry";
            TLGPDataEntry e;
            raw.GetDataEntry(d, e);
            EXPECT_TRUE(strcasecmp(e.NameText().c_str(), t.NameText().c_str()) == 0);
        }
        // Nothing but TOC offsets and the free space changed.
        size_t dataEnd = after.size();
        // Bytes behind the last data entry (24-byte header plus its data) may change, so the
        // comparison stops there. With no data entry the whole file is compared.
        if (raw.DataCount() > 0) {
            TLGPDataEntry last;
            raw.GetDataEntry(raw.DataCount() - 1, last);
            dataEnd = static_cast<size_t>(last.HeaderPos) + 24 + last.Length;
        }
        ASSERT_LE(dataEnd, bytes.size());
        for (size_t k = 0; k < dataEnd; ++k) {
            // True for bytes 20 to 23 of a TOC record, the only ones a repair may alter: 36 to 39
            // for record 0, 63 to 66 for record 1.
            const bool tocOffset = k >= 16 && k < 16 + 27 * was.size() && (k - 16) % 27 >= 20 && (k - 16) % 27 < 24;
            if (!tocOffset && after[k] != bytes[k]) {
                ADD_FAILURE() << "byte " << k << " changed";
                break;
            }
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(repaired, 20);
}

// Reads each entry into memory first and uses that as the forecast: if it can be read, the file
// must receive exactly those bytes; if not, the extraction must raise and the file must still hold
// "old".
TEST(LgpDamage, ExtractionToAFileLeavesItAloneOnFailure)
{
    LgpTempDir dir;
    const std::string out = dir.File("entry.out");
    const Sound sound = MakeSound();
    int written = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const std::vector<uint8_t> bytes = mutation::Mutated(sound.bytes, rng, sound.numbers);
        TMemoryStream whole(bytes);
        std::unique_ptr<TLGPFile> lgp;
        try {
            lgp = TLGPFile::CreateFromStream(whole, true);
        } catch (const Exception&) {
            continue;
        }
        for (int32_t i = 0; i < lgp->Count(); ++i) {
            // Reset for each entry, since a successful extraction before it has replaced the
            // contents.
            WriteFileBytes(out, { 'o', 'l', 'd' });
            TLGPEntry e;
            lgp->GetEntry(i, e);
            TMemoryStream expected;
            bool readable = true;
            try {
                ReadLGPEntryData(whole, e, expected);
            } catch (const Exception&) {
                readable = false;
            }
            try {
                ExtractLGPEntryToFile(whole, e, out);
                ++written;
                EXPECT_TRUE(readable);
                EXPECT_EQ(ReadFileBytes(out), expected.Bytes());
            } catch (const EReadError&) {
                EXPECT_FALSE(readable);
                EXPECT_EQ(ReadFileBytes(out), (std::vector<uint8_t> { 'o', 'l', 'd' }));
            } catch (const ELGPError&) {
                EXPECT_FALSE(readable);
                EXPECT_EQ(ReadFileBytes(out), (std::vector<uint8_t> { 'o', 'l', 'd' }));
            }
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(written, 300);
}
