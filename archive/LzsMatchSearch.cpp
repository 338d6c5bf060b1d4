#include "archive/LzsMatchSearch.h"

#include <algorithm>
#include <cstring>

namespace {

using lzsdetail::MatchSearch;

constexpr int32_t kRing = 4096;
constexpr int32_t kNoPos = INT32_MIN / 2;

// Chains are kept for two prefix lengths. While the best count so far is b,
// only candidates agreeing on b + 1 bytes can win, and all of them lie on the
// chain of the longest kept prefix not above b; the 8-byte chain is far
// shorter on tables and image data than the 3-byte one. More levels cost more
// at every position than they save at the positions searched.
constexpr int kLevelLen[] = { 3, 8 };
constexpr int kLevels = sizeof(kLevelLen) / sizeof(kLevelLen[0]);
// Hash heads per level for a whole window of 4096 positions: few collisions,
// so a chain holds little more than true candidates.
constexpr int kMaxBits = 14;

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

// Number of leading bytes on which a and b agree, counted up to 16 (16: at
// least 16), without a branch: the chain walk tests every candidate with it.
inline int Match16(const uint8_t* a, const uint8_t* b)
{
    const uint64_t x0 = Load64(a) ^ Load64(b);
    const uint64_t x1 = Load64(a + 8) ^ Load64(b + 8);
    const int m0 = __builtin_ctzll(x0 | (1ull << 63)) >> 3;
    const int m1 = 8 + (__builtin_ctzll(x1 | (1ull << 63)) >> 3);
    return x0 ? m0 : (x1 ? m1 : 16);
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

// Sized to the input: the hash heads of every level, and over a ring of
// positions that need not be longer than the input (a position's slot is
// reused only by a position the ring's length later) the chain links of every
// level and the run lengths. Links and runs are distances back, 4096 standing
// for anything out of the window.
struct MatchSearch::Tables {
    int shift = 0;
    int bits = 0;
    int32_t ringMask = 0;
    // The most recent position of each hash, per level (level << bits).
    std::unique_ptr<int32_t[]> heads;
    std::unique_ptr<uint16_t[]> links;
    // Distance to the previous position of the same hash, per level.
    uint16_t* prev[kLevels];
    // Distance to the start of the run of equal bytes that holds a position.
    uint16_t* run;
    int8_t cap[19];
    int8_t levelFor[19];
};

MatchSearch::MatchSearch(const uint8_t* input, size_t length, FinderKind kind)
    : buf_(input - kLead)
    , nextInsert_(kFirstInsert)
    , t_(new Tables)
{
    // A small input needs fewer buckets, and a ring no longer than its
    // positions (they start 19 bytes before the input).
    int bits = 4;
    while (bits < kMaxBits && (size_t(1) << bits) < length)
        ++bits;
    int32_t ring = 32;
    while (ring < kRing && size_t(ring) < length + 32)
        ring *= 2;
    Tables& t = *t_;
    t.shift = 64 - bits;
    t.bits = bits;
    t.ringMask = ring - 1;
    const size_t heads = size_t(kLevels) << bits;
    t.heads.reset(new int32_t[heads]);
    std::fill(t.heads.get(), t.heads.get() + heads, kNoPos);
    // The links and runs are written before they are read (a chain only
    // leads to inserted positions): left uncleared.
    t.links.reset(new uint16_t[size_t(kLevels + 1) * ring]);
    for (int l = 0; l < kLevels; ++l)
        t.prev[l] = t.links.get() + size_t(l) * ring;
    t.run = t.links.get() + size_t(kLevels) * ring;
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
    const int bits = t.bits;
    const int shift = t.shift;
    const int32_t mask = t.ringMask;
    // Locals: the table stores could otherwise alias them.
    int32_t* const head = t.heads.get();
    uint16_t* const run = t.run;
    int32_t p = nextInsert_;
    if (p > last)
        return;
    uint16_t r = p == kFirstInsert ? 0 : run[(p - 1) & mask];
    for (; p <= last; ++p) {
        const uint8_t* s = buf_ + p;
        const int32_t slot = p & mask;
        const uint64_t w0 = Load64(s);
        const uint64_t w1 = Load64(s + 8);
#pragma GCC unroll 8
        for (int l = 0; l < kLevels; ++l) {
            int32_t& h = head[(size_t(l) << bits) + HashOf(kLevelLen[l], w0, w1, shift)];
            const uint32_t back = static_cast<uint32_t>(std::min<int64_t>(int64_t(p) - h, kRing));
            t.prev[l][slot] = static_cast<uint16_t>(back);
            h = p;
        }
        r = (p > kFirstInsert && s[0] == s[-1]) ? static_cast<uint16_t>(r < kRing ? r + 1 : kRing) : 0;
        run[slot] = r;
    }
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
    const int32_t near = c - 19; // nodes above this (d <= 18) may have a cap below 18

    // Length of the run of cur[0] at the current position (1 to 18).
    const uint8_t z = cur[0];
    const int r = std::min(MatchLength(cur, cur + 1) + 1, 18);

    int best = 2;
    int bestD = 0;
    int level = 0;
    const uint16_t* prev = t.prev[0];
    int32_t node = t.heads[HashOf(kLevelLen[0], Load64(cur), 0, t.shift)];
    if (r < 3) {
        // Candidates inside runs of z do not share the first three bytes:
        // the plain walk, every candidate counted without a branch.
        while (node >= lo) {
            const uint8_t* cand = buf_ + node;
            int m = Match16(cand, cur);
            if (m > best || m == 16) {
                if (m == 16)
                    m = MatchLength(cand, cur);
                const int d = c - node;
                const int cap = node > near ? t.cap[d] : 18;
                const int count = m < cap ? m : cap;
                if (count > best) {
                    best = count;
                    bestD = d;
                    if (best == 18)
                        break;
                    level = t.levelFor[best];
                    prev = t.prev[level];
                }
            }
            node -= prev[node & mask];
        }
    } else {
        // Inside a run of z longer than the current one every older position of
        // that run agrees on exactly r bytes, no more than a nearer candidate of
        // it: the walk jumps past the run's start. Long zero runs (padding) would
        // otherwise be walked position by position.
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
                    prev = t.prev[level];
                }
            }
            if (r < 18 && kLevelLen[level] <= r && cap >= r && cand[r] == z) {
                if (m < 0)
                    m = MatchLength(cand, cur);
                if (m == r) {
                    const int32_t start = node - t.run[node & mask];
                    if (start < lo)
                        break;
                    node = start - prev[start & mask];
                    continue;
                }
            }
            node -= prev[node & mask];
        }
    }
    if (best >= 3) {
        length = best;
        distance = bestD;
    } else {
        length = 0;
    }
}

} // namespace lzsdetail
