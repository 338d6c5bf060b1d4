#include "archive/FFLzs2.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "base/ByteIO.h"

namespace {

constexpr int kRing = 4096;
constexpr int kLookahead = 18;
constexpr int kThreshold = 2;
constexpr int kNoNode = kRing;
constexpr uint64_t kMaxInput = 0x7FFF0000u;

inline uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The ring with its search trees: one binary tree of ring strings per first
// byte, ordered by the 18 bytes at each position, unsigned.
struct Tree {
    // Ring bytes, then positions 0 to 16 mirrored so that 18-byte strings
    // never wrap.
    uint8_t text[kRing + kLookahead - 1];
    int32_t left[kRing + 1];
    // Entries kRing + 1 to kRing + 256 are the roots, one per first byte.
    int32_t right[kRing + 257];
    int32_t parent[kRing + 1];
    int matchPosition = 0;
    int matchLength = 0;

    Tree()
    {
        std::memset(text, 0, sizeof text);
        std::fill(std::begin(left), std::end(left), kNoNode);
        std::fill(std::begin(right), std::end(right), kNoNode);
        std::fill(std::begin(parent), std::end(parent), kNoNode);
    }

    // Hangs the string at ring position r into its tree and records the
    // longest earlier string agreeing with it (the first found among equals).
    // A string agreeing on all 18 bytes replaces the older node.
    void Insert(int r)
    {
        const uint8_t* key = text + r;
        int p = kRing + 1 + key[0];
        int cmp = 1;
        left[r] = right[r] = kNoNode;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (right[p] == kNoNode) {
                    right[p] = r;
                    parent[r] = p;
                    return;
                }
                p = right[p];
            } else {
                if (left[p] == kNoNode) {
                    left[p] = r;
                    parent[r] = p;
                    return;
                }
                p = left[p];
            }
            // Compare from the second byte on, eight at a time; r and p are
            // at most 4095, so 17 bytes on stay inside text.
            const uint8_t* other = text + p;
            int i;
            uint64_t x = Load64(key + 1) ^ Load64(other + 1);
            if (x) {
                i = 1 + (__builtin_ctzll(x) >> 3);
            } else {
                x = Load64(key + 9) ^ Load64(other + 9);
                i = x ? 9 + (__builtin_ctzll(x) >> 3) : (key[17] != other[17] ? 17 : kLookahead);
            }
            cmp = i < kLookahead ? int(key[i]) - int(other[i]) : 0;
            if (i > matchLength) {
                matchPosition = p;
                matchLength = i;
                if (i >= kLookahead)
                    break;
            }
        }
        // r takes p's place.
        parent[r] = parent[p];
        left[r] = left[p];
        right[r] = right[p];
        parent[left[p]] = r;
        parent[right[p]] = r;
        if (right[parent[p]] == p)
            right[parent[p]] = r;
        else
            left[parent[p]] = r;
        parent[p] = kNoNode;
    }

    void Delete(int p)
    {
        if (parent[p] == kNoNode)
            return;
        int q;
        if (right[p] == kNoNode) {
            q = left[p];
        } else if (left[p] == kNoNode) {
            q = right[p];
        } else {
            q = left[p];
            if (right[q] != kNoNode) {
                while (right[q] != kNoNode)
                    q = right[q];
                right[parent[q]] = left[q];
                parent[left[q]] = parent[q];
                left[q] = left[p];
                parent[left[p]] = q;
            }
            right[q] = right[p];
            parent[right[p]] = q;
        }
        parent[q] = parent[p];
        if (right[parent[p]] == p)
            right[parent[p]] = q;
        else
            left[parent[p]] = q;
        parent[p] = kNoNode;
    }
};

// Reads the source in blocks; Position() is where item-by-item reads would be.
class BlockReader {
public:
    BlockReader(TStream& source, int64_t start) : source_(source), position_(start) {}
    int Get()
    {
        if (next_ == filled_ && !Fill())
            return -1;
        ++position_;
        return block_[next_++];
    }
    int64_t Position() const { return position_; }

private:
    bool Fill()
    {
        if (atEnd_)
            return false;
        const int64_t got = source_.Read(block_.data(), static_cast<int64_t>(block_.size()));
        if (got <= 0) {
            atEnd_ = true;
            return false;
        }
        next_ = 0;
        filled_ = static_cast<size_t>(got);
        return true;
    }

    TStream& source_;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(64 * 1024);
    size_t next_ = 0;
    size_t filled_ = 0;
    bool atEnd_ = false;
    int64_t position_;
};

int32_t ProgressValue(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : static_cast<int32_t>(v);
}

}  // namespace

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

    BlockReader in(source, start);
    std::vector<uint8_t> out(4, 0);
    out.reserve(static_cast<size_t>(4 + total + total / 8 + 32));
    auto tree = std::make_unique<Tree>();
    Tree& t = *tree;

    int s = 0;
    int r = kRing - kLookahead;
    int len = 0;
    for (; len < kLookahead; ++len) {
        const int c = in.Get();
        if (c < 0)
            break;
        t.text[r + len] = static_cast<uint8_t>(c);
    }
    if (len > 0) {
        for (int i = 1; i <= kLookahead; ++i)
            t.Insert(r - i);
        t.Insert(r);

        uint8_t group[17];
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
                group[groupLength++] =
                    static_cast<uint8_t>(((t.matchPosition & 0xF00) >> 4) | (t.matchLength - kLZSMinMatch));
            }
            mask <<= 1;
            if (mask == 0x100) {
                out.insert(out.end(), group, group + groupLength);
                group[0] = 0;
                groupLength = 1;
                mask = 1;
            }
            const int last = t.matchLength;
            int i = 0;
            for (; i < last; ++i) {
                const int c = in.Get();
                if (c < 0)
                    break;
                t.Delete(s);
                t.text[s] = static_cast<uint8_t>(c);
                if (s < kLookahead - 1)
                    t.text[s + kRing] = static_cast<uint8_t>(c);
                s = (s + 1) & (kRing - 1);
                r = (r + 1) & (kRing - 1);
                t.Insert(r);
            }
            count += i;
            if (count > mark) {
                report(in.Position());
                mark += 1024;
            }
            for (; i < last; ++i) {
                t.Delete(s);
                s = (s + 1) & (kRing - 1);
                r = (r + 1) & (kRing - 1);
                if (--len)
                    t.Insert(r);
            }
        } while (len > 0);
        if (groupLength > 1)
            out.insert(out.end(), group, group + groupLength);
        report(in.Position());
    }
    PutU32(out.data(), static_cast<uint32_t>(out.size() - 4));
    destination.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}
