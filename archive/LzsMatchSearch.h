// The search behind MatchFinder8 and MatchFinder16 when the built-in encoder
// runs them over a whole buffer. The finders are defined as an exhaustive
// nearest-first scan of 4094 candidates; this search gives the very same
// answer (longest count, nearest among equal counts) by walking hash chains
// nearest first and skipping what cannot beat the best so far.
//
// Internal to the LZS unit; other code calls LZSCompress/LZSCompressBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lzsdetail {

// Memory the encoder reuses from one call to the next on a thread: fresh
// pages for every call cost up to a tenth of the encoding. Each kind of
// buffer has a slot of its own; a request made while its slot's block is in
// use (by a progress callback that encodes again) gets a block of its own.
// The contents are not cleared.
class Scratch {
public:
    enum Slot { kWork, kOutput, kTables, kSlotCount };
    Scratch(Slot slot, size_t bytes);
    ~Scratch();
    Scratch(Scratch&& other) noexcept;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    Scratch& operator=(Scratch&&) = delete;
    uint8_t* Bytes() const { return block_.get(); }

private:
    Slot slot_;
    size_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> block_;
};

// Longest count a finder allows at distance d (2 to 4095): the byte finder
// stops one byte short of the current position, the pair finder counts whole
// pairs while n < d - 2, then one odd byte.
enum class FinderKind { Byte8, Pair16 };

inline int FinderCap(FinderKind kind, int d)
{
    int cap;
    if (kind == FinderKind::Byte8)
        cap = d - 1;
    else
        cap = d <= 2 ? 0 : ((d & 1) ? d : d - 1);
    return cap < 18 ? cap : 18;
}

class MatchSearch {
public:
    // input holds length bytes, with kLead zero bytes readable before it and
    // kTail zero bytes after it; it must outlive the search. The tables are
    // sized to the input: a few bytes take a few hundred bytes of tables.
    MatchSearch(const uint8_t* input, size_t length, FinderKind kind);
    ~MatchSearch();
    MatchSearch(const MatchSearch&) = delete;
    MatchSearch& operator=(const MatchSearch&) = delete;

    // Asks the finder at input offsets n, n + 1, ... (below end) and returns
    // the first offset whose best count is 3 or more, with that count (at
    // most 18) and its distance; the finder answers length 0 at every offset
    // before it. Returns end when no offset up to there has a match. Offsets
    // are asked in increasing order: n is never below an offset returned
    // before. The bytes before the input count as zero however far back, as
    // the finders' window says.
    size_t NextMatch(size_t n, size_t end, int32_t& length, int32_t& distance);

    // Every position more than 18 bytes before the input holds 18 zero bytes,
    // as the one 19 bytes before it does, which is nearer: the search never
    // needs more lead than that (and 8-byte loads).
    static constexpr size_t kLead = 32;
    static constexpr size_t kTail = 64;

private:
    struct Tables;
    template <class Geometry> size_t NextMatchIn(size_t n, size_t end, int32_t& length, int32_t& distance);
    template <class Geometry> void InsertThrough(int32_t last);
    template <class Geometry> int Walk(int32_t c, int32_t node, int32_t& distance, int best, int level);
    int CapAt(int32_t d) const;

    const uint8_t* buf_; // kLead bytes before the input: positions count from here
    int32_t nextInsert_;
    int32_t runStart_; // start of the run of equal bytes that holds nextInsert_ - 1
    const int32_t lastInsert_; // the input's last position
    std::unique_ptr<Tables> t_;
};

} // namespace lzsdetail
