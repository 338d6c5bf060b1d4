// The LZS encoders, every method: whatever the input, the data written is
// sound LZS (header equal to the body's length) that decodes back to the
// input. A finder of our own takes a true near match and, as the
// input says, throws, answers a distance out of range, no match, or a length
// past 18 for a match of 18, to drive the encoder's handling of any other
// finder.
#include <cstddef>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "archive/FFLZs.h"
#include "archive/FFLzs2.h"
#include "base/Streams.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The answers of the hostile finder, taken from the input.
std::vector<uint8_t> gAnswers;
size_t gNext = 0;

uint8_t NextAnswer()
{
    if (gAnswers.empty())
        return 0;
    const uint8_t b = gAnswers[gNext % gAnswers.size()];
    ++gNext;
    return b;
}

// A true match among the nearest 64 distances (the exhaustive finders are too
// slow to run at every item under the sanitizers). The window holds zero
// bytes before the input and after it, as the encoder promises.
void NearMatch(const uint8_t* current, int32_t& length, int32_t& distance)
{
    length = 0;
    distance = 0;
    for (int32_t d = 1; d <= 64; ++d) {
        int32_t n = 0;
        while (n < 18 && current[n - d] == current[n])
            ++n;
        if (n > length) {
            length = n;
            distance = d;
        }
    }
}

void HostileFinder(const uint8_t*, const uint8_t* current, int32_t& length, int32_t& distance)
{
    NearMatch(current, length, distance);
    switch (NextAnswer() % 6) {
    case 0:
        throw std::runtime_error("finder failed");
    case 1: {
        static const int32_t kBad[] = { 0, -1, 4096, 70000, INT32_MIN, INT32_MAX };
        distance = kBad[NextAnswer() % 6];
        break;
    }
    case 2:
        length = static_cast<int32_t>(NextAnswer() % 3) - 1; // no match
        break;
    case 3:
        if (length == 18)
            length = 18 + NextAnswer();
        break;
    default:
        break; // the true answer
    }
}

void CheckSound(const std::vector<uint8_t>& lzs, const std::vector<uint8_t>& plain, const char* method)
{
    FUZZ_CHECK(lzs.size() >= 4, method);
    FUZZ_CHECK(LZSLooksCompressed(lzs.data(), lzs.size()), method);
    std::vector<uint8_t> back;
    LZSDecodeBuffer(lzs.data(), lzs.size(), back);
    FUZZ_CHECK(back == plain, method);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    FuzzedDataProvider in(data, size);
    const uint8_t method = in.ConsumeIntegral<uint8_t>();
    const size_t answers = in.ConsumeIntegralInRange<size_t>(0, 64);
    gAnswers = in.ConsumeBytes<uint8_t>(answers);
    gNext = 0;
    const std::vector<uint8_t> plain = in.ConsumeRemainingBytes<uint8_t>();

    static const TMatchFinder kFinders[] = { MatchFinder8, MatchFinder16, MatchFinderNone, HostileFinder };
    const TMatchFinder finder = kFinders[method % 4];
    const char* const kNames[] = { "MatchFinder8", "MatchFinder16", "MatchFinderNone", "hostile finder" };
    CheckSound(LZSCompressBuffer(plain.data(), plain.size(), finder), plain, kNames[method % 4]);

    // The process-wide method through LZSCompress, and the tree encoder on its own.
    static const TMatchFinder kMethods[] = { MatchFinder8, MatchFinder16, MatchFinderNone, LZSMethodTree, nullptr };
    LZSMethod = kMethods[(method >> 2) % 5];
    TMemoryStream source(plain);
    source.SetPosition(static_cast<int64_t>(plain.size() / 3));
    const std::unique_ptr<TMemoryStream> packed = LZSCompress(source);
    FUZZ_CHECK(packed && packed->Position() == 0, "LZSCompress result at position 0");
    CheckSound(packed->Bytes(), plain, "LZSCompress");

    TMemoryStream treeSource(plain);
    TMemoryStream tree;
    tree.WriteBuffer("ab", 2);
    LZSCompressTree(treeSource, tree, nullptr);
    std::vector<uint8_t> written = tree.Bytes();
    FUZZ_CHECK(written.size() >= 2 && written[0] == 'a' && written[1] == 'b', "tree encoder writes at the position");
    FUZZ_CHECK(tree.Position() == static_cast<int64_t>(written.size()), "tree encoder leaves the position after");
    written.erase(written.begin(), written.begin() + 2);
    CheckSound(written, plain, "LZSCompressTree");
    LZSMethod = MatchFinder16;
    LZSProgress = nullptr;
    return 0;
}
