#include "archive/LzsMatchSearch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using lzsdetail::MatchSearch;

constexpr int32_t kRing = 4096;
constexpr int32_t kRingMask = kRing - 1;
constexpr int32_t kNoPos = INT32_MIN / 2;

// Chains are kept for several prefix lengths. While the best count so far is
// b, only candidates agreeing on b + 1 bytes can win, and all of them lie on
// the chain of the longest kept prefix not above b; the deeper chains are far
// shorter on text and tables than the 3-byte one.
constexpr int kLevels = 5;
constexpr int kLevelLen[kLevels] = { 3, 4, 6, 9, 13 };

// Every position before 4076 holds 18 zero bytes and lies at distance 19 or
// more from any current position, so it counts exactly what position 4076
// counts and can never beat that nearer one: the chains start there.
constexpr int32_t kFirstInsert = MatchSearch::kLead - 19;

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v; // little-endian host; only used for hashing and equality
}

constexpr uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;

// Hash of the first len bytes at a position, from its first two 8-byte words.
inline uint32_t HashOf(int len, uint64_t w0, uint64_t w1, int shift)
{
    uint64_t key;
    if (len <= 8)
        key = (w0 << (64 - 8 * len)) * kMul1;
    else
        key = (w0 * kMul1 + (w1 << (64 - 8 * (len - 8)))) * kMul2;
    return static_cast<uint32_t>(key >> shift);
}

// Number of leading bytes (at most 18) on which a and b agree.
inline int MatchLength(const uint8_t* a, const uint8_t* b)
{
    uint64_t x = Load64(a) ^ Load64(b);
    if (x)
        return __builtin_ctzll(x) >> 3;
    x = Load64(a + 8) ^ Load64(b + 8);
    if (x)
        return 8 + (__builtin_ctzll(x) >> 3);
    if (a[16] != b[16])
        return 16;
    return a[17] != b[17] ? 17 : 18;
}

} // namespace

namespace lzsdetail {

struct MatchSearch::Tables {
    int shift = 0;
    int bits = 0;
    // The most recent position of each hash, per level (level << bits).
    std::vector<int32_t> head;
    int32_t prev[kLevels][kRing];
    // Start of the run of equal bytes that holds each position.
    int32_t runStart[kRing];
    int8_t cap[19];
    int8_t levelFor[19];
};

MatchSearch::MatchSearch(const uint8_t* buffer, size_t bufferSize, FinderKind kind)
    : buf_(buffer)
    , nextInsert_(kFirstInsert)
    // The chain links and run starts are written before they are read (a
    // chain only leads to inserted positions): left uncleared.
    , t_(new Tables)
{
    // Size the hash heads to the input: a window holds at most 4096 distinct
    // positions, and a small input needs far fewer buckets to clear.
    const size_t input = bufferSize > size_t(kLead) + 64 ? bufferSize - kLead - 64 : 0;
    int bits = 9;
    while (bits < 13 && (size_t(1) << bits) < 2 * input)
        ++bits;
    t_->shift = 64 - bits;
    t_->bits = bits;
    t_->head.assign(size_t(kLevels) << bits, kNoPos);
    for (int d = 0; d <= 18; ++d)
        t_->cap[d] = static_cast<int8_t>(d < 2 ? 0 : FinderCap(kind, d));
    for (int b = 0; b <= 18; ++b) {
        int level = 0;
        for (int l = 0; l < kLevels; ++l)
            if (kLevelLen[l] <= b)
                level = l;
        t_->levelFor[b] = static_cast<int8_t>(level);
    }
}

MatchSearch::~MatchSearch() = default;

void MatchSearch::InsertUpTo(int32_t last)
{
    Tables& t = *t_;
    // Locals: the table stores could otherwise alias them.
    const int bits = t.bits;
    const int shift = t.shift;
    int32_t* const head = t.head.data();
    int32_t* const runStart = t.runStart;
    for (int32_t p = nextInsert_; p <= last; ++p) {
        const uint8_t* s = buf_ + p;
        const int32_t slot = p & kRingMask;
        const uint64_t w0 = Load64(s);
        const uint64_t w1 = Load64(s + 8);
#pragma GCC unroll 8
        for (int l = 0; l < kLevels; ++l) {
            int32_t& h = head[(size_t(l) << bits) + HashOf(kLevelLen[l], w0, w1, shift)];
            t.prev[l][slot] = h;
            h = p;
        }
        runStart[slot] = (p > kFirstInsert && s[0] == s[-1]) ? runStart[(p - 1) & kRingMask] : p;
    }
    if (last >= nextInsert_)
        nextInsert_ = last + 1;
}

void MatchSearch::Find(int32_t c, int32_t& length, int32_t& distance)
{
    InsertUpTo(c - 2);
    const Tables& t = *t_;
    const uint8_t* cur = buf_ + c;
    const int32_t lo = c - (kRing - 1);

    // Length of the run of cur[0] at the current position (1 to 18).
    const uint8_t z = cur[0];
    const int r = std::min(MatchLength(cur, cur + 1) + 1, 18);

    int best = 2;
    int bestD = 0;
    int level = 0;
    int32_t node = t.head[HashOf(kLevelLen[0], Load64(cur), 0, t.shift)];
    while (node >= lo) {
        const int d = c - node;
        const int cap = d <= 18 ? t.cap[d] : 18;
        const uint8_t* cand = buf_ + node;
        int m = -1;
        if (cap > best && cand[best] == cur[best]) {
            m = MatchLength(cand, cur);
            const int count = m < cap ? m : cap;
            if (count > best) {
                best = count;
                bestD = d;
                if (best == 18)
                    break;
                level = t.levelFor[best];
            }
        }
        // Inside a run of z longer than the current one every older position
        // of that run agrees on exactly r bytes, no more than this nearer
        // candidate: jump past the run's start. Long zero runs (padding) would
        // otherwise be walked position by position.
        if (r < 18 && kLevelLen[level] <= r && cap >= r && cand[r] == z) {
            if (m < 0)
                m = MatchLength(cand, cur);
            if (m == r) {
                const int32_t start = t.runStart[node & kRingMask];
                if (start < lo)
                    break;
                node = t.prev[level][start & kRingMask];
                continue;
            }
        }
        node = t.prev[level][node & kRingMask];
    }
    if (best >= 3) {
        length = best;
        distance = bestD;
    } else {
        length = 0;
    }
}

} // namespace lzsdetail
