// The LZS decoders: golden cases through both decoders, inputs cut short,
// references reaching before the output or naming the byte being written,
// large expansions, the stream decoder's log lines and progress calls.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/FFLZs.h"
#include "archive/LzsDecodePath.h"
#include "base/DebugLog.h"
#include "base/StringList.h"
#include "tests/fixtures/LzsWriter.h"
#include "tests/fixtures/SeededRandom.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

Bytes S(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes DecodeFast(const Bytes& in)
{
    TMemoryStream source { Bytes(in) };
    return LZSDecompressFast(source)->Bytes();
}

Bytes DecodeStream(const Bytes& in)
{
    TMemoryStream source { Bytes(in) };
    return LZSDecompress(source)->Bytes();
}

std::vector<std::pair<int32_t, int32_t>> g_progress;
void RecordProgress(int32_t position, int32_t maximum)
{
    g_progress.emplace_back(position, maximum);
}

class LzsDecode : public ::testing::Test {
protected:
    void TearDown() override { LZSProgress = nullptr; }
};

struct DecodeCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

// A pattern of n bytes that does not repeat within 4096 bytes.
Bytes Pattern(size_t n)
{
    Bytes b(n);
    uint32_t x = 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

std::vector<DecodeCase> GoldenCases()
{
    std::vector<DecodeCase> cases;
    cases.push_back({ "LiteralThenDistanceOneRun", B({ 4, 0, 0, 0, 0x01, 0x41, 0xEE, 0xFF }), Bytes(19, 'A') });
    cases.push_back({ "EmptyBody", B({ 0, 0, 0, 0 }), {} });
    cases.push_back({ "ReferenceAtStartIsZeros", B({ 3, 0, 0, 0, 0x00, 0x00, 0x00 }), Bytes(3, 0) });
    cases.push_back({ "ReferenceAtStartFarBackIsZeros", B({ 3, 0, 0, 0, 0x00, 0x34, 0x5F }), Bytes(18, 0) });
    // P = 0xFEE at position 0 names the byte about to be written: 4096 back.
    cases.push_back({ "DistanceZeroAtStartIsZeros", B({ 3, 0, 0, 0, 0x00, 0xEE, 0xF2 }), Bytes(5, 0) });
    {
        // From 2 bytes before the output: 0 0 A B, then the zeros it made.
        Bytes expected = S("AB");
        for (uint8_t c : B({ 0, 0, 'A', 'B', 0, 0 }))
            expected.push_back(c);
        cases.push_back(
            { "ReferenceStartingBeforeOutput", LzsWriter().Literals("AB").Reference(4, 6).Bytes(), expected });
    }
    cases.push_back(
        { "OverlapRepeatsPattern", LzsWriter().Literals("abc").Reference(3, 9).Bytes(), S("abcabcabcabc") });
    cases.push_back({ "ShortLastGroupSpareBitsIgnored", B({ 3, 0, 0, 0, 0xFB, 'x', 'y' }), S("xy") });
    {
        // Header 2, but the decoders run to the end of the data.
        Bytes in = LzsWriter().Literals("abc").Bytes();
        in[0] = 2;
        cases.push_back({ "BytesAfterBodyAreDecoded", in, S("abc") });
    }
    {
        Bytes p = Pattern(5000);
        LzsWriter w;
        for (uint8_t c : p)
            w.Literal(c);
        w.Reference(0, 10).Reference(4095, 18);
        Bytes expected = p;
        for (int i = 0; i < 10; ++i)
            expected.push_back(expected[expected.size() - 4096]);
        for (int i = 0; i < 18; ++i)
            expected.push_back(expected[expected.size() - 4095]);
        cases.push_back({ "DistanceZeroReadsFromRing", w.Bytes(), expected });
    }
    {
        LzsWriter w;
        w.Literal('z');
        for (int i = 0; i < 20000; ++i)
            w.Reference(1, 18);
        cases.push_back({ "ExpansionBeyondEightTimes", w.Bytes(), Bytes(1 + 20000 * 18, 'z') });
    }
    return cases;
}

TEST_F(LzsDecode, GoldenCasesBothDecoders)
{
    for (const DecodeCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeFast(c.input), c.expected);
        EXPECT_EQ(DecodeStream(c.input), c.expected);
        Bytes viaBuffer;
        EXPECT_TRUE(LZSDecodeBuffer(c.input.data(), c.input.size(), viaBuffer));
        EXPECT_EQ(viaBuffer, c.expected);
    }
}

TEST_F(LzsDecode, ExpansionRatioNeedsGrowth)
{
    // The largest expansion per body byte: every item a distance-1 run.
    LzsWriter w;
    w.Literal(7);
    for (int i = 0; i < 7; ++i)
        w.Reference(1, 18);
    for (int g = 0; g < 3000; ++g)
        for (int i = 0; i < 8; ++i)
            w.Reference(1, 18);
    const Bytes in = w.Bytes();
    const Bytes out = DecodeFast(in);
    EXPECT_GT(out.size(), 8 * in.size());
    EXPECT_EQ(out, Bytes(w.OutputPosition(), 7));
}

struct CutCase {
    const char* name;
    Bytes input;
    Bytes fastResult;
};

// Data that ends inside an item.
std::vector<CutCase> CutCases()
{
    return {
        { "FlagByteOnly", LzsWriter().Literals("abcdefgh").RawByte(0x01).Bytes(), S("abcdefgh") },
        { "ReferenceMissingSecondByte", LzsWriter().Literals("ab").RawByte(0x00).Bytes(), S("ab") },
        { "ReferenceMissingSecondByteAfterItems",
            [] {
                Bytes b = LzsWriter().Literals("abc").Reference(3, 3).Bytes();
                b.pop_back();
                return b;
            }(),
            S("abc") },
        { "LiteralMissing", B({ 1, 0, 0, 0, 0x03 }), {} },
    };
}

TEST_F(LzsDecode, DataEndingInsideAnItem)
{
    for (const CutCase& c : CutCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeFast(c.input), c.fastResult);
        TMemoryStream source { Bytes(c.input) };
        EXPECT_THROW(LZSDecompress(source), EReadError);
    }
}

TEST_F(LzsDecode, InputShorterThanHeaderDecodesToNothing)
{
    for (const Bytes& in : { Bytes {}, B({ 1 }), B({ 0xFF, 0xFF }), B({ 0, 1, 2 }) }) {
        SCOPED_TRACE(in.size());
        Bytes out { 1, 2, 3 };
        EXPECT_TRUE(LZSDecodeBuffer(in.data(), in.size(), out));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(DecodeFast(in).empty());
        EXPECT_TRUE(DecodeStream(in).empty());
    }
    Bytes out;
    EXPECT_TRUE(LZSDecodeBuffer(nullptr, 0, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(LzsDecode, FastDecoderLeavesSourceAndRewindsResult)
{
    TMemoryStream source { LzsWriter().Literals("hello").Bytes() };
    source.SetPosition(7);
    auto out = LZSDecompressFast(source);
    EXPECT_EQ(out->ToString(), "hello");
    EXPECT_EQ(out->Position(), 0);
    EXPECT_EQ(source.Position(), 7);
    EXPECT_EQ(source.Bytes(), LzsWriter().Literals("hello").Bytes());
}

TEST_F(LzsDecode, StreamDecoderPositionsAndLogLines)
{
    TMemoryStream source { LzsWriter().Literals("hello").Bytes() };
    source.SetPosition(2);
    TStringList before;
    DebugLogGet(before);
    auto out = LZSDecompress(source);
    EXPECT_EQ(out->ToString(), "hello");
    EXPECT_EQ(out->Position(), 5);
    EXPECT_EQ(source.Position(), source.Size());
    TStringList after;
    DebugLogGet(after);
    ASSERT_EQ(after.Count(), before.Count() + 2);
    EXPECT_EQ(after[after.Count() - 2], "Setup to decompress");
    EXPECT_EQ(after[after.Count() - 1], "Done!");
}

TEST_F(LzsDecode, EmptyBodyReportsFinalProgressOnce)
{
    g_progress.clear();
    LZSProgress = RecordProgress;
    TStringList before;
    DebugLogGet(before);
    TMemoryStream source { B({ 0, 0, 0, 0 }) };
    EXPECT_EQ(LZSDecompress(source)->Size(), 0);
    EXPECT_EQ(g_progress, (std::vector<std::pair<int32_t, int32_t>> { { 4, 4 } }));
    TStringList after;
    DebugLogGet(after);
    EXPECT_EQ(after.Count(), before.Count() + 2);
}

// The positions, multiples of 1024, at which an item or its flag byte starts.
std::vector<std::pair<int32_t, int32_t>> ExpectedProgress(const Bytes& in)
{
    std::vector<std::pair<int32_t, int32_t>> calls;
    const int32_t size = static_cast<int32_t>(in.size());
    int32_t pos = 4;
    unsigned flags = 0;
    int pending = 0;
    while (pos < size) {
        if (pos % 1024 == 0)
            calls.emplace_back(pos, size);
        if (pending == 0) {
            flags = in[pos++];
            pending = 8;
        }
        pos += (flags & 1) ? 1 : 2;
        flags >>= 1;
        --pending;
    }
    calls.emplace_back(size, size);
    return calls;
}

TEST_F(LzsDecode, StreamDecoderProgressAtItemStarts)
{
    LzsWriter mixed;
    const Bytes p = Pattern(3000);
    for (size_t i = 0; i < p.size(); ++i) {
        mixed.Literal(p[i]);
        if (i % 5 == 4)
            mixed.Reference(1 + (i % 4000), 3 + (i % 16));
    }
    for (const Bytes& in : { LzsLiteral(Pattern(10000)), mixed.Bytes() }) {
        g_progress.clear();
        LZSProgress = RecordProgress;
        TMemoryStream source { Bytes(in) };
        LZSDecompress(source);
        EXPECT_EQ(g_progress, ExpectedProgress(in));
        EXPECT_GT(g_progress.size(), 3u);
    }
    // The fast decoder never reports.
    g_progress.clear();
    DecodeFast(mixed.Bytes());
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(LzsDecode, StreamDecoderWithoutHookAndOtherStreams)
{
    // Any stream will do for the stream decoder.
    const Bytes in = LzsWriter().Literals("stream").Reference(6, 12).Bytes();
    TResourceStream source(in.data(), static_cast<int64_t>(in.size()));
    EXPECT_EQ(LZSDecompress(source)->ToString(), "streamstreamstream");
}

// Any bytes decode: both decoders agree on every random input (the stream
// decoder refuses data cut inside an item, where the fast one stops), and the
// sanitizers see every read stay inside the input.
TEST_F(LzsDecode, RandomBytesDecodeAlikeInBothDecoders)
{
    uint32_t x = 99;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 1500; ++round) {
        const size_t length = round < 1400 ? next() % 300 : 3000 + next() % 6000;
        Bytes in(length);
        for (auto& b : in)
            b = static_cast<uint8_t>(next());
        // Some with mostly references, some mostly literals.
        if (round % 3 == 0)
            for (size_t i = 4; i < in.size(); i += 17)
                in[i] = static_cast<uint8_t>(round % 2 ? 0x00 : 0xF0);
        SCOPED_TRACE(round);
        const Bytes fast = DecodeFast(in);
        TMemoryStream source { Bytes(in) };
        try {
            EXPECT_EQ(LZSDecompress(source)->Bytes(), fast);
        } catch (const EReadError&) {
            // Cut inside an item: the fast decoder's result is what came before.
            EXPECT_LE(fast.size(), 19 * in.size());
        }
    }
}

// The fast path comes in a plain form and, on processors with the AVX-512 byte
// permutes, a wide one. Where both run, the plain form is checked here: it
// decodes the golden cases, and both forms decode alike every distance up to
// 40 and near 4096 with every length, references before the output, and
// random bytes.
TEST_F(LzsDecode, PlainAndWideFastPathsDecodeAlike)
{
    using lzsdetail::DecodePath;
    struct BestAgain {
        ~BestAgain() { lzsdetail::SetDecodePath(DecodePath::Best); }
    } bestAgain;
    auto decode = [](DecodePath path, const Bytes& in) {
        lzsdetail::SetDecodePath(path);
        Bytes out;
        LZSDecodeBuffer(in.data(), in.size(), out);
        return out;
    };
    for (const DecodeCase& c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(DecodePath::Plain, c.input), c.expected);
    }

    std::vector<Bytes> inputs;
    for (size_t lead : { 0, 5000 }) {
        LzsWriter w;
        for (uint8_t c : Pattern(lead))
            w.Literal(c);
        std::vector<unsigned> distances;
        for (unsigned d = 1; d <= 40; ++d)
            distances.push_back(d);
        for (unsigned d = 4056; d <= 4096; ++d)
            distances.push_back(d % 4096);
        for (unsigned d : distances)
            for (unsigned length = 3; length <= 18; ++length)
                w.Literal(static_cast<uint8_t>(d + length)).Reference(d, length);
        inputs.push_back(w.Bytes());
    }
    SeededRandom r(7);
    for (int round = 0; round < 300; ++round) {
        Bytes in = r.Block(round < 250 ? r.Below(400) : 5000 + r.Below(5000));
        if (round % 2 == 0)
            for (size_t i = 4; i < in.size(); i += 9)
                in[i] = static_cast<uint8_t>(round % 4 ? 0x00 : 0x5A);
        inputs.push_back(in);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decode(DecodePath::Plain, inputs[i]), decode(DecodePath::Best, inputs[i]));
    }
}

TEST_F(LzsDecode, LooksCompressed)
{
    EXPECT_TRUE(LZSLooksCompressed(B({ 0, 0, 0, 0 }).data(), 4));
    const Bytes lit = LzsLiteral(std::string("abc"));
    EXPECT_TRUE(LZSLooksCompressed(lit.data(), lit.size()));
    EXPECT_FALSE(LZSLooksCompressed(lit.data(), lit.size() - 1));
    EXPECT_FALSE(LZSLooksCompressed(B({ 0, 0, 0 }).data(), 3));
    EXPECT_FALSE(LZSLooksCompressed(nullptr, 0));
    // Read as signed: 0xFFFFFFFC is -4, not the length of a 4-byte datum.
    EXPECT_FALSE(LZSLooksCompressed(B({ 0xFC, 0xFF, 0xFF, 0xFF }).data(), 4));
}

TEST_F(LzsDecode, MethodStartsAsMatchFinder16)
{
    EXPECT_EQ(LZSMethod, &MatchFinder16);
    EXPECT_EQ(LZSProgress, nullptr);
}

} // namespace
