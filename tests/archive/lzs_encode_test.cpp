// The LZS encoders: golden outputs, the fast built-in finders against a plain
// copy of their definition, round trips and format invariants of every method
// over a varied corpus, progress calls, odd sources and odd finders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/FFLZs.h"
#include "archive/FFLzs2.h"
#include "tests/fixtures/LzsWriter.h"
#include "tests/fixtures/SeededRandom.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------------ the definition, kept plain

// The built-in finders exactly as defined: every distance from 2 to 4095,
// nearest first, a new best only when strictly longer, stop at 18.
void ReferenceFinder8(const uint8_t*, const uint8_t* cur, int32_t& length, int32_t& distance)
{
    // The distance is written only when a match of at least 3 is found. On no match the caller's
    // value stays as it was, so only the length may be tested.
    int best = 0, bestD = 0;
    for (int d = 2; d <= 4095; ++d) {
        int n = 0;
        // The limit d - 1 keeps the source from reaching cur, so a match never overlaps its own
        // output. Distance 2 gives at most 1 and distance 3 at most 2, which makes 4 the nearest
        // distance that can yield a usable match of 3.
        while (n < std::min(18, d - 1) && cur[n - d] == cur[n])
            ++n;
        // Strictly longer, so on a tie the nearer distance found earlier stays. Accepting equal
        // lengths would choose other ring positions and change the encoded bytes.
        if (n > best) {
            best = n;
            bestD = d;
            if (n == 18)
                break;
        }
    }
    length = best < 3 ? 0 : best;
    if (best >= 3)
        distance = bestD;
}

// Differs from the 8-bit definition in its cap. Comparing in pairs lets the count step past d - 2,
// so an odd distance can yield a match of its own full length: 3 at distance 3, 5 at distance 5.
// Even distances end at d - 1, and distance 2 yields nothing.
void ReferenceFinder16(const uint8_t*, const uint8_t* cur, int32_t& length, int32_t& distance)
{
    int best = 0, bestD = 0;
    for (int d = 2; d <= 4095; ++d) {
        const uint8_t* src = cur - d;
        int n = 0;
        // The bytes are compared before n is checked, so after 18 matching bytes cur[18] and
        // possibly cur[19] are still read. The caller must leave room behind the input for that.
        while (src[n] == cur[n] && src[n + 1] == cur[n + 1] && n < 18 && n < d - 2)
            n += 2;
        // The odd last byte counts only after at least one whole pair, so a lone equal first byte
        // gives 0. At 18 nothing is added, because the format cannot hold a longer length.
        if (n != 0 && n != 18 && src[n] == cur[n])
            n += 1;
        if (n > best) {
            best = n;
            bestD = d;
            if (n == 18)
                break;
        }
    }
    length = best < 3 ? 0 : best;
    if (best >= 3)
        distance = bestD;
}

// The built-in encoder's steps, written out plainly.
Bytes ReferenceEncode(const Bytes& input, TMatchFinder finder)
{
    // The loop asks the finder for a match at each item start, writes a literal or a two-byte
    // reference, and groups eight items under one flag byte. There is no lookahead for a better
    // match, so the result depends only on what the finder answers.
    const size_t total = input.size();
    // The bound tells the optimiser that the work buffer's size cannot wrap.
    if (total > (size_t(1) << 30))
        throw std::length_error("ReferenceEncode: input too long");
    // The 4095 zeros in front let the farthest distance be read even at the first input byte, and
    // they match the zeros of an empty ring. The 64 zeros behind cover finders that read past the
    // end.
    Bytes work(4095 + total + 64, 0);
    if (total > 0)
        std::memcpy(work.data() + 4095, input.data(), total);
    Bytes body;
    size_t flagPos = 0;
    unsigned flags = 0;
    int items = 0;
    size_t n = 0;
    while (n < total) {
        if (items == 0) {
            // The flag byte comes before its items but is known only after them, so its place is
            // reserved here and filled when the group closes.
            flagPos = body.size();
            body.push_back(0);
            flags = 0;
        }
        const uint8_t* cur = work.data() + 4095 + n;
        // The finder leaves the distance alone when it finds nothing, so it needs a defined value
        // beforehand.
        int32_t length = 0, distance = 4095;
        finder(cur - 4095, cur, length, distance);
        // A match may run on into the zeros behind the input. Cutting it can bring it below 3, and
        // then the item becomes a literal, which is why this comes before the length test.
        length = std::min<int32_t>(length, static_cast<int32_t>(total - n));
        if (length < 3) {
            // A set bit means a literal and a clear bit a reference, with the first item in the
            // lowest bit.
            flags |= 1u << items;
            body.push_back(input[n]);
            n += 1;
        } else {
            // References name a ring position, not a distance, and the first input byte sits at
            // 4096 - 18 = 4078. With n = 4 and distance 4 this is 16366 % 4096 = 4078 = 0xFEE,
            // written as 0xEE and 0xF0 for length 3. The added 4096 * 4 keeps the sum from going
            // below zero.
            const unsigned p = static_cast<unsigned>(n + 4096 * 4 - 18 - distance) % 4096;
            body.push_back(static_cast<uint8_t>(p & 0xFF));
            body.push_back(static_cast<uint8_t>(((p & 0xF00) >> 4) | (length - 3)));
            n += length;
        }
        // The end of the input also closes a group, so a short last group still gets its flags.
        // Its unused high bits stay zero.
        if (++items == 8 || n >= total) {
            body[flagPos] = static_cast<uint8_t>(flags);
            items = 0;
        }
    }
    // The header is the body length in little-endian order and does not count its own four bytes.
    const uint32_t h = static_cast<uint32_t>(body.size());
    Bytes out(4 + body.size());
    out[0] = uint8_t(h);
    out[1] = uint8_t(h >> 8);
    out[2] = uint8_t(h >> 16);
    out[3] = uint8_t(h >> 24);
    if (!body.empty())
        std::memcpy(out.data() + 4, body.data(), body.size());
    return out;
}

// The binary-tree encoder's steps, written out plainly: byte-by-byte
// comparisons, one array per link.
class ReferenceTree {
public:
    // Keeps the last 4096 bytes in a ring and their positions in binary trees ordered by the 18
    // bytes that start there. Insert both adds a position and leaves the best match for it in
    // matchLength_ and matchPosition_, so the search is a side effect of moving forward. One
    // object may encode many inputs, since the links and the text are reset here.
    Bytes Encode(const Bytes& input)
    {
        constexpr int N = 4096, F = 18, NIL = N;
        std::fill(std::begin(text_), std::end(text_), 0);
        std::fill(std::begin(left_), std::end(left_), NIL);
        std::fill(std::begin(right_), std::end(right_), NIL);
        std::fill(std::begin(parent_), std::end(parent_), NIL);
        Bytes out(4, 0);
        size_t in = 0;
        // r is the position being encoded and s the one to be overwritten next, always 18 ahead of
        // r around the ring. len counts the input bytes waiting from r onwards, at most 18.
        int s = 0, r = N - F, len = 0;
        for (; len < F && in < input.size(); ++len)
            text_[r + len] = input[in++];
        // Empty input leaves just the four header bytes, all zero.
        if (len == 0)
            return out;
        // The 18 positions before the input hold zeros. Putting them in the tree lets input that
        // begins with zeros refer back to them.
        for (int i = 1; i <= F; ++i)
            Insert(r - i);
        // This has to be the last insertion, because the first item is written from the match it
        // leaves behind.
        Insert(r);
        // One flag byte and eight items of at most two bytes each make 17.
        uint8_t code[17] = { 0 };
        int codeLength = 1;
        unsigned mask = 1;
        do {
            // Near the end the comparison also covers ring bytes that are no longer waiting input,
            // so the match is cut to what remains.
            if (matchLength_ > len)
                matchLength_ = len;
            if (matchLength_ <= 2) {
                // A literal is treated as a length of 1 from here on, so the loops below move
                // forward by one position.
                matchLength_ = 1;
                code[0] |= static_cast<uint8_t>(mask);
                code[codeLength++] = text_[r];
            } else {
                code[codeLength++] = static_cast<uint8_t>(matchPosition_ & 0xFF);
                code[codeLength++] = static_cast<uint8_t>(((matchPosition_ & 0xF00) >> 4) | (matchLength_ - 3));
            }
            // After eight items the mask reaches 0x100 and the group is written out.
            if ((mask <<= 1) == 0x100) {
                out.insert(out.end(), code, code + codeLength);
                code[0] = 0;
                codeLength = 1;
                mask = 1;
            }
            // A copy is needed because each Insert below overwrites matchLength_ with the match
            // for the next position.
            const int last = matchLength_;
            int i = 0;
            for (; i < last && in < input.size(); ++i) {
                // The old position must leave the tree before its byte is replaced. Its place in
                // the order depends on the text, and changing the byte first would leave a node
                // where later searches no longer expect it.
                Delete(s);
                text_[s] = input[in];
                // The first 17 bytes are repeated behind the ring, so a comparison of 18 bytes
                // that starts at position 4095 can run straight on without wrapping.
                if (s < F - 1)
                    text_[s + N] = input[in];
                ++in;
                s = (s + 1) % N;
                r = (r + 1) % N;
                Insert(r);
            }
            // Once the input is used up, the window still moves by the rest of the match while len
            // shrinks. Since the match was cut to len, len ends at exactly 0 and not below it.
            for (; i < last; ++i) {
                Delete(s);
                s = (s + 1) % N;
                r = (r + 1) % N;
                if (--len)
                    Insert(r);
            }
        } while (len > 0);
        // A codeLength of 1 means the group holds only its flag byte, which must not be written.
        if (codeLength > 1)
            out.insert(out.end(), code, code + codeLength);
        const uint32_t body = static_cast<uint32_t>(out.size() - 4);
        for (int k = 0; k < 4; ++k)
            out[k] = static_cast<uint8_t>(body >> (8 * k));
        return out;
    }

private:
    // Each first byte has a tree of its own, hung on the right link of root 4097 + byte. cmp
    // starts at 1 so that the first step goes right from the root, which has no left link. The
    // walk down meets candidate matches and ends by attaching r at the first empty link.
    void Insert(int r)
    {
        int cmp = 1, p = 4097 + text_[r];
        left_[r] = right_[r] = 4096;
        matchLength_ = 0;
        for (;;) {
            if (cmp >= 0) {
                if (right_[p] == 4096) {
                    right_[p] = r;
                    parent_[r] = p;
                    return;
                }
                p = right_[p];
            } else {
                if (left_[p] == 4096) {
                    left_[p] = r;
                    parent_[r] = p;
                    return;
                }
                p = left_[p];
            }
            // Byte 0 is known to be equal, since everything in this tree shares it, so comparing
            // starts at 1.
            int i = 1;
            for (; i < 18; ++i)
                if ((cmp = text_[r + i] - text_[p + i]) != 0)
                    break;
            // Only a longer match replaces the current one, so among equal lengths the first node
            // met on the way down wins. This is not necessarily the nearest one, and changing the
            // rule changes the output.
            if (i > matchLength_) {
                matchPosition_ = p;
                if ((matchLength_ = i) >= 18)
                    break;
            }
        }
        // All 18 bytes are equal, so r takes over the place and the links of p. The newer position
        // stays in the window longer, and the tree never holds two nodes with the same 18 bytes.
        parent_[r] = parent_[p];
        left_[r] = left_[p];
        right_[r] = right_[p];
        // The children may be 4096, meaning none. The write then lands in the spare last element
        // of parent_, which is harmless because that element is not read as a real parent.
        parent_[left_[p]] = r;
        parent_[right_[p]] = r;
        if (right_[parent_[p]] == p)
            right_[parent_[p]] = r;
        else
            left_[parent_[p]] = r;
        // Marks p as outside the tree, so that Delete returns at once when the window later
        // reaches it.
        parent_[p] = 4096;
    }

    // Unlinks p and puts q in its place while keeping the order. Positions that were never
    // inserted, or were replaced by an equal one, have parent 4096 and are skipped.
    void Delete(int p)
    {
        if (parent_[p] == 4096)
            return;
        int q;
        if (right_[p] == 4096) {
            q = left_[p];
        } else if (left_[p] == 4096) {
            q = right_[p];
        } else {
            // With two children, the replacement is the largest node of the left subtree, found by
            // going left once and then right to the end. It sorts directly before p, so the rest
            // of the tree stays in order.
            q = left_[p];
            if (right_[q] != 4096) {
                do
                    q = right_[q];
                while (right_[q] != 4096);
                // q leaves its old place first, handing its left subtree to its old parent, and
                // only then takes over the left subtree of p. If q is the direct left child of p,
                // it simply keeps its own left side.
                right_[parent_[q]] = left_[q];
                parent_[left_[q]] = parent_[q];
                left_[q] = left_[p];
                parent_[left_[p]] = q;
            }
            right_[q] = right_[p];
            parent_[right_[p]] = q;
        }
        parent_[q] = parent_[p];
        if (right_[parent_[p]] == p)
            right_[parent_[p]] = q;
        else
            left_[parent_[p]] = q;
        parent_[p] = 4096;
    }

    uint8_t text_[4096 + 17];
    // The value 4096 stands for no node and is also a valid index, hence 4097 elements. Only
    // right_ has the 256 extra root entries. left_ needs none, because a root's child always hangs
    // on the right.
    int left_[4097], right_[4097 + 256], parent_[4097];
    int matchPosition_ = 0, matchLength_ = 0;
};

// ------------------------------------------------------------------ corpus

using Random = SeededRandom;

Bytes Text(size_t n, uint64_t seed)
{
    static const char* const words[] = { "the", "party", "moves", "to", "Midgar", "and", "Cloud", "says", "nothing",
        "of", "a", "train", "station", "where", "Barret", "waits", "with", "Tifa", "near", "reactor", "five" };
    Random r(seed);
    std::string s;
    while (s.size() < n) {
        // 21 is the number of words in the list above and must change with it.
        s += words[r.Below(21)];
        s += r.Below(9) == 0 ? ".\r\n" : " ";
    }
    // The loop may run past n, so the text is cut to exactly n bytes, possibly inside a word.
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes Append(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Sample {
    std::string name;
    Bytes data;
};

// Built once and shared by the tests that loop over it. The samples take their bytes from one
// generator in turn, so a new draw in the middle changes the data of the samples after it.
const std::vector<Sample>& Corpus()
{
    static const std::vector<Sample> corpus = [] {
        std::vector<Sample> c;
        Random r(7);
        c.push_back({ "empty", {} });
        c.push_back({ "one", { 0x41 } });
        c.push_back({ "two", { 0, 0 } });
        c.push_back({ "three", { 'a', 'b', 'c' } });
        c.push_back({ "tenA", Bytes(10, 'A') });
        c.push_back({ "runOfOneByte", Bytes(3000, 'x') });
        c.push_back({ "zeros", Bytes(5000, 0) });
        c.push_back({ "text", Text(12000, 1) });
        {
            Bytes t;
            // Records of 12 bytes whose id comes round again every 37 records, or 444 bytes, so
            // long near-matches are broken by the one random byte.
            for (int i = 0; i < 700; ++i) {
                const uint16_t id = static_cast<uint16_t>(i % 37);
                for (uint8_t v : { uint8_t(id), uint8_t(id >> 8), uint8_t(0), uint8_t(0), uint8_t(i & 3), uint8_t(0),
                         uint8_t(r.Below(4)), uint8_t(0xFF), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0) })
                    t.push_back(v);
            }
            c.push_back({ "table", t });
        }
        c.push_back({ "random", r.Block(6000) });
        {
            Bytes b(6000);
            for (auto& v : b)
                v = static_cast<uint8_t>("abc"[r.Below(3)]);
            c.push_back({ "lowEntropy", b });
        }
        {
            const Bytes chunk = r.Block(700);
            // The second copy starts 700 + 4500 = 5200 bytes after the first, beyond the largest
            // distance of 4095, so an encoder must not refer to it.
            c.push_back({ "repeatsFarApart", Append(Append(Append(chunk, r.Block(4500)), chunk), r.Block(300)) });
        }
        c.push_back({ "endsInZeros", Append(Text(2000, 2), Bytes(40, 0)) });
        c.push_back({ "startsWithZeros", Append(Bytes(10, 0), Text(1500, 3)) });
        {
            Bytes b;
            while (b.size() < 6000) {
                b.push_back(static_cast<uint8_t>(1 + r.Below(250)));
                // Between 1 and 14 zeros follow each nonzero byte, which gives many competing
                // matches of similar length.
                b.insert(b.end(), 1 + r.Below(14), 0);
            }
            c.push_back({ "shortZeroRuns", b });
        }
        {
            Bytes b;
            for (int i = 0; i < 2500; ++i) {
                // The pattern repeats at distance 2, which the built-in finders cannot use for a
                // match of 3. They have to find the same bytes farther back.
                b.push_back(r.Below(40) == 0 ? static_cast<uint8_t>(r.Next()) : 1);
                b.push_back(0);
            }
            c.push_back({ "periodTwo", b });
        }
        {
            const Bytes head = r.Block(4096);
            // The repeat begins 4096 bytes after its original, one more than the built-in finders
            // may reach. A search that is off by one at the edge would show here.
            c.push_back({ "windowEdge", Append(head, Bytes(head.begin(), head.begin() + 100)) });
        }
        {
            // Repeats of every length from 2 to 20 at every small distance.
            Bytes b;
            for (int len = 2; len <= 20; ++len)
                for (int gap = 0; gap < 20; ++gap) {
                    const Bytes piece = r.Block(static_cast<size_t>(len));
                    b = Append(b, piece);
                    b = Append(b, r.Block(static_cast<size_t>(gap)));
                    b = Append(b, piece);
                }
            c.push_back({ "shortRepeats", b });
        }
        {
            // Longer than 65536 bytes, with a zero run longer than that: a
            // 600-byte block repeated with one byte changed every 200 or so,
            // so the exhaustive reference mostly stops early at 18.
            const Bytes block = r.Block(600);
            Bytes b;
            auto repeat = [&](size_t n) {
                for (size_t i = 0; i < n; ++i)
                    b.push_back(r.Below(200) == 0 ? static_cast<uint8_t>(r.Next()) : block[i % block.size()]);
            };
            repeat(100000);
            b.insert(b.end(), 70000, 0);
            repeat(30000);
            c.push_back({ "long", b });
        }
        return c;
    }();
    return corpus;
}

// ------------------------------------------------------------------ helpers

struct Method {
    const char* name;
    TMatchFinder finder;
};

// The tree entry is chosen by its address: LZSCompress runs a different encoder for it instead of
// asking it for matches.
const Method kMethods[] = {
    { "none", MatchFinderNone },
    { "8bit", MatchFinder8 },
    { "16bit", MatchFinder16 },
    { "tree", LZSMethodTree },
};

// LZSCompress takes its method from the global LZSMethod, so the old value is put back afterwards.
// A run with the tree method also changes LZSProgress, which is left for TearDown to reset.
Bytes Compress(const Bytes& data, TMatchFinder method)
{
    const TMatchFinder saved = LZSMethod;
    LZSMethod = method;
    TMemoryStream source { Bytes(data) };
    Bytes out = LZSCompress(source)->Bytes();
    LZSMethod = saved;
    return out;
}

Bytes Decode(const Bytes& lzs)
{
    Bytes out;
    LZSDecodeBuffer(lzs.data(), lzs.size(), out);
    return out;
}

// One literal or reference, with outPos as the place in the decoded data where it starts. A
// literal has distance 0 and length 1.
struct Item {
    bool literal;
    size_t outPos;
    unsigned distance;
    unsigned length;
};

// The header value and the real body length are kept apart so that a test can compare them. The
// two flags start as true and are cleared when the walk meets a violation.
struct Parsed {
    uint32_t header = 0;
    size_t bodyLength = 0;
    bool spareBitsZero = true;
    bool complete = true;
    std::vector<Item> items;
};

// Walks the items without rebuilding any data, so it can check the structure independently of the
// decoder. The input must have at least the four header bytes.
Parsed Parse(const Bytes& lzs)
{
    Parsed p;
    p.header = uint32_t(lzs[0]) | uint32_t(lzs[1]) << 8 | uint32_t(lzs[2]) << 16 | uint32_t(lzs[3]) << 24;
    p.bodyLength = lzs.size() - 4;
    size_t pos = 4, out = 0;
    while (pos < lzs.size()) {
        const unsigned flags = lzs[pos++];
        for (int k = 0; k < 8; ++k) {
            // Data that ends inside a group is normal for the last one. The flag bits left over
            // must then be zero: nine literals end with flags 0x01, and 0x01 >> 1 is 0.
            if (pos >= lzs.size()) {
                if ((flags >> k) != 0)
                    p.spareBitsZero = false;
                break;
            }
            if (flags & (1u << k)) {
                p.items.push_back({ true, out, 0, 1 });
                ++pos;
                ++out;
                continue;
            }
            // A reference needs two bytes, so a single one left over means that the stream was cut
            // short.
            if (pos + 1 >= lzs.size()) {
                p.complete = false;
                pos = lzs.size();
                break;
            }
            const unsigned ring = lzs[pos] | ((lzs[pos + 1] & 0xF0u) << 4);
            const unsigned length = (lzs[pos + 1] & 0x0Fu) + 3;
            // The inverse of the encoder's ring formula. At out = 4 with ring 4078 it gives 12292
            // % 4096 = 4. A distance of 4096 would come out as 0, which is why the tests require
            // at least 1.
            const unsigned distance = static_cast<unsigned>(out + 4096 * 4 - 18 - ring) % 4096;
            p.items.push_back({ false, out, distance, length });
            pos += 2;
            out += length;
        }
    }
    return p;
}

// The longest match the pair finder can report at distance d: 0 for 2, 3 for both 3 and 4, 5 for
// both 5 and 6, and 18 from 19 on.
int Cap16(int d)
{
    return std::min(18, d <= 2 ? 0 : (d % 2 ? d : d - 1));
}

// The progress callback is a plain function without a context argument, so its calls are collected
// in a global. A test has to clear it before recording.
std::vector<std::pair<int32_t, int32_t>> g_progress;
void RecordProgress(int32_t position, int32_t maximum)
{
    g_progress.emplace_back(position, maximum);
}

class LzsEncode : public ::testing::Test {
protected:
    // The method and the progress callback are globals of the library. Resetting them here works
    // even when an ASSERT leaves a test early, and later tests rely on finding LZSProgress null.
    void TearDown() override
    {
        LZSMethod = MatchFinder16;
        LZSProgress = nullptr;
    }
};

// ------------------------------------------------------------------ tests

TEST_F(LzsEncode, EmptySourceGivesZeroHeader)
{
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(Compress({}, m.finder), Bytes({ 0, 0, 0, 0 }));
    }
}

struct GoldenCase {
    const char* name;
    TMatchFinder method;
    Bytes input;
    Bytes expected;
};

TEST_F(LzsEncode, GoldenOutputs)
{
    // In TreeTenA the bytes 0xEE and 0xF6 name ring position 0xFEE = 4078, the first input byte,
    // with length 6 + 3 = 9. The reference starts at output position 1, so its distance is 1 and
    // it copies bytes it has just produced.
    const GoldenCase cases[] = {
        { "NoneNineBytes", MatchFinderNone, Bytes { '1', '2', '3', '4', '5', '6', '7', '8', '9' },
            Bytes { 11, 0, 0, 0, 0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9' } },
        // Four literals (the bytes before the input are zero, distance 2 and 3
        // count at most 1 and 2), then two references 4 back.
        { "ByteFinderTenA", MatchFinder8, Bytes(10, 'A'),
            Bytes { 9, 0, 0, 0, 0x0F, 'A', 'A', 'A', 'A', 0xEE, 0xF0, 0xF1, 0xF0 } },
        // Three literals, 3 from 3 back, then 4 from 5 back (distance 5 counts
        // two pairs and stops at the zero after the input).
        { "PairFinderTenA", MatchFinder16, Bytes(10, 'A'),
            Bytes { 8, 0, 0, 0, 0x07, 'A', 'A', 'A', 0xEE, 0xF0, 0xEF, 0xF1 } },
        { "TreeTenA", LZSMethodTree, Bytes(10, 'A'), Bytes { 4, 0, 0, 0, 0x01, 'A', 0xEE, 0xF6 } },
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compress(c.input, c.method), c.expected);
        // Decodes the expected bytes, not the encoder's output, so the decoder is checked even if
        // the encoder is wrong.
        EXPECT_EQ(Decode(c.expected), c.input);
    }
}

// Calls the library's own finder through a pointer the encoder does not
// recognise, so it takes the call-per-item path.
void Call8(const uint8_t* w, const uint8_t* c, int32_t& l, int32_t& d)
{
    MatchFinder8(w, c, l, d);
}
void Call16(const uint8_t* w, const uint8_t* c, int32_t& l, int32_t& d)
{
    MatchFinder16(w, c, l, d);
}

TEST_F(LzsEncode, FastFindersWriteExactlyTheDefinition)
{
    struct Finder {
        const char* name;
        TMatchFinder fast;
        TMatchFinder reference;
        TMatchFinder called;
    };
    const Finder finders[]
        = { { "8bit", MatchFinder8, ReferenceFinder8, Call8 }, { "16bit", MatchFinder16, ReferenceFinder16, Call16 } };
    for (const Sample& s : Corpus()) {
        for (const Finder& f : finders) {
            SCOPED_TRACE(s.name + " " + f.name);
            // One expected result is compared with three routes: the buffer call, the stream call
            // through LZSMethod, and the buffer call with an unrecognised pointer. A failure in
            // only some of them shows which path differs.
            const Bytes expected = ReferenceEncode(s.data, f.reference);
            EXPECT_EQ(LZSCompressBuffer(s.data.data(), s.data.size(), f.fast), expected);
            EXPECT_EQ(Compress(s.data, f.fast), expected);
            EXPECT_EQ(LZSCompressBuffer(s.data.data(), s.data.size(), f.called), expected);
        }
    }
}

TEST_F(LzsEncode, TreeEncoderWritesExactlyTheDefinition)
{
    // The object holds about 54 KB of arrays, so it lives on the heap, and it is reused because
    // Encode resets it.
    auto reference = std::make_unique<ReferenceTree>();
    for (const Sample& s : Corpus()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Compress(s.data, LZSMethodTree), reference->Encode(s.data));
    }
}

// The search tables and the tree's cleared ring are sized to the input:
// every size around the steps of that sizing writes what the definition does.
TEST_F(LzsEncode, SmallInputsAtEverySizingStepWriteExactlyTheDefinition)
{
    Random r(11);
    auto reference = std::make_unique<ReferenceTree>();
    for (size_t size : { 1, 2, 17, 18, 19, 20, 31, 32, 33, 64, 65, 97, 225, 480, 481, 992, 993, 2016, 2017, 3967, 3968,
             3969, 4063, 4064, 4065, 4096, 4097, 8192, 8193 }) {
        Bytes b(size);
        // Few distinct values give many matches of equal length, which tests the choice between
        // them. The zeros also match the bytes before and after the input, where the limits of the
        // search matter most.
        for (auto& v : b)
            v = r.Below(4) == 0 ? 0 : static_cast<uint8_t>("abz"[r.Below(3)]);
        SCOPED_TRACE(size);
        EXPECT_EQ(LZSCompressBuffer(b.data(), b.size(), MatchFinder8), ReferenceEncode(b, ReferenceFinder8));
        EXPECT_EQ(LZSCompressBuffer(b.data(), b.size(), MatchFinder16), ReferenceEncode(b, ReferenceFinder16));
        EXPECT_EQ(Compress(b, LZSMethodTree), reference->Encode(b));
    }
}

// The search keeps its links in a ring that also holds positions inserted
// ahead of it, and a chain of 16-byte prefixes for rows of repeated tiles:
// inputs at the last sizing steps of the ring and of the hash heads, and tile
// rows long enough to wrap the ring more than once, write what the definition
// does.
TEST_F(LzsEncode, RingStepsAndTileRowsWriteExactlyTheDefinition)
{
    Random r(12);
    std::vector<Bytes> inputs;
    for (size_t size : { 8160, 8161, 16384, 16385 }) {
        Bytes b(size);
        for (auto& v : b)
            v = r.Below(4) == 0 ? 0 : static_cast<uint8_t>("abz"[r.Below(3)]);
        inputs.push_back(b);
    }
    {
        // Rows of 16 bytes from a few tiles, some varied by one byte, as the
        // image pages of a level are.
        std::vector<Bytes> tiles(6, Bytes(16));
        for (auto& t : tiles)
            for (auto& v : t)
                v = static_cast<uint8_t>(r.Below(5));
        Bytes b;
        while (b.size() < 20000) {
            Bytes row = tiles[r.Below(6)];
            // Flipping one bit breaks a row's match at a random place, so candidates agree over
            // different lengths.
            if (r.Below(4) == 0)
                row[r.Below(16)] ^= 1;
            b.insert(b.end(), row.begin(), row.end());
        }
        inputs.push_back(b);
    }
    for (const Bytes& b : inputs) {
        SCOPED_TRACE(b.size());
        EXPECT_EQ(LZSCompressBuffer(b.data(), b.size(), MatchFinder8), ReferenceEncode(b, ReferenceFinder8));
        EXPECT_EQ(LZSCompressBuffer(b.data(), b.size(), MatchFinder16), ReferenceEncode(b, ReferenceFinder16));
    }
}

TEST_F(LzsEncode, EveryMethodRoundTripsWithFormatInvariants)
{
    for (const Sample& s : Corpus()) {
        for (const Method& m : kMethods) {
            SCOPED_TRACE(s.name + " " + m.name);
            const Bytes lzs = Compress(s.data, m.finder);
            // Must stop the test here, since Parse reads the first four bytes without checking the
            // size.
            ASSERT_GE(lzs.size(), 4u);
            EXPECT_EQ(Decode(lzs), s.data);
            EXPECT_TRUE(LZSLooksCompressed(lzs.data(), lzs.size()));
            const Parsed p = Parse(lzs);
            EXPECT_EQ(p.header, p.bodyLength);
            EXPECT_TRUE(p.spareBitsZero);
            EXPECT_TRUE(p.complete);
            for (const Item& it : p.items) {
                if (it.literal)
                    continue;
                ASSERT_GE(it.length, 3u);
                ASSERT_LE(it.length, 18u);
                ASSERT_GE(it.distance, 1u) << "at " << it.outPos;
                if (m.finder == MatchFinderNone) {
                    ADD_FAILURE() << "reference without a finder";
                } else if (m.finder == MatchFinder8) {
                    // The source of an 8-bit match ends before the current position, so the length
                    // stays below the distance.
                    ASSERT_LE(it.length, static_cast<unsigned>(std::min<int>(18, it.distance - 1)));
                } else if (m.finder == MatchFinder16) {
                    ASSERT_LE(static_cast<int>(it.length), Cap16(static_cast<int>(it.distance)));
                }
            }
            if (m.finder == MatchFinderNone) {
                // Without references the size is fixed: the header, one byte per literal and one
                // flag byte per started group of eight. Nine bytes give 4 + 9 + 2 = 15.
                EXPECT_EQ(lzs.size(), 4 + s.data.size() + (s.data.size() + 7) / 8);
            }
        }
    }
}

TEST_F(LzsEncode, OnlyTheTreeEncoderWritesDistanceOne)
{
    // In a run of one byte, the previous byte is the nearest possible source. The built-in finders
    // start at distance 2, so they must write a larger distance for the same data.
    const Bytes run(100, 'q');
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        const Parsed p = Parse(Compress(run, m.finder));
        const bool distanceOne
            = std::any_of(p.items.begin(), p.items.end(), [](const Item& i) { return !i.literal && i.distance == 1; });
        EXPECT_EQ(distanceOne, m.finder == LZSMethodTree);
    }
}

TEST_F(LzsEncode, WholeSourceWhateverItsPosition)
{
    const Bytes data = Text(3000, 9);
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        LZSMethod = m.finder;
        TMemoryStream atStart { Bytes(data) };
        TMemoryStream inMiddle { Bytes(data) };
        // LZSCompress has to encode the whole source even when the stream stands in the middle,
        // unlike LZSCompressTree, which starts at the current position.
        inMiddle.SetPosition(1234);
        const Bytes expected = LZSCompress(atStart)->Bytes();
        EXPECT_EQ(LZSCompress(inMiddle)->Bytes(), expected);
        // Not a memory stream.
        TResourceStream resource(data.data(), static_cast<int64_t>(data.size()));
        resource.SetPosition(77);
        EXPECT_EQ(LZSCompress(resource)->Bytes(), expected);
        EXPECT_EQ(Decode(expected), data);
    }
}

TEST_F(LzsEncode, TreeEncoderFromCurrentPositionIntoDestination)
{
    const Bytes data = Text(5000, 4);
    TMemoryStream source { Bytes(data) };
    source.SetPosition(1000);
    TMemoryStream dest { Bytes { 'x', 'y' } };
    // Output goes to the destination's current position, so without moving to the end the two
    // existing bytes would be overwritten.
    dest.Seek(0, soEnd);
    LZSCompressTree(source, dest, nullptr);
    EXPECT_EQ(dest.Position(), dest.Size());
    const Bytes all = dest.Bytes();
    ASSERT_GT(all.size(), 6u);
    EXPECT_EQ(all[0], 'x');
    EXPECT_EQ(all[1], 'y');
    // What follows the two old bytes has to be a complete stream by itself and decode to the last
    // 4000 bytes of the source.
    const Bytes lzs(all.begin() + 2, all.end());
    EXPECT_TRUE(LZSLooksCompressed(lzs.data(), lzs.size()));
    EXPECT_EQ(Decode(lzs), Bytes(data.begin() + 1000, data.end()));
}

TEST_F(LzsEncode, BuiltInProgressAtItemStartsOnMultiplesOf1024)
{
    for (const Sample& s : Corpus()) {
        for (TMatchFinder finder : { MatchFinderNone, MatchFinder16 }) {
            SCOPED_TRACE(s.name);
            g_progress.clear();
            LZSProgress = RecordProgress;
            const Bytes lzs = LZSCompressBuffer(s.data.data(), s.data.size(), finder);
            LZSProgress = nullptr;
            std::vector<std::pair<int32_t, int32_t>> expected;
            const int32_t total = static_cast<int32_t>(s.data.size());
            // A call is expected only where an item starts exactly on a multiple of 1024. A
            // reference from 1020 with length 18 ends at 1038, so 1024 is passed without a call.
            for (const Item& it : Parse(lzs).items)
                if (it.outPos % 1024 == 0)
                    expected.emplace_back(static_cast<int32_t>(it.outPos), total);
            // The closing call reports the full size and comes even for empty input, as (0, 0).
            expected.emplace_back(total, total);
            EXPECT_EQ(g_progress, expected);
        }
    }
}

// The encoder reuses its memory from call to call on a thread: a progress
// callback that encodes again on the same thread must not share it with the
// encoding it reports on.
Bytes g_nestedResult;
bool g_nestedStarted = false;
void EncodeAgainOnce(int32_t, int32_t)
{
    if (g_nestedStarted)
        return;
    // Has to be set before encoding again: LZSProgress still points here, so the inner encoding
    // calls this function too and would otherwise recurse without end.
    g_nestedStarted = true;
    const Bytes other = Text(9000, 9);
    g_nestedResult = LZSCompressBuffer(other.data(), other.size(), MatchFinder8);
}

TEST_F(LzsEncode, ProgressCallbackThatEncodesAgainLeavesBothResultsExact)
{
    const Bytes data = Text(12000, 8);
    const Bytes other = Text(9000, 9);
    // A first call leaves its memory for the next on this thread.
    LZSCompressBuffer(other.data(), other.size(), MatchFinder16);
    g_nestedResult.clear();
    g_nestedStarted = false;
    LZSProgress = EncodeAgainOnce;
    const Bytes lzs = LZSCompressBuffer(data.data(), data.size(), MatchFinder16);
    LZSProgress = nullptr;
    EXPECT_EQ(lzs, ReferenceEncode(data, ReferenceFinder16));
    EXPECT_EQ(g_nestedResult, ReferenceEncode(other, ReferenceFinder8));
}

TEST_F(LzsEncode, TreeProgressAboutEvery1024Bytes)
{
    // 10000 bytes give (10000 + 1023) / 1024 = 10 calls, and the last one makes 11.
    const Bytes data = Text(10000, 5);
    g_progress.clear();
    TMemoryStream source { Bytes(data) };
    TMemoryStream dest;
    LZSCompressTree(source, dest, RecordProgress);
    // One call per 1024 bytes read (the first after the first item) and the last.
    ASSERT_EQ(g_progress.size(), (data.size() + 1023) / 1024 + 1);
    EXPECT_EQ(g_progress.back(), std::make_pair(int32_t(10000), int32_t(10000)));
    for (size_t i = 0; i < g_progress.size(); ++i) {
        EXPECT_EQ(g_progress[i].second, 10000);
        if (i) {
            EXPECT_GE(g_progress[i].first, g_progress[i - 1].first);
        }
    }
}

TEST_F(LzsEncode, TreeMethodInstallsEmptyProgress)
{
    // Holds only because TearDown clears the callback after each test, as an earlier tree run
    // would have left NoProgress behind.
    ASSERT_EQ(LZSProgress, nullptr);
    EXPECT_EQ(Decode(Compress(Text(100, 6), LZSMethodTree)), Text(100, 6));
    EXPECT_EQ(LZSProgress, &NoProgress);
}

// These finders give answers the format cannot carry or fail outright, to pin down what the
// encoder does with them.
void Throwing(const uint8_t*, const uint8_t*, int32_t&, int32_t&)
{
    throw std::runtime_error("finder failed");
}
void FarDistance(const uint8_t*, const uint8_t*, int32_t& l, int32_t& d)
{
    l = 5;
    // One more than the largest distance of 4095.
    d = 4096;
}
void ZeroDistance(const uint8_t*, const uint8_t*, int32_t& l, int32_t& d)
{
    l = 5;
    d = 0;
}
void TooLong(const uint8_t*, const uint8_t*, int32_t& l, int32_t& d)
{
    // Distance 1 is accepted, but 40 is above the 18 that a reference can hold.
    l = 40;
    d = 1;
}

TEST_F(LzsEncode, OddFinders)
{
    const Bytes data = Text(500, 8);
    const Bytes literals = LzsLiteral(data);
    // An exception from the finder does not reach the caller. The item is written as a literal,
    // just as for a distance outside the range.
    EXPECT_EQ(LZSCompressBuffer(data.data(), data.size(), Throwing), literals);
    EXPECT_EQ(LZSCompressBuffer(data.data(), data.size(), FarDistance), literals);
    EXPECT_EQ(LZSCompressBuffer(data.data(), data.size(), ZeroDistance), literals);
    // Distance 1 at every item: the first item copies zeros, the rest repeat
    // them, 18 at a time.
    const Parsed p = Parse(LZSCompressBuffer(data.data(), data.size(), TooLong));
    ASSERT_FALSE(p.items.empty());
    for (const Item& it : p.items)
        EXPECT_LE(it.length, 18u);
    // The encoder does not compare the bytes behind a finder's answer, so the result decodes to
    // zeros instead of the input. The size is still right, because the last reference is cut to
    // the bytes that remain: 27 items of 18 and one of 14 make 500.
    EXPECT_EQ(Decode(LZSCompressBuffer(data.data(), data.size(), TooLong)), Bytes(data.size(), 0));
    // An empty method counts as MatchFinder16.
    EXPECT_EQ(Compress(data, nullptr), Compress(data, MatchFinder16));
    EXPECT_EQ(LZSCompressBuffer(data.data(), data.size(), nullptr), Compress(data, MatchFinder16));
}

TEST_F(LzsEncode, MarkersAnswerNoMatchAndDiffer)
{
    EXPECT_NE(LZSMethodExternal, LZSMethodTree);
    EXPECT_NE(LZSMethodExternal, MatchFinderNone);
    EXPECT_NE(LZSMethodTree, MatchFinderNone);
    const Bytes data = Text(64, 10);
    // The length starts at a nonzero value, so a marker that left it untouched would fail the
    // checks.
    int32_t l = 7, d = 9;
    LZSMethodTree(data.data(), data.data() + 32, l, d);
    EXPECT_EQ(l, 0);
    l = 7;
    LZSMethodExternal(data.data(), data.data() + 32, l, d);
    EXPECT_EQ(l, 0);
}

} // namespace
