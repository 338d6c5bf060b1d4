// Damaged archives, made by changing a few bytes of a sound one at random
// (fixed seeds): the readers never read outside the file, and whenever the
// in-place updater accepts an archive, an update changes exactly the entry it
// was asked to change and a pack keeps every entry's data.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "tests/fixtures/LgpBuilder.h"

using namespace lgpfixture;

namespace {

// A linear congruential generator that wraps modulo 2^32, so the damage comes from the seed rather
// than from the clock or a shared state, and a failing seed named in the trace can be run again.
class Rng {
public:
    explicit Rng(uint32_t seed)
        : x_(seed * 2654435761u + 12345u)
    {
    }
    uint32_t Next()
    {
        x_ = x_ * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped; callers get 24-bit values.
        return x_ >> 8;
    }
    // Gives 0 to n - 1. The test for zero avoids a division by zero and draws no number.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

private:
    uint32_t x_;
};

// Six TOC records over six data entries: "alpha2" shares the data of "alpha", and "orphan" has no
// record. The gap, the end text in the middle and the empty last entry give the damage different
// structures to hit.
std::vector<uint8_t> Sound()
{
    LgpBuilder b;
    b.SetValidationBlock("VB");
    const int a = b.Add("alpha", "aaaaaaaaaaaa");
    b.Add("beta", "bbbbbbbbbbbbbbbbbbbbbbbb");
    b.AddGap(16);
    b.AddData("orphan", "oooo");
    b.Add("gamma", "g");
    b.AddToc("alpha2", a);
    b.AddRaw(kEndText);
    b.Add("delta", "dddddddd");
    b.Add("empty", "");
    return b.Build();
}

// Writes little-endian and stops at the end of the buffer, so a position in the last three bytes
// changes fewer than four.
void PutU32At(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4 && at + static_cast<size_t>(i) < b.size(); ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Takes the bytes by value, so the caller's sound archive stays intact for the next seed. The
// changes add up: a later one may hit what an earlier one left.
std::vector<uint8_t> Mutate(std::vector<uint8_t> b, Rng& rng)
{
    const uint32_t changes = 1 + rng.Below(3);
    for (uint32_t c = 0; c < changes; ++c) {
        switch (rng.Below(4)) {
        case 0:
            b[rng.Below(static_cast<uint32_t>(b.size()))] = static_cast<uint8_t>(rng.Next());
            break;
        case 1: // a plausible offset, length or gap somewhere
            PutU32At(b, rng.Below(static_cast<uint32_t>(b.size())), rng.Below(static_cast<uint32_t>(b.size()) + 64));
            break;
        case 2: // a TOC offset pointed somewhere else
            // The six records of 27 bytes start at byte 16 and end at 178. An earlier change may
            // have cut the file shorter, and then this change is skipped. The offset field is 20
            // bytes into its record.
            if (b.size() > 16 + 27 * 6)
                PutU32At(b, 16 + 27 * rng.Below(6) + 20, rng.Below(static_cast<uint32_t>(b.size()) + 64));
            break;
        default:
            // Keeps at least one byte, so the buffer is not empty when a later change picks a
            // position in it.
            b.resize(rng.Below(static_cast<uint32_t>(b.size())) + 1);
            break;
        }
    }
    return b;
}

// The data of every TOC record that can be read, by index.
std::map<size_t, std::string> Readable(TRawLGPFile& raw)
{
    std::map<size_t, std::string> data;
    for (int32_t i = 0; i < raw.TocCount(); ++i) {
        TMemoryStream m;
        try {
            // An entry that fails to read gets no key, so the map has as many elements as the TOC
            // has records only if all of them were readable.
            raw.ReadEntry(i, m);
            data[static_cast<size_t>(i)] = m.ToString();
        } catch (const Exception&) {
        }
    }
    return data;
}

} // namespace

TEST(LgpMutation, DamagedArchivesNeverLoseAnEntry)
{
    LgpTempDir dir;
    const std::string path = dir.File("m.lgp");
    const std::vector<uint8_t> sound = Sound();
    int accepted = 0;
    for (uint32_t seed = 0; seed < 800; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const std::vector<uint8_t> bytes = Mutate(sound, rng);
        WriteFileBytes(path, bytes);

        // Errors derived from Exception are an acceptable answer to damage in both modes; what
        // counts is that opening and extracting come back in an orderly way.
        for (bool full : { false, true }) {
            try {
                TLGPFile lgp(path, full);
                for (int32_t i = 0; i < lgp.Count(); ++i) {
                    TMemoryStream m;
                    try {
                        lgp.ExtractEntry(i, m);
                    } catch (const EReadError&) {
                    }
                }
            } catch (const Exception&) {
            }
        }

        // Declared outside the block because it outlives the updater, which has to close the
        // archive before it is opened again below.
        std::map<size_t, std::string> before;
        int32_t target = 0;
        {
            std::unique_ptr<TRawLGPFile> raw;
            try {
                raw = std::make_unique<TRawLGPFile>(path);
            } catch (const Exception&) {
                continue;
            }
            before = Readable(*raw);
            // Between 0 and 39 bytes, so the updates include an empty one, shorter ones and ones
            // longer than the old data.
            TMemoryStream update(std::string(rng.Below(40), 'N'));
            if (raw->TocCount() == 0)
                continue;
            target = static_cast<int32_t>(rng.Below(static_cast<uint32_t>(raw->TocCount())));
            if (!raw->TocConsistent()) {
                // Refused: an error, or false when no data entry starts at the target's offset.
                bool replaced = false;
                try {
                    replaced = raw->ReplaceEntry(target, update);
                } catch (const ELGPError&) {
                }
                EXPECT_FALSE(replaced);
                // Closes the file first, so that the comparison would also show a change made
                // while closing.
                raw.reset();
                EXPECT_EQ(ReadFileBytes(path), bytes) << "a refused archive is not changed";
                continue;
            }
            ++accepted;
            ASSERT_EQ(before.size(), static_cast<size_t>(raw->TocCount())) << "every walked entry is readable";
            TLGPTocEntry t;
            raw->GetTocEntry(target, t);
            // Kept before the update, since an append gives the record a new offset and the loop
            // below reuses t.
            const uint32_t oldOffset = t.DataOffset;
            ASSERT_TRUE(raw->ReplaceEntry(target, update));
            // Records that shared the target's data follow it; the rest keep theirs.
            for (int32_t i = 0; i < raw->TocCount(); ++i) {
                raw->GetTocEntry(i, t);
                // The offsets come from the original bytes, because the records in memory may
                // already point at the appended data. If "alpha" and "alpha2" still share an
                // offset, updating one changes the expected data of both.
                if (LgpReadToc(bytes)[static_cast<size_t>(i)].offset == oldOffset)
                    before[static_cast<size_t>(i)] = update.ToString();
            }
        }
        TRawLGPFile again(path);
        ASSERT_TRUE(again.TocConsistent());
        EXPECT_EQ(Readable(again), before);
        // Gives up the lock while the object stays in scope; PackLGP cannot open an archive that
        // is held.
        again.ReleaseFile();
        PackLGP(path);
        TRawLGPFile packed(path);
        ASSERT_TRUE(packed.TocConsistent());
        // Compared by TOC index and content, not by offset, since packing may move the data.
        EXPECT_EQ(Readable(packed), before);
    }
    std::printf("%d of 800 damaged archives accepted for update\n", accepted);
    // Without this lower bound the test would also pass if the updater refused every archive, and
    // then no update would be checked.
    EXPECT_GT(accepted, 50) << "the damage should leave many archives usable";
}
