#include "archive/LzsMatchSearch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

using lzsdetail::MatchSearch;

constexpr int32_t kWindow = 4096;
constexpr int32_t kNoPos = INT32_MIN / 2;

// Positions go into the chains this far ahead of the search, in one tight
// loop instead of one at a time between searches. A chain walk starts from
// the current position's own links, so it never meets a position ahead of it.
constexpr int32_t kInsertAhead = 2048;
// Ring slots for the links: the window and the positions inserted ahead must
// never share a slot.
constexpr int32_t kRing = 8192;
static_assert(kRing >= kWindow + kInsertAhead && (kRing & (kRing - 1)) == 0);

// Chains are kept for several prefix lengths. While the best count so far is
// b, only candidates agreeing on b + 1 bytes can win, and all of them lie on
// the chain of the longest kept prefix not above b + 1; the deeper chains are
// far shorter on text and tables than the 3-byte one. Every level costs its
// insertion at every position: three levels cost less in all than the longer
// walks they leave (the 16-byte level serves the rows of repeated tiles).
constexpr int kLevels = 3;
constexpr int kLevelLen[kLevels] = { 3, 4, 16 };

// The links of a ring slot: the previous position of its bucket per level
// (one array per level, so that a walk along one level keeps to one array),
// then the start of the run of equal bytes that holds the position.
constexpr int kRunStart = kLevels;

// Hash heads per level of a long input: eight times as many buckets as a
// window has positions keeps chains from mixing prefixes, so that few walks
// start on a position of another prefix.
constexpr int kFullBits = 15;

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

// Bucket (below 2^bits) of the first len bytes (3 to 16) at a position, from
// its second 8-byte word w1 and the product m of its first word and kMul1.
// The low bits of a product depend only on the low bits of its factors, so
// for len up to 8 a field of m that ends at bit 8 * len depends on the first
// len bytes alone and mixes all of them: one multiplication serves every
// such level.
inline size_t BucketOf(int len, int bits, uint64_t w1, uint64_t m)
{
    if (len <= 8)
        return static_cast<size_t>((m >> (8 * len - bits)) & ((uint64_t(1) << bits) - 1));
    return static_cast<size_t>(((m + (w1 << (64 - 8 * (len - 8)))) * kMul2) >> (64 - bits));
}

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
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

// Table geometry: constants for an input that fills the largest tables, so
// that the inner loops index with immediates; read from the tables for a
// smaller input.
struct FullGeometry {
    FullGeometry(int, int32_t) { }
    static constexpr int bits = kFullBits;
    static constexpr int32_t mask = kRing - 1;
    // Index of a position's link of a level (kRunStart: its run start).
    static size_t At(int32_t pos, int level) { return size_t(level) * kRing + size_t(pos & mask); }
};

struct SizedGeometry {
    SizedGeometry(int b, int32_t m)
        : bits(b)
        , mask(m)
    {
    }
    const int bits;
    const int32_t mask;
    size_t At(int32_t pos, int level) const { return size_t(level) * (size_t(mask) + 1) + size_t(pos & mask); }
};

} // namespace

namespace lzsdetail {

namespace {

// A block larger than this goes back to the system after use.
constexpr size_t kKeepAtMost = size_t(8) << 20;

struct KeptBlock {
    std::unique_ptr<uint8_t[]> block;
    size_t capacity = 0;
};
thread_local KeptBlock t_kept[Scratch::kSlotCount];

} // namespace

Scratch::Scratch(Slot slot, size_t bytes)
    : slot_(slot)
{
    KeptBlock& kept = t_kept[slot];
    if (kept.block && kept.capacity >= bytes) {
        block_ = std::move(kept.block);
        capacity_ = kept.capacity;
        kept.capacity = 0;
    } else {
        block_.reset(new uint8_t[bytes]);
        capacity_ = bytes;
    }
}

Scratch::Scratch(Scratch&& other) noexcept
    : slot_(other.slot_)
    , capacity_(std::exchange(other.capacity_, 0))
    , block_(std::move(other.block_))
{
}

Scratch::~Scratch()
{
    if (!block_ || capacity_ > kKeepAtMost)
        return;
    KeptBlock& kept = t_kept[slot_];
    if (!kept.block || kept.capacity < capacity_) {
        kept.block = std::move(block_);
        kept.capacity = capacity_;
    }
}

// One allocation, sized to the input: the hash heads of every level, then the
// links of every level and the run starts over a ring of positions that need
// not be longer than the input (a position's slot is reused only by a
// position the ring's length later).
struct MatchSearch::Tables {
    Tables(int b, int32_t ring, size_t count)
        : bits(b)
        , ringMask(ring - 1)
        , memory(Scratch::kTables, count * sizeof(int32_t))
    {
    }
    const int bits;
    const int32_t ringMask;
    Scratch memory;
    // The most recent position of each bucket, per level (level << bits).
    int32_t* head = nullptr;
    // Per level, then for the run starts, one link per ring slot.
    int32_t* links = nullptr;
    int8_t cap[19];
    int8_t levelFor[19];
};

MatchSearch::MatchSearch(const uint8_t* input, size_t length, FinderKind kind)
    : buf_(input - kLead)
    , nextInsert_(kFirstInsert)
    , runStart_(kFirstInsert)
    , lastInsert_(static_cast<int32_t>(kLead + length) - 1)
{
    // A window holds at most 4096 distinct positions; a small input needs
    // fewer buckets, and a ring no longer than its positions (it starts 19
    // bytes before the input).
    int bits = 4;
    while (bits < kFullBits && (size_t(1) << bits) < length)
        ++bits;
    int32_t ring = 32;
    while (ring < kRing && size_t(ring) < length + 32)
        ring *= 2;
    const size_t heads = size_t(kLevels) << bits;
    // The links are written before they are read (a chain only leads to
    // inserted positions): left uncleared.
    t_.reset(new Tables(bits, ring, heads + size_t(kRunStart + 1) * size_t(ring)));
    Tables& t = *t_;
    t.head = reinterpret_cast<int32_t*>(t.memory.Bytes());
    std::fill(t.head, t.head + heads, kNoPos);
    t.links = t.head + heads;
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

template <class Geometry> inline void MatchSearch::InsertThrough(int32_t last)
{
    Tables& t = *t_;
    const Geometry g(t.bits, t.ringMask);
    int32_t* const head = t.head;
    int32_t* const links = t.links;
    int32_t run = runStart_;
    for (int32_t p = nextInsert_; p <= last; ++p) {
        const uint8_t* s = buf_ + p;
        // Every bucket first, then the table updates: the stores would
        // otherwise make the compiler read the input words again.
        const uint64_t w1 = Load64(s + 8);
        const uint64_t m = Load64(s) * kMul1;
        size_t bucket[kLevels];
#pragma GCC unroll 8
        for (int l = 0; l < kLevels; ++l)
            bucket[l] = (size_t(l) << g.bits) + BucketOf(kLevelLen[l], g.bits, w1, m);
#pragma GCC unroll 8
        for (int l = 0; l < kLevels; ++l) {
            int32_t& h = head[bucket[l]];
            links[g.At(p, l)] = h;
            h = p;
        }
        // Without a branch: runs come and go too irregularly to predict.
        const int32_t same = -static_cast<int32_t>(s[0] == s[-1]);
        run = p - ((p - run) & same);
        links[g.At(p, kRunStart)] = run;
    }
    runStart_ = run;
    if (last >= nextInsert_)
        nextInsert_ = last + 1;
}

inline int MatchSearch::CapAt(int32_t d) const
{
    return d <= 18 ? t_->cap[d] : 18;
}

// The best count at position c and its distance, walking from node along the
// chain of the given level: every position nearer than node counts best (3 or
// more) or less, and node is the nearest that counts more.
template <class Geometry> int MatchSearch::Walk(int32_t c, int32_t node, int32_t& distance, int best, int level)
{
    const Tables& t = *t_;
    const Geometry g(t.bits, t.ringMask);
    const int32_t* const links = t.links;
    const uint8_t* cur = buf_ + c;
    const int32_t lo = c - (kWindow - 1);

    // Length of the run of cur[0] at the current position (1 to 18).
    const uint8_t z = cur[0];
    const int r = std::min(MatchLength(cur, cur + 1) + 1, 18);

    int bestD = 0;
    // A candidate that beats the best agrees on every byte up to the best
    // one (the best is 3 or more): the last four of them are tested at once.
    int at = best - 3;
    uint32_t key = Load32(cur + at);
    while (node >= lo) {
        const int d = c - node;
        const int cap = CapAt(d);
        const uint8_t* cand = buf_ + node;
        int m = -1;
        if (cap > best && Load32(cand + at) == key) {
            m = MatchLength(cand, cur);
            const int count = m < cap ? m : cap;
            if (count > best) {
                best = count;
                bestD = d;
                if (best == 18)
                    break;
                at = best - 3;
                key = Load32(cur + at);
                const int want = t.levelFor[best + 1];
                if (want != level) {
                    level = want;
                    if (kLevelLen[want] > m) {
                        // This candidate is not on the deeper chain. Every
                        // position on that chain nearer than it was passed on
                        // the shallower chains counting no more than the best:
                        // go on from the deeper chain's first older position.
                        int32_t next = links[g.At(c, want)];
                        while (next >= node)
                            next = links[g.At(next, want)];
                        node = next;
                        continue;
                    }
                }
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
                const int32_t start = links[g.At(node, kRunStart)];
                if (start < lo)
                    break;
                node = links[g.At(start, level)];
                continue;
            }
        }
        node = links[g.At(node, level)];
    }
    distance = bestD;
    return best;
}

template <class Geometry>
inline size_t MatchSearch::NextMatchIn(size_t n, size_t end, int32_t& length, int32_t& distance)
{
    const Tables& t = *t_;
    const Geometry g(t.bits, t.ringMask);
    for (; n < end; ++n) {
        // The current position is in the chains already: its 3-byte link is
        // the nearest earlier position of its bucket, and a position whose
        // bucket holds nothing within the window is a literal at once.
        const int32_t c = static_cast<int32_t>(kLead + n);
        if (c >= nextInsert_)
            InsertThrough<Geometry>(std::min(c + kInsertAhead, lastInsert_));
        const int32_t* const links = t.links;
        int32_t node = links[g.At(c, 0)];
        if (node == c - 1)
            node = links[g.At(node, 0)];
        const int32_t lo = c - (kWindow - 1);
        if (node < lo)
            continue;
        // Every position that counts 4 or more lies on the 4-byte chain, so
        // the first of them there is the nearest: the walk starts at it and
        // never visits the many positions that agree on 3 bytes alone.
        // Without one, the nearest count of 3 is the answer.
        const uint32_t key = Load32(buf_ + c);
        int32_t four = links[g.At(c, 1)];
        while (four >= lo && (Load32(buf_ + four) != key || CapAt(c - four) < 4))
            four = links[g.At(four, 1)];
        if (four >= lo) {
            int32_t d = 0;
            length = Walk<Geometry>(c, four, d, 3, 1);
            distance = d;
            return n;
        }
        while (node >= lo && (((Load32(buf_ + node) ^ key) & 0xFFFFFFu) != 0 || CapAt(c - node) < 3))
            node = links[g.At(node, 0)];
        if (node >= lo) {
            length = 3;
            distance = c - node;
            return n;
        }
    }
    length = 0;
    return end;
}

size_t MatchSearch::NextMatch(size_t n, size_t end, int32_t& length, int32_t& distance)
{
    if (t_->bits == kFullBits && t_->ringMask == kRing - 1)
        return NextMatchIn<FullGeometry>(n, end, length, distance);
    return NextMatchIn<SizedGeometry>(n, end, length, distance);
}

} // namespace lzsdetail
