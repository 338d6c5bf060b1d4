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
    // buffer holds kLead (4095) zero bytes, the input, then at least 64 zero
    // bytes; bufferSize counts all of them. The buffer must outlive the search.
    MatchSearch(const uint8_t* buffer, size_t bufferSize, FinderKind kind);
    ~MatchSearch();
    MatchSearch(const MatchSearch&) = delete;
    MatchSearch& operator=(const MatchSearch&) = delete;

    // The finder's answer at buffer position c (4095 <= c, and c + 24 within
    // the buffer), positions asked in increasing order: length 0 when the best
    // count is below 3, else the best count (at most 18) and its distance.
    void Find(int32_t c, int32_t& length, int32_t& distance);

    static constexpr int32_t kLead = 4095;

private:
    struct Tables;
    void InsertUpTo(int32_t last);

    const uint8_t* buf_;
    int32_t nextInsert_;
    std::unique_ptr<Tables> t_;
};

} // namespace lzsdetail
