#include "archive/LzsMatchSearch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using lzsdetail::MatchSearch;

constexpr int32_t kRing = 4096;
constexpr int32_t kNoPos = INT32_MIN / 2;

// Chains are kept for several prefix lengths. While the best count so far is
// b, only candidates agreeing on b + 1 bytes can win, and all of them lie on
// the chain of the longest kept prefix not above b; the deeper chains are far
// shorter on text and tables than the 3-byte one.
constexpr int kLevels = 5;
constexpr int kLevelLen[kLevels] = { 3, 4, 6, 9, 13 };

// Every position more than 19 bytes before the input holds 18 zero bytes and
// lies at distance 19 or more from any current position, so it counts exactly
// what the position 19 bytes before the input counts and can never beat that
// nearer one: the chains start there.
constexpr int32_t kFirstInsert = static_cast<int32_t>(MatchSearch::kLead) - 19;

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

// One allocation, sized to the input: the hash heads of every level, the
// chain links of every level and the run starts, over a ring of positions
// that need not be longer than the input (a position's slot is reused only
// by a position the ring's length later).
struct MatchSearch::Tables {
    int shift = 0;
    int bits = 0;
    int32_t ringMask = 0;
    std::unique_ptr<int32_t[]> memory;
    // The most recent position of each hash, per level (level << bits).
    int32_t* head = nullptr;
    // The previous position of the same hash, per level (level * ring + slot).
    int32_t* prev[kLevels] = {};
    // Start of the run of equal bytes that holds each position.
    int32_t* runStart = nullptr;
    int8_t cap[19];
    int8_t levelFor[19];
};

MatchSearch::MatchSearch(const uint8_t* input, size_t length, FinderKind kind)
    : buf_(input - kLead)
    , nextInsert_(kFirstInsert)
    , t_(new Tables)
{
    // A window holds at most 4096 distinct positions; a small input needs
    // fewer buckets, and a ring no longer than its positions (it starts 19
    // bytes before the input).
    int bits = 4;
    while (bits < 13 && (size_t(1) << bits) < length)
        ++bits;
    int32_t ring = 32;
    while (ring < kRing && size_t(ring) < length + 32)
        ring *= 2;
    Tables& t = *t_;
    t.shift = 64 - bits;
    t.bits = bits;
    t.ringMask = ring - 1;
    const size_t heads = size_t(kLevels) << bits;
    // The chain links and run starts are written before they are read (a
    // chain only leads to inserted positions): left uncleared.
    t.memory.reset(new int32_t[heads + size_t(kLevels + 1) * size_t(ring)]);
    t.head = t.memory.get();
    std::fill(t.head, t.head + heads, kNoPos);
    for (int l = 0; l < kLevels; ++l)
        t.prev[l] = t.head + heads + size_t(l) * size_t(ring);
    t.runStart = t.head + heads + size_t(kLevels) * size_t(ring);
    for (int d = 0; d <= 18; ++d)
        t.cap[d] = static_cast<int8_t>(d < 2 ? 0 : FinderCap(kind, d));
    for (int b = 0; b <= 18; ++b) {
        int level = 0;
        for (int l = 0; l < kLevels; ++l)
            if (kLevelLen[l] <= b)
                level = l;
        t.levelFor[b] = static_cast<int8_t>(level);
    }
}

MatchSearch::~MatchSearch() = default;

void MatchSearch::InsertUpTo(int32_t last)
{
    Tables& t = *t_;
    // Locals: the table stores could otherwise alias them.
    const int bits = t.bits;
    const int shift = t.shift;
    const int32_t mask = t.ringMask;
    int32_t* const head = t.head;
    int32_t* const runStart = t.runStart;
    for (int32_t p = nextInsert_; p <= last; ++p) {
        const uint8_t* s = buf_ + p;
        const int32_t slot = p & mask;
        const uint64_t w0 = Load64(s);
        const uint64_t w1 = Load64(s + 8);
#pragma GCC unroll 8
        for (int l = 0; l < kLevels; ++l) {
            int32_t& h = head[(size_t(l) << bits) + HashOf(kLevelLen[l], w0, w1, shift)];
            t.prev[l][slot] = h;
            h = p;
        }
        runStart[slot] = (p > kFirstInsert && s[0] == s[-1]) ? runStart[(p - 1) & mask] : p;
    }
    if (last >= nextInsert_)
        nextInsert_ = last + 1;
}

void MatchSearch::Find(size_t n, int32_t& length, int32_t& distance)
{
    const int32_t c = static_cast<int32_t>(kLead + n);
    InsertUpTo(c - 2);
    const Tables& t = *t_;
    const int32_t mask = t.ringMask;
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
                const int32_t start = t.runStart[node & mask];
                if (start < lo)
                    break;
                node = t.prev[level][start & mask];
                continue;
            }
        }
        node = t.prev[level][node & mask];
    }
    if (best >= 3) {
        length = best;
        distance = bestD;
    } else {
        length = 0;
    }
}

} // namespace lzsdetail
