// Archive writers killed at every write they make: an in-place rewrite (same
// length, shorter behind a gap record, longer into the room behind, the last
// entry shorter or longer, an entry two records share), an append that
// re-points the records of the old data, a fast append, a repair and a pack,
// on a clean archive and on one that ends in free space. Whatever write the
// kill hits, every entry reads its old or its new bytes, the archive passes a
// full check, and the next write is taken and leaves a well-formed archive.
// A write that fails instead is taken back.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/writekill/WriteKill.h"

using namespace lgpfixture;

namespace {

// Data that never read as a data header or an end text.
std::string Payload(char c, size_t n)
{
    std::string s(n, c);
    for (size_t i = 0; i < n; i += 7)
        s[i] = static_cast<char>(c + 1);
    return s;
}

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Records 0 "a.dat", 1 "b.dat" (with 32 bytes of room behind it), 2 "c.dat",
// 3 "d.dat" (the last entry) and 4 "c-too" (the data of "c.dat"), 60 bytes
// each; an orphan behind "b.dat"'s room.
LgpBuilder Archive()
{
    LgpBuilder b;
    b.Add("a.dat", Payload('A', 60));
    b.Add("b.dat", Payload('B', 60));
    b.AddGap(32);
    b.AddData("old.dat", Payload('O', 30));
    const int c = b.Add("c.dat", Payload('C', 60));
    b.Add("d.dat", Payload('D', 60));
    b.AddToc("c-too", c);
    return b;
}

// The same archive, ending in free space instead of its end text: an end text
// followed by the old data of an interrupted rewrite of the last entry.
LgpBuilder ArchiveEndingInFreeSpace()
{
    LgpBuilder b = Archive();
    b.SetTrailer(kEndText + Payload('X', 150));
    return b;
}

// The same archive with an orphan as its last entry.
LgpBuilder ArchiveEndingInAnOrphan()
{
    LgpBuilder b = Archive();
    b.AddData("e.dat", Payload('E', 60));
    return b;
}

// The same archive with entry 0's offset damaged (one bit: it points into the TOC).
std::vector<uint8_t> ArchiveWithDamagedFirstOffset()
{
    std::vector<uint8_t> bytes = Archive().Build();
    bytes[16 + 20] ^= 0x40;
    return bytes;
}

using Values = std::vector<std::optional<std::string>>; // by record; nullopt: unreadable

Values Read(const std::string& path)
{
    TRawLGPFile raw(path);
    Values v;
    for (int32_t i = 0; i < raw.TocCount(); ++i) {
        TLGPTocEntry t;
        raw.GetTocEntry(i, t);
        if (raw.IndexOfDataEntry(t.DataOffset) < 0) {
            v.emplace_back();
            continue;
        }
        TMemoryStream m;
        raw.ReadEntry(i, m);
        v.emplace_back(m.ToString());
    }
    return v;
}

struct Case {
    const char* name;
    std::vector<uint8_t> archive;
    std::function<void(const std::string&)> write;
    // The record's new data, where the write changes it.
    std::vector<std::pair<int32_t, std::string>> changes;
};

void RawReplace(const std::string& path, int32_t record, const std::string& data)
{
    TRawLGPFile raw(path);
    TMemoryStream m(data);
    if (!raw.ReplaceEntry(record, m))
        throw ELGPError("not replaced");
}

std::vector<Case> Cases()
{
    const std::vector<uint8_t> clean = Archive().Build();
    const std::vector<uint8_t> freeSpace = ArchiveEndingInFreeSpace().Build();
    const std::vector<uint8_t> orphanLast = ArchiveEndingInAnOrphan().Build();
    const auto replace = [](int32_t record, std::string data) {
        return [record, data](const std::string& path) { RawReplace(path, record, data); };
    };
    const auto rewriteLast = [](std::string data) {
        return [data](const std::string& path) {
            TRawLGPFile raw(path);
            TMemoryStream m(data);
            if (!raw.ReplaceDataEntry(raw.DataCount() - 1, m))
                throw ELGPError("not replaced");
        };
    };
    const auto fastAppend = [](int32_t record, std::string data) {
        return [record, data](const std::string& path) {
            TLGPFile lgp(path, false);
            TMemoryStream m(data);
            lgp.ReplaceEntryByAppend(record, m);
        };
    };
    const std::string a60 = Payload('a', 60), a40 = Payload('a', 40), b80 = Payload('b', 80), c60 = Payload('c', 60),
                      c200 = Payload('c', 200), d20 = Payload('d', 20), d57 = Payload('d', 57), d60 = Payload('d', 60),
                      d200 = Payload('d', 200), n100 = Payload('n', 100);
    return {
        { "in place, same length", clean, replace(0, a60), { { 0, a60 } } },
        { "in place, shorter behind a gap record", clean, replace(0, a40), { { 0, a40 } } },
        { "in place, longer into the room behind", clean, replace(1, b80), { { 1, b80 } } },
        { "in place, data two records share", clean, replace(2, c60), { { 2, c60 }, { 4, c60 } } },
        { "last entry shorter", clean, replace(3, d20), { { 3, d20 } } },
        { "last entry 3 bytes shorter", clean, replace(3, d57), { { 3, d57 } } },
        { "last entry same length", clean, replace(3, d60), { { 3, d60 } } },
        { "last entry longer", clean, replace(3, d200), { { 3, d200 } } },
        { "append re-pointing both records of the data", clean, replace(2, c200), { { 2, c200 }, { 4, c200 } } },
        { "last entry no record reads, same length", orphanLast, rewriteLast(Payload('e', 60)), {} },
        { "last entry no record reads, longer", orphanLast, rewriteLast(Payload('e', 90)), {} },
        { "fast append", clean, fastAppend(0, n100), { { 0, n100 } } },
        { "pack", clean, [](const std::string& path) { PackLGP(path); }, {} },
        { "repair of a damaged first offset", ArchiveWithDamagedFirstOffset(),
            [](const std::string& path) { RepairLGP(path); }, { { 0, Payload('A', 60) } } },
        { "in place, archive ending in free space", freeSpace, replace(0, a60), { { 0, a60 } } },
        { "last entry shorter, archive ending in free space", freeSpace, replace(3, d20), { { 3, d20 } } },
        { "fast append, archive ending in free space", freeSpace, fastAppend(1, n100), { { 1, n100 } } },
        { "TOC write, archive ending in free space", freeSpace,
            [](const std::string& path) {
                TRawLGPFile raw(path);
                TLGPTocEntry t;
                raw.GetTocEntry(2, t);
                raw.SetTocEntry(0, t); // "a.dat" reads the data of "c.dat"
            },
            { { 0, Payload('C', 60) } } },
    };
}

// What a killed or finished writer may leave: each record its old or its new data.
void ExpectOldOrNew(const Values& got, const Values& old, const std::vector<std::pair<int32_t, std::string>>& changes)
{
    ASSERT_EQ(got.size(), old.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::set<std::optional<std::string>> allowed { old[i] };
        for (const auto& [record, data] : changes)
            if (static_cast<size_t>(record) == i)
                allowed.insert(data);
        EXPECT_TRUE(allowed.count(got[i]))
            << "record " << i << " reads " << (got[i] ? std::to_string(got[i]->size()) + " bytes" : "nothing");
    }
}

// The full check a later run makes: the reader finds every header inside the
// file, the updater walks to every record's data, and every record reads.
void ExpectFullCheckPasses(const std::string& path, const Values& values)
{
    TLGPFile full(path, true);
    TRawLGPFile raw(path);
    const bool allRead = std::all_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
    EXPECT_EQ(raw.TocConsistent(), allRead);
    for (int32_t i = 0; i < full.Count(); ++i) {
        TLGPEntry e;
        full.GetEntry(i, e);
        if (values[static_cast<size_t>(i)]) {
            EXPECT_EQ(e.Length, static_cast<int32_t>(values[static_cast<size_t>(i)]->size())) << "record " << i;
        }
    }
}

// Later writes are taken, and the next write ends the file with the end text
// right behind the last entry: a repair where a record still points at no
// data (every write of data refuses such an archive), then an in-place
// rewrite.
void ExpectLaterWritesTaken(const std::string& path, Values values, const Values& repaired)
{
    if (!std::all_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); })) {
        RepairLGP(path);
        values = repaired;
        EXPECT_EQ(Read(path), values) << "after a repair";
    }
    const std::string later = Payload('L', values[0]->size());
    const std::vector<LgpTocRecord> toc = LgpReadToc(ReadFileBytes(path));
    RawReplace(path, 0, later);
    for (size_t i = 0; i < toc.size(); ++i)
        if (toc[i].offset == toc[0].offset)
            values[i] = later; // the records that share its data read it too
    EXPECT_EQ(LgpCheckInvariants(ReadFileBytes(path)), "") << "after an in-place rewrite";
    EXPECT_EQ(Read(path), values);
}

} // namespace

TEST(LgpKill, EveryWriteOfEveryWriterLeavesOldOrNewData)
{
    for (Case& c : Cases()) {
        for (const bool tear : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (tear ? ", long writes torn" : ""));
            LgpTempDir dir;
            const std::string path = dir.File("flevel.lgp");
            WriteFileBytes(path, c.archive);
            const Values old = Read(path);
            Values want = old;
            for (const auto& [record, data] : c.changes)
                want[static_cast<size_t>(record)] = data;
            int killed = 0;
            const int writes
                = writekill::KillAtEveryWrite([&] { WriteFileBytes(path, c.archive); }, [&] { c.write(path); },
                    [&](int n) {
                        SCOPED_TRACE("killed at write " + std::to_string(n));
                        ++killed;
                        const Values got = Read(path);
                        ExpectOldOrNew(got, old, c.changes);
                        ExpectFullCheckPasses(path, got);
                        ExpectLaterWritesTaken(path, got, want);
                    },
                    tear);
            EXPECT_GT(writes, 0);
            EXPECT_EQ(killed, writes);
            // The finished write: every new value in, a well-formed archive.
            EXPECT_EQ(Read(path), want);
            EXPECT_EQ(LgpCheckInvariants(ReadFileBytes(path)), "");
            if (HasFailure())
                return;
        }
    }
}

// What the finished writes leave at the end of the file: exactly the end
// text, whatever stood there before (a cut-off append, cut at any byte of its
// header, exactly behind it, in its data or in its end text; old data behind
// an end text), after a write of any kind and after a pack.
TEST(LgpKill, FreeSpaceAfterTheLastEntryGoesAtTheNextWrite)
{
    const std::string header = std::string("e.dat") + std::string(15, '\0') + std::string("\x64\0\0\0", 4);
    std::vector<std::pair<std::string, std::string>> tails;
    for (size_t cut : { size_t(0), size_t(10), size_t(23), size_t(24) })
        tails.emplace_back("an append cut after " + std::to_string(cut) + " header bytes", header.substr(0, cut));
    tails.emplace_back("an append cut in its data", header + Payload('E', 50));
    tails.emplace_back("an append cut in its end text", header + Payload('E', 100) + kEndText.substr(0, 9));
    tails.emplace_back("old data behind the end text", kEndText + Payload('X', 150));
    tails.emplace_back("a foreign trailer", "made by some other tool");
    tails.emplace_back("the end text twice", kEndText + kEndText);
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } kWrites[] = {
        { "in place", [](const std::string& path) { RawReplace(path, 0, Payload('a', 60)); } },
        { "in place, last entry", [](const std::string& path) { RawReplace(path, 3, Payload('d', 10)); } },
        { "append", [](const std::string& path) { RawReplace(path, 0, Payload('a', 99)); } },
        { "fast append",
            [](const std::string& path) {
                TLGPFile lgp(path, false);
                TMemoryStream m(Payload('f', 5));
                lgp.ReplaceEntryByAppend(1, m);
            } },
        { "TOC write",
            [](const std::string& path) {
                TRawLGPFile raw(path);
                TLGPTocEntry t;
                raw.GetTocEntry(0, t);
                raw.SetTocEntry(0, t);
            } },
        { "repair", [](const std::string& path) { RepairLGP(path); } },
        { "pack", [](const std::string& path) { PackLGP(path); } },
    };
    for (const auto& [tailName, tail] : tails) {
        for (const auto& w : kWrites) {
            SCOPED_TRACE(tailName + ", " + w.name);
            LgpTempDir dir;
            const std::string path = dir.File("flevel.lgp");
            LgpBuilder b = Archive();
            b.SetTrailer(tail);
            b.WriteTo(path);
            {
                TRawLGPFile raw(path);
                EXPECT_TRUE(raw.TailIsFreeSpace());
                EXPECT_EQ(raw.Trailer(), kEndText) << "what the next write puts there";
                EXPECT_TRUE(raw.TocConsistent());
            }
            w.write(path);
            const std::vector<uint8_t> after = ReadFileBytes(path);
            EXPECT_EQ(LgpCheckInvariants(after), "");
            EXPECT_EQ(Text(after).substr(after.size() - kEndText.size()), kEndText);
            TRawLGPFile raw(path);
            EXPECT_FALSE(raw.TailIsFreeSpace());
        }
    }
}

// The same writers with their n-th write failing (a full disk, an I/O
// error): each one raises and takes back what it wrote, step by step, so the
// archive is left byte for byte as it was.
TEST(LgpKill, AWriteThatFailsAtAnyStepIsTakenBack)
{
    for (Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        LgpTempDir dir;
        const std::string path = dir.File("flevel.lgp");
        const int writes = writekill::FailAtEveryWrite([&] { WriteFileBytes(path, c.archive); }, [&] { c.write(path); },
            [&](int n) { EXPECT_EQ(ReadFileBytes(path), c.archive) << "failed at write " << n; });
        EXPECT_GT(writes, 0);
        if (HasFailure())
            return;
    }
}
