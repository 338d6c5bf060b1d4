// LZS data from outside with hostile headers and damaged bodies (fixed
// seeds): both decoders ignore the header, agree on every input, stay within
// the documented output bound and fail only with the stream's read error.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "archive/FFLzs2.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "tests/fixtures/LgpBuilder.h"
#include "tests/fixtures/LzsWriter.h"
#include "tests/fixtures/Mutation.h"

namespace {

using Bytes = std::vector<uint8_t>;
using mutation::Rng;

Bytes Plain(Rng& rng, size_t n)
{
    static const std::string kWords[] = { "Cloud ", "Tifa ", "Barret ", "\xFF", "AKAO", "\0\0\0\0", "Midgar. " };
    std::string s;
    while (s.size() < n)
        s += rng.OneIn(5) ? std::string(1, static_cast<char>(rng.Byte())) : kWords[rng.Below(7)];
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes Compressed(const Bytes& plain, TMatchFinder method)
{
    const TMatchFinder was = LZSMethod;
    LZSMethod = method;
    TMemoryStream source(plain);
    Bytes out = LZSCompress(source)->Bytes();
    LZSMethod = was;
    return out;
}

Bytes DecodeFast(const Bytes& in)
{
    TMemoryStream source(in);
    source.SetPosition(static_cast<int64_t>(in.size() / 2));
    return LZSDecompressFast(source)->Bytes();
}

// Both decoders on one input: the same bytes, or a read error from the stream
// decoder when the data end inside an item (the fast one then keeps what came
// before). Returns the fast result.
Bytes DecodeBoth(const Bytes& in)
{
    const Bytes fast = DecodeFast(in);
    EXPECT_LE(fast.size(), in.size() * 9);
    TMemoryStream source(in);
    try {
        const std::unique_ptr<TMemoryStream> slow = LZSDecompress(source);
        EXPECT_EQ(slow->Bytes(), fast);
        EXPECT_EQ(slow->Position(), slow->Size());
    } catch (const EReadError&) {
    }
    Bytes buffer { 1, 2, 3 };
    EXPECT_TRUE(LZSDecodeBuffer(in.data(), in.size(), buffer));
    EXPECT_EQ(buffer, fast);
    return fast;
}

} // namespace

TEST(LzsHostile, HeadersAreNeverTrusted)
{
    Rng rng(3);
    const Bytes plain = Plain(rng, 700);
    const Bytes good = Compressed(plain, MatchFinder16);
    for (uint32_t value : { 0u, 1u, 3u, 4u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu, 0x10000000u }) {
        SCOPED_TRACE(value);
        Bytes in = good;
        mutation::PutU32(in, 0, value);
        EXPECT_EQ(DecodeBoth(in), plain) << "the header is not read";
        EXPECT_FALSE(LZSLooksCompressed(in.data(), in.size()) && value != good.size() - 4);
    }
    // Headers alone, and headers with a byte or two of body.
    for (size_t n = 0; n < 8; ++n) {
        Bytes in(n, 0xFF);
        DecodeBoth(in);
        std::fill(in.begin(), in.end(), 0x00);
        DecodeBoth(in);
    }
}

TEST(LzsHostile, TruncationAtEveryLength)
{
    Rng rng(5);
    const Bytes plain = Plain(rng, 300);
    for (TMatchFinder method : { MatchFinder16, MatchFinder8, LZSMethodTree }) {
        const Bytes good = Compressed(plain, method);
        ASSERT_EQ(DecodeBoth(good), plain);
        for (size_t n = 0; n <= good.size(); ++n) {
            SCOPED_TRACE(n);
            const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
            const Bytes got = DecodeBoth(cut);
            // What is decoded is always a beginning of the data.
            ASSERT_LE(got.size(), plain.size());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
        }
    }
}

TEST(LzsHostile, DamagedBodiesDecodeAlikeWithinTheBound)
{
    int differ = 0;
    for (uint32_t seed = 0; seed < 1500; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const Bytes plain = Plain(rng, 20 + rng.Below(seed % 50 == 0 ? 6000 : 400));
        const Bytes good = Compressed(plain, seed % 3 == 0 ? LZSMethodTree : MatchFinder16);
        const Bytes bad = mutation::Mutated(good, rng);
        differ += DecodeBoth(bad) != plain;
        if (HasFailure())
            return;
    }
    EXPECT_GT(differ, 1000);
}

TEST(LzsHostile, MostExpandingInputsStayWithinTheBound)
{
    // Flag bytes of zero make every item a reference of 18 bytes from two:
    // the largest growth the format allows, into ring positions of every kind.
    for (uint32_t seed = 0; seed < 40; ++seed) {
        Rng rng(seed);
        Bytes in(4 + 9 * (1 + rng.Below(3000)));
        for (size_t i = 4; i < in.size(); ++i)
            in[i] = ((i - 4) % 17 == 0) ? 0x00 : static_cast<uint8_t>(rng.Byte() | 0x0F);
        mutation::PutU32(in, 0, rng.Next());
        const Bytes out = DecodeBoth(in);
        EXPECT_LE(double(out.size()), 8.5 * double(in.size()) + 18);
    }
}

TEST(LzsHostile, StreamDecoderOverAFile)
{
    lgpfixture::LgpTempDir dir;
    const std::string path = dir.File("level.lzs");
    for (uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        const Bytes plain = Plain(rng, 50 + rng.Below(2000));
        const Bytes bad = mutation::Mutated(Compressed(plain, MatchFinder16), rng);
        lgpfixture::WriteFileBytes(path, bad);
        TFileStream file(path, fmOpenRead);
        const Bytes fast = DecodeFast(bad);
        try {
            EXPECT_EQ(LZSDecompress(file)->Bytes(), fast);
        } catch (const EReadError&) {
        }
    }
}
