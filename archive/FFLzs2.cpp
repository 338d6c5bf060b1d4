#include "archive/FFLzs2.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "base/ByteIO.h"

namespace {

constexpr int kRing = 4096;
constexpr int kLookahead = 18;
constexpr int kThreshold = 2;
constexpr int kNoNode = kRing;
// A node whose links are written where a case has nothing to change.
constexpr int kSink = kRing + 257;
constexpr uint64_t kMaxInput = 0x7FFF0000u;

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t Swap(uint64_t v)
{
    return __builtin_bswap64(v);
}

// One step down a search tree to the child a or b of a node: when key >
// other, a and the values read ahead with it (its bytes, its children) become
// b and b's. Returns whether it is so. Conditional moves on the flags of one
// comparison, never a branch: the sides are as good as random, so a branch
// would be mispredicted every other step, and a select by masks costs two
// steps more on the walk's chain.
inline bool StepTo(uint64_t key, uint64_t other, size_t& a, size_t b, uint64_t& aHigh, uint64_t bHigh,
    size_t& aLeft, size_t bLeft, size_t& aRight, size_t bRight)
{
    bool above;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm("cmp %[other], %[key]\n\t"
        "cmova %[b], %[a]\n\t"
        "cmova %[bHigh], %[aHigh]\n\t"
        "cmova %[bLeft], %[aLeft]\n\t"
        "cmova %[bRight], %[aRight]"
        : [a] "+r"(a), [aHigh] "+r"(aHigh), [aLeft] "+r"(aLeft), [aRight] "+r"(aRight), "=@cca"(above)
        : [key] "r"(key), [other] "rm"(other), [b] "rm"(b), [bHigh] "rm"(bHigh), [bLeft] "rm"(bLeft),
        [bRight] "rm"(bRight));
#else
    above = key > other;
    if (above) {
        a = b;
        aHigh = bHigh;
        aLeft = bLeft;
        aRight = bRight;
    }
#endif
    return above;
}

// Bytes 1 to 17 of the string at a ring position: bytes 1 to 16 as one
// big-endian number (comparing two such numbers orders the strings as a
// byte-by-byte comparison does), and byte 17.
struct Tail {
    uint64_t high;
    uint64_t low;
    uint8_t last;

    // Moves the string on by one byte: byte 1 becomes the first byte, next
    // becomes byte 17.
    void Advance(uint8_t& first, uint8_t next)
    {
        first = static_cast<uint8_t>(high >> 56);
        high = (high << 8) | (low >> 56);
        low = (low << 8) | last;
        last = next;
    }
};

// A node of the search trees: its two children, 16 bits each, side by side.
struct Node {
    uint16_t child[2]; // left (0) and right (1)
};
static_assert(sizeof(Node) == 4);

// b if take, else a: a conditional move, never a branch.
inline size_t Choose(bool take, size_t a, size_t b)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm("test %[take], %[take]\n\tcmovne %[b], %[a]" : [a] "+r"(a) : [take] "r"(take), [b] "rm"(b) : "cc");
    return a;
#else
    return a ^ ((a ^ b) & (0 - static_cast<size_t>(take)));
#endif
}

// x if it is a node, else y: a conditional move, never a branch.
inline size_t NodeOr(size_t x, size_t y)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    asm("cmp %[none], %[x]\n\tcmovne %[x], %[y]" : [y] "+r"(y) : [x] "r"(x), [none] "i"(kNoNode) : "cc");
    return y;
#else
    return x != kNoNode ? x : y;
#endif
}

// The ring with its search trees: one binary tree of ring strings per first
// byte, ordered by the 18 bytes at each position, unsigned.
struct Tree {
    // Ring bytes, then positions 0 to 16 mirrored so that 18-byte strings
    // never wrap.
    uint8_t text[kRing + kLookahead - 1];
    // One node per ring position; entries kRing + 1 to kRing + 256 are the
    // roots, one per first byte, whose tree hangs on the right; then kSink.
    Node node[kRing + 258];
    uint16_t parent[kRing + 1];
    int matchPosition = 0;
    int matchLength = 0;
    // Ring positions from 0 up to here are cleared; from kBack on they are too.
    int64_t cleared = 0;
    static constexpr int kBack = kRing - 64;

    // Clears what the first bytes of the input can reach: the roots, the
    // positions before the ring's write position, and the ring's start as far
    // as the input moves it (Reach). The rest is written before it is read (a
    // node's children when it is hung in), so a small input touches little
    // memory.
    explicit Tree(int64_t total)
    {
        std::memset(text + kBack, 0, sizeof text - kBack);
        std::fill(parent + kBack, std::end(parent), uint16_t(kNoNode));
        for (int p = kRing; p < kRing + 258; ++p)
            node[p] = Node { { kNoNode, kNoNode } };
        Reach(total);
    }

    // Makes the ring's start ready for an input of count bytes: the write
    // position moves one place per input byte, and reads reach no further.
    void Reach(int64_t count)
    {
        if (cleared == kRing || count + 64 <= cleared)
            return;
        const int64_t to = std::min<int64_t>(std::max<int64_t>(count + 64, 2 * cleared), kBack);
        std::memset(text + cleared, 0, static_cast<size_t>(to - cleared));
        std::fill(parent + cleared, parent + to, uint16_t(kNoNode));
        cleared = to == kBack ? kRing : to;
    }

    uint16_t& Left(int p) { return node[p].child[0]; }
    uint16_t& Right(int p) { return node[p].child[1]; }

    Tail TailAt(int p) const
    {
        const uint8_t* s = text + p;
        return { Swap(Load64(s + 1)), Swap(Load64(s + 9)), s[17] };
    }

    // Hangs the string at ring position r into its tree and records the
    // longest earlier string agreeing with it (the first found among equals).
    // A string agreeing on all 18 bytes replaces the older node.
    void Insert(int r) { Insert(r, text[r], TailAt(r)); }

    // The same, with the string's first byte and tail already at hand.
    void Insert(int r, uint8_t first, const Tail& tail)
    {
        const uint64_t keyHigh = tail.high;
        const uint64_t keyLow = tail.low;
        const uint64_t keyLast = tail.last;
        node[r] = Node { { kNoNode, kNoNode } };
        // The tree hangs on the root's right.
        const size_t root = kRing + 1 + first;
        size_t p = node[root].child[1];
        if (p == kNoNode) {
            node[root].child[1] = static_cast<uint16_t>(r);
            parent[r] = static_cast<uint16_t>(root);
            matchLength = 0;
            return;
        }
        int bestLength = 0;
        int bestPosition = matchPosition;
        // A step compares the key with p (its bytes 1 to 8, big-endian, in
        // high) and moves to one of p's children a and b. Their bytes 1 to 8
        // and their own children are read ahead, while p is compared, so that
        // the step waits only for the selects once the side is known; the
        // selects are driven by the comparison's flags (see StepTo). (Reading
        // at kNoNode is harmless: its entries exist.)
        uint64_t high = Swap(Load64(text + p + 1));
        size_t a = node[p].child[0];
        size_t b = node[p].child[1];
        uint64_t aHigh = Swap(Load64(text + a + 1));
        uint64_t bHigh = Swap(Load64(text + b + 1));
        size_t aLeft = node[a].child[0];
        size_t aRight = node[a].child[1];
        size_t bLeft = node[b].child[0];
        size_t bRight = node[b].child[1];
        for (;;) {
            // The side is as good as random: key > other picks the right.
            uint64_t key = keyHigh;
            uint64_t other = high;
            int agree;
            if (__builtin_expect(key != other, 1)) {
                agree = 1 + (__builtin_clzll(key ^ other) >> 3);
            } else {
                // Bytes 1 to 8 agree: bytes 9 to 16 decide, or byte 17.
                const uint64_t low = Swap(Load64(text + p + 9));
                if (keyLow != low) {
                    agree = 9 + (__builtin_clzll(keyLow ^ low) >> 3);
                    key = keyLow;
                    other = low;
                } else {
                    const uint8_t last = text[p + 17];
                    if (keyLast == last) {
                        bestLength = kLookahead;
                        bestPosition = static_cast<int>(p);
                        break;
                    }
                    agree = 17;
                    key = keyLast;
                    other = last;
                }
            }
            const bool longer = agree > bestLength;
            bestPosition = longer ? static_cast<int>(p) : bestPosition;
            bestLength = longer ? agree : bestLength;
            const bool right = StepTo(key, other, a, b, aHigh, bHigh, aLeft, bLeft, aRight, bRight);
            if (a == kNoNode) {
                node[p].child[right] = static_cast<uint16_t>(r);
                parent[r] = static_cast<uint16_t>(p);
                matchLength = bestLength;
                matchPosition = bestPosition;
                return;
            }
            p = a;
            high = aHigh;
            a = aLeft;
            b = aRight;
            aHigh = Swap(Load64(text + a + 1));
            bHigh = Swap(Load64(text + b + 1));
            aLeft = node[a].child[0];
            aRight = node[a].child[1];
            bLeft = node[b].child[0];
            bRight = node[b].child[1];
        }
        matchLength = bestLength;
        matchPosition = bestPosition;
        // r takes p's place.
        parent[r] = parent[p];
        Left(r) = Left(p);
        Right(r) = Right(p);
        parent[Left(p)] = static_cast<uint16_t>(r);
        parent[Right(p)] = static_cast<uint16_t>(r);
        if (Right(parent[p]) == p)
            Right(parent[p]) = static_cast<uint16_t>(r);
        else
            Left(parent[p]) = static_cast<uint16_t>(r);
        parent[p] = kNoNode;
    }

    // Takes the node at ring position at out of its tree (if it is in one).
    // Written without branches on the shape around the node (which child is
    // missing, how deep the replacement lies), which are as good as random:
    // links that a case leaves alone are written to kSink instead.
    void Delete(int at)
    {
        const size_t p = static_cast<size_t>(at);
        const size_t up = parent[p];
        if (up == kNoNode)
            return;
        const size_t left = node[p].child[0];
        const size_t right = node[p].child[1];
        // With two children the rightmost node of the left subtree takes p's
        // place. The walk down to it starts at kNoNode (and stays there)
        // without two; its first two steps are taken by selects, deeper ones
        // (rare) by a loop.
        const bool two = (left != kNoNode) & (right != kNoNode);
        size_t q = Choose(two, kNoNode, left);
        size_t down = node[q].child[1];
        q = NodeOr(down, q);
        down = node[q].child[1];
        q = NodeOr(down, q);
        down = node[q].child[1];
        while (down != kNoNode) {
            q = down;
            down = node[q].child[1];
        }
        // With a child missing, the other one (or none) takes p's place
        // (kNoNode ^ kNoNode cancels out, whichever side it is on).
        q = Choose(two, left ^ right ^ kNoNode, q);
        // q leaves its place to its left child, unless it is p's own left
        // child (or p has not two children).
        const bool moved = two & (q != left);
        const size_t qUp = parent[q];
        const size_t qLeft = node[q].child[0];
        node[Choose(moved, kSink, qUp)].child[1] = static_cast<uint16_t>(qLeft);
        parent[Choose(moved, kNoNode, qLeft)] = static_cast<uint16_t>(qUp);
        node[Choose(moved, kSink, q)].child[0] = static_cast<uint16_t>(left);
        node[Choose(two, kSink, q)].child[1] = static_cast<uint16_t>(right);
        // p's children (or kNoNode, whose parent is scratch) hang on q; when
        // q is one of them, the next store puts its own right.
        parent[left] = static_cast<uint16_t>(q);
        parent[right] = static_cast<uint16_t>(q);
        parent[q] = static_cast<uint16_t>(up);
        node[up].child[node[up].child[1] == p] = static_cast<uint16_t>(q);
        parent[p] = kNoNode;
    }
};

// Reads the source in blocks. The caller walks a block through a pointer of
// its own (a local, so the ring stores cannot make it reload) and asks for
// the next block at its end; Position(at) is where item-by-item reads would
// be with the next byte at `at`.
class BlockReader {
public:
    // A block no larger than the input left (plus one, to see its end).
    BlockReader(TStream& source, int64_t start, int64_t left)
        : source_(source)
        , blockSize_(static_cast<size_t>(std::clamp<int64_t>(left + 1, 1, kBlock)))
        , block_(new uint8_t[blockSize_])
        , blockPosition_(start)
    {
    }
    // The next block in [next, end); false at the end of the source.
    bool Fill(const uint8_t*& next, const uint8_t*& end)
    {
        if (atEnd_)
            return false;
        blockPosition_ += filled_;
        filled_ = 0;
        const int64_t got = source_.Read(block_.get(), static_cast<int64_t>(blockSize_));
        if (got <= 0) {
            atEnd_ = true;
            return false;
        }
        filled_ = static_cast<size_t>(got);
        next = block_.get();
        end = next + filled_;
        return true;
    }
    int64_t Position(const uint8_t* at) const
    {
        return blockPosition_ + (filled_ ? at - block_.get() : 0);
    }

private:
    static constexpr int64_t kBlock = 64 * 1024;
    TStream& source_;
    size_t blockSize_;
    std::unique_ptr<uint8_t[]> block_;
    size_t filled_ = 0;
    bool atEnd_ = false;
    int64_t blockPosition_; // source position of the block's first byte
};

// The encoder's output: the header's room, then whole groups of at most 17
// bytes, copied in one fixed-size move each. Grows (rarely: the first room
// holds any output of the expected input) by doubling.
class GroupOutput {
public:
    explicit GroupOutput(size_t room)
        : room_(std::max<size_t>(room, 64))
        , data_(new uint8_t[room_])
    {
        std::memset(data_.get(), 0, 4);
    }
    void Append(const uint8_t (&group)[17], int length)
    {
        if (room_ - size_ < sizeof group) {
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[2 * room_]);
            std::memcpy(bigger.get(), data_.get(), size_);
            data_ = std::move(bigger);
            room_ *= 2;
        }
        std::memcpy(data_.get() + size_, group, sizeof group);
        size_ += static_cast<size_t>(length);
    }
    uint8_t* Data() { return data_.get(); }
    size_t Size() const { return size_; }

private:
    size_t room_;
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 4;
};

int32_t ProgressValue(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : static_cast<int32_t>(v);
}

} // namespace

void LZSCompressTree(TStream& source, TMemoryStream& destination, TProgressProc progress)
{
    const int64_t start = source.Position();
    const int64_t size = source.Size();
    const int64_t total = std::max<int64_t>(size - start, 0);
    if (static_cast<uint64_t>(total) >= kMaxInput)
        throw ELZSError("Data too large for LZS compression");
    auto report = [&](int64_t position) {
        if (progress)
            progress(ProgressValue(position), ProgressValue(size));
    };

    BlockReader in(source, start, total);
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    auto get = [&]() -> int {
        if (next == end && !in.Fill(next, end))
            return -1;
        return *next++;
    };
    GroupOutput out(static_cast<size_t>(4 + total + total / 8 + 32));
    auto tree = std::make_unique<Tree>(total);
    Tree& t = *tree;

    int s = 0;
    int r = kRing - kLookahead;
    int len = 0;
    for (; len < kLookahead; ++len) {
        const int c = get();
        if (c < 0)
            break;
        t.text[r + len] = static_cast<uint8_t>(c);
    }
    if (len > 0) {
        for (int i = 1; i <= kLookahead; ++i)
            t.Insert(r - i);
        // The string at r, kept up to date as r moves on: the newest byte is
        // read alone, since wide loads of bytes just written stall.
        uint8_t first = t.text[r];
        Tail key = t.TailAt(r);
        t.Insert(r, first, key);

        uint8_t group[17] = {};
        group[0] = 0;
        int groupLength = 1;
        unsigned mask = 1;
        int64_t count = len;
        int64_t mark = 0;
        do {
            if (t.matchLength > len)
                t.matchLength = len;
            if (t.matchLength <= kThreshold) {
                t.matchLength = 1;
                group[0] |= static_cast<uint8_t>(mask);
                group[groupLength++] = t.text[r];
            } else {
                group[groupLength++] = static_cast<uint8_t>(t.matchPosition & 0xFF);
                group[groupLength++]
                    = static_cast<uint8_t>(((t.matchPosition & 0xF00) >> 4) | (t.matchLength - kLZSMinMatch));
            }
            mask <<= 1;
            if (mask == 0x100) {
                out.Append(group, groupLength);
                group[0] = 0;
                groupLength = 1;
                mask = 1;
            }
            const int last = t.matchLength;
            int i = 0;
            for (; i < last; ++i) {
                const int c = get();
                if (c < 0)
                    break;
                t.Delete(s);
                t.text[s] = static_cast<uint8_t>(c);
                if (s < kLookahead - 1)
                    t.text[s + kRing] = static_cast<uint8_t>(c);
                s = (s + 1) & (kRing - 1);
                r = (r + 1) & (kRing - 1);
                // The string's new last byte is the one just stored.
                key.Advance(first, static_cast<uint8_t>(c));
                t.Insert(r, first, key);
            }
            count += i;
            t.Reach(count);
            if (count > mark) {
                report(in.Position(next));
                mark += 1024;
            }
            for (; i < last; ++i) {
                t.Delete(s);
                s = (s + 1) & (kRing - 1);
                r = (r + 1) & (kRing - 1);
                key.Advance(first, t.text[r + kLookahead - 1]);
                if (--len)
                    t.Insert(r, first, key);
            }
        } while (len > 0);
        if (groupLength > 1)
            out.Append(group, groupLength);
        report(in.Position(next));
    }
    PutU32(out.Data(), static_cast<uint32_t>(out.Size() - 4));
    destination.WriteBuffer(out.Data(), static_cast<int64_t>(out.Size()));
}
