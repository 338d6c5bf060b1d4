#include "archive/FFLZs.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build code for the AVX-512 byte permutes and tell at
// run time whether the processor has them, the decoder's fast path comes in a
// second form that uses them.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VELL_LZS_WIDE 1
#include <immintrin.h>
#else
#define VELL_LZS_WIDE 0
#endif

#include "archive/FFLzs2.h"
#include "archive/LzsDecodePath.h"
#include "archive/LzsMatchSearch.h"
#include "base/ByteIO.h"
#include "base/DebugLog.h"
#include "platform/Module.h"

TProgressProc LZSProgress = nullptr;
TMatchFinder LZSMethod = MatchFinder16;

namespace {

constexpr int32_t kRingMask = kLZSRingSize - 1;
// Bytes kept readable (and zero) before and after the input in the encoder's
// work buffer: a finder looks 4095 bytes back and up to 18 forward, the fast
// search loads 8-byte words up to 24 forward (and needs less lead: see
// LzsMatchSearch.h).
constexpr size_t kLead = 4095;
constexpr size_t kTail = 64;
static_assert(lzsdetail::MatchSearch::kTail <= kTail);
// Encoders take at most this much input: ring positions, the 32-bit header,
// the outside library's 32-bit lengths and the progress values all stay in
// range.
constexpr uint64_t kMaxInput = 0x7FFF0000u;

int32_t ProgressValue(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// ------------------------------------------------------------------ decoding

// Distance back of a reference with ring position P at output position n; a
// position naming the byte about to be written reaches 4096 back, as the
// game's 4096-byte ring does.
inline size_t ReferenceDistance(size_t n, unsigned ringPos)
{
    const size_t d = (n - kLZSRingOffset - ringPos) & kRingMask;
    return d == 0 ? kLZSRingSize : d;
}

// The decoder first reserves 4 times the input for its output, but not more
// than this: the output grows on demand, and a huge reservation could fail for
// data that decodes to far less.
constexpr size_t kFirstOutputLimit = size_t(256) << 20;
// Output room past the decoded bytes that the fast copies may scribble on (a
// reference's copy writes up to 32 bytes); those bytes are overwritten or cut
// off later.
constexpr size_t kDecodeSlack = 32;
// Input a group may take at most (flag byte and eight references), and what
// the fast path keeps in hand past a group's start: the literals after a
// group's last item are copied as 8 bytes straight from the input.
constexpr size_t kGroupMaxInput = 17;
constexpr size_t kFastInput = kGroupMaxInput + 8;
// The most one group can produce.
constexpr size_t kGroupMaxOutput = 8 * kLZSMaxMatch;
// The smallest step the output grows by (less for a small input, whose
// reservation it then stays within).
constexpr size_t kGrowStep = 16 * 1024;

inline void Copy8(uint8_t* dst, const uint8_t* src)
{
    uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}

inline void Copy24(uint8_t* dst, const uint8_t* src)
{
    // Each 8-byte block reads only bytes that are already final when the
    // source lies 8 or more bytes behind.
    Copy8(dst, src);
    Copy8(dst + 8, src + 8);
    Copy8(dst + 16, src + 16);
}

// Produces the length bytes of a reference whose source lies d (1 to 7)
// bytes behind: a pattern of d bytes repeated.
inline void CopyShort(uint8_t* dst, size_t d, unsigned length)
{
    if (d == 1) {
        std::memset(dst, dst[-1], kLZSMaxMatch);
        return;
    }
    const uint8_t* src = dst - d;
    for (unsigned i = 0; i < length; ++i)
        dst[i] = src[i];
}

// Produces the length bytes of a reference at out + n. The buffer has at
// least kDecodeSlack bytes of room past n + length.
inline void CopyReference(uint8_t* out, size_t n, unsigned ringPos, unsigned length)
{
    const size_t d = ReferenceDistance(n, ringPos);
    uint8_t* dst = out + n;
    if (d <= n) {
        if (d >= 8)
            Copy24(dst, dst - d);
        else
            CopyShort(dst, d, length);
        return;
    }
    // The source starts before the output: those bytes read as 0, later ones
    // repeat what this reference has produced.
    for (unsigned i = 0; i < length; ++i) {
        const ptrdiff_t from = static_cast<ptrdiff_t>(n + i) - static_cast<ptrdiff_t>(d);
        dst[i] = from < 0 ? 0 : out[from];
    }
}

// The input size of a whole group by its flag byte: the flag byte, one byte
// per literal, two per reference.
struct GroupInputSizes {
    uint8_t size[256];
    constexpr GroupInputSizes()
        : size {}
    {
        for (int f = 0; f < 256; ++f) {
            int bytes = 1;
            for (int k = 0; k < 8; ++k)
                bytes += (f >> k) & 1 ? 1 : 2;
            size[f] = static_cast<uint8_t>(bytes);
        }
    }
};

// One whole group, any output position: references may reach before the
// output start. Returns the new output position.
inline size_t DecodeGroupCareful(const uint8_t*& ip, uint8_t* out, size_t n)
{
    unsigned flags = *ip++;
    if (flags == 0xFF) {
        std::memcpy(out + n, ip, 8);
        ip += 8;
        return n + 8;
    }
    for (int k = 0; k < 8; ++k, flags >>= 1) {
        if (flags & 1) {
            out[n++] = *ip++;
        } else {
            const unsigned b0 = ip[0];
            const unsigned b1 = ip[1];
            ip += 2;
            const unsigned length = (b1 & 0x0F) + kLZSMinMatch;
            CopyReference(out, n, b0 | ((b1 & 0xF0) << 4), length);
            n += length;
        }
    }
    return n;
}

// The fast path decodes a block of groups in two passes, so that what the
// flag bits say costs no branches: the first pass turns each group into
// tokens by a table indexed by its flag byte, the second replays the tokens
// with the same straight-line code for every one. A token stands for the
// literals before a reference, the reference, and (for the group's last
// reference) the literals after it; a group without references is one token
// for its eight literals whose reference produces nothing.
struct Token {
    uint16_t item; // input offset of the reference's two bytes (of the group's end when empty)
    uint8_t before; // literals just before it
    uint8_t after; // literals just after it
    uint16_t lengths; // the row of reference lengths: 0, or 256 (all 0) for the empty one
    uint8_t unused[2];
};
static_assert(sizeof(Token) == 8);

// The tokens of a group by its flag byte, offsets counted from the flag byte.
struct GroupTokens {
    Token token[256][8];
    uint8_t count[256];
    constexpr GroupTokens()
        : token {}
        , count {}
    {
        for (int f = 0; f < 256; ++f) {
            unsigned offset = 1;
            unsigned run = 0;
            unsigned c = 0;
            for (int k = 0; k < 8; ++k) {
                if ((f >> k) & 1) {
                    ++offset;
                    ++run;
                } else {
                    token[f][c++] = Token { static_cast<uint16_t>(offset), static_cast<uint8_t>(run), 0, 0, {} };
                    offset += 2;
                    run = 0;
                }
            }
            if (c == 0)
                token[f][c++] = Token { static_cast<uint16_t>(offset), static_cast<uint8_t>(run), 0, 256, {} };
            else
                token[f][c - 1].after = static_cast<uint8_t>(run);
            count[f] = static_cast<uint8_t>(c);
        }
    }
};

// By the second byte of a reference: its length (in a second row, 0 for the
// empty reference), and the high part of its ring position plus what turns
// the ring position into the distance back.
struct ReferenceParts {
    uint8_t length[512];
    uint16_t back[256];
    constexpr ReferenceParts()
        : length {}
        , back {}
    {
        for (int b = 0; b < 256; ++b) {
            length[b] = static_cast<uint8_t>((b & 0x0F) + kLZSMinMatch);
            back[b] = static_cast<uint16_t>(((b & 0xF0) << 4) + kLZSRingOffset + 1);
        }
    }
};

// For the wide kernel below, by the distance back less 1 (0 to 30): for each
// of 32 bytes produced, the index of the source byte it repeats, so that a
// source closer than 32 bytes repeats its pattern; row 31 serves every source
// 32 or more bytes behind and copies the 32 bytes as they are.
struct RepeatIndex {
    alignas(32) uint8_t index[32][32];
    constexpr RepeatIndex()
        : index {}
    {
        for (int back = 0; back < 32; ++back)
            for (int k = 0; k < 32; ++k)
                index[back][k] = static_cast<uint8_t>(back == 31 ? k : k % (back + 1));
    }
};

// The tables of decoding in one object, so that one base register reaches
// them all in the fast path.
struct alignas(64) DecodeTables {
    RepeatIndex repeat;
    GroupTokens group;
    GroupInputSizes input;
    ReferenceParts reference;
};
constexpr DecodeTables kTables;

// Groups per block.
constexpr size_t kBlockGroups = 32;

struct TokenBlock {
    const uint8_t* input; // the first group's flag byte
    const Token* end;
    Token tokens[kBlockGroups * 8];
};

// The steps whose best form depends on the processor: a group's input size,
// writing its row of tokens, and producing a reference's bytes. The plain
// kernel needs no more than SSE2 (and builds without it).
struct PlainKernel {
    static size_t GroupInput(unsigned flags) { return kTables.input.size[flags]; }

    // Writes the row of eight tokens at t, adding p to each offset.
    static void CopyRow(Token* t, const Token* row, size_t p)
    {
#if defined(__SSE2__)
        // Adding p to each 64-bit token adds it to the offset alone: the sum
        // stays within 16 bits.
        const __m128i offset = _mm_set1_epi64x(static_cast<long long>(p));
        const __m128i* from = reinterpret_cast<const __m128i*>(row);
        __m128i* to = reinterpret_cast<__m128i*>(t);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(to + k, _mm_add_epi64(_mm_loadu_si128(from + k), offset));
#else
        for (int k = 0; k < 8; ++k) {
            t[k] = row[k];
            t[k].item = static_cast<uint16_t>(t[k].item + p);
        }
#endif
    }

    // The length bytes of a reference whose source lies back + 1 bytes behind
    // dst: one 24-byte copy unless the source overlaps the bytes it produces
    // by less than 8. (For the empty reference, with its length of 0 and any
    // distance, the short copy writes no more than the slack.)
    static void CopyReference(uint8_t* dst, size_t back, size_t length)
    {
        Copy24(dst, dst - 1 - back);
        if (back < 7) [[unlikely]]
            CopyShort(dst, back + 1, length);
    }
};

#if VELL_LZS_WIDE
#define VELL_LZS_WIDE_TARGET __attribute__((target("avx512f,avx512vl,avx512vbmi,popcnt")))

// The kernel for processors with the AVX-512 byte permutes (checked at run
// time): a group's input size is counted from its flag byte, which shortens
// the walk from group to group; a row of tokens is one 64-byte add and store;
// a reference is one 32-byte load, one permute and one store, with no branch
// for a source that overlaps the bytes it produces.
struct WideKernel {
    // The flag byte, a byte per literal, two per reference.
    VELL_LZS_WIDE_TARGET static size_t GroupInput(unsigned flags) { return 17 - __builtin_popcount(flags); }

    VELL_LZS_WIDE_TARGET static void CopyRow(Token* t, const Token* row, size_t p)
    {
        const __m512i offset = _mm512_set1_epi64(static_cast<long long>(p));
        _mm512_storeu_si512(t, _mm512_add_epi64(_mm512_loadu_si512(row), offset));
    }

    VELL_LZS_WIDE_TARGET static void CopyReference(uint8_t* dst, size_t back, size_t)
    {
        const __m256i index
            = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTables.repeat.index[std::min<size_t>(back, 31)]));
        const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst - 1 - back));
        // The all-ones mask keeps every byte (the form without a mask reads as
        // uninitialised to some compilers).
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_maskz_permutexvar_epi8(~0u, index, source));
    }
};
#endif

// First pass, one group: its tokens at t (offsets counted from input), the
// group at input + p with kFastInput bytes of input in hand. The whole row of
// eight is written and the next group's tokens follow the ones that count.
template <class Kernel> inline void MakeGroupTokens(const uint8_t* input, size_t& p, Token*& t)
{
    const unsigned flags = input[p];
    Kernel::CopyRow(t, kTables.group.token[flags], p);
    t += kTables.group.count[flags];
    p += Kernel::GroupInput(flags);
}

// Second pass, one token: produces its output at out + n, where every
// reference lies within out (n is 4096 or more, or out has 4096 zero bytes
// before it) and the room holds what the token's group can produce plus the
// slack. A run of literals is one 8-byte copy, a reference one copy of up to
// 32 bytes; what a copy writes past the bytes it keeps is overwritten by the
// next. Returns the new output position.
template <class Kernel> inline size_t ReplayToken(const uint8_t* input, const Token& token, uint8_t* out, size_t n)
{
    const uint8_t* item = input + token.item;
    const unsigned before = token.before;
    Copy8(out + n, item - before);
    n += before;
    const unsigned b1 = item[1];
    const size_t length = kTables.reference.length[token.lengths + b1];
    // The distance back less 1: a ring position naming the byte about to be
    // written reaches 4096 back. The empty reference reads any of those bytes.
    const size_t back = (n - item[0] - kTables.reference.back[b1]) & kRingMask;
    Kernel::CopyReference(out + n, back, length);
    n += length;
    Copy8(out + n, item + 2);
    return n + token.after;
}

// Replays the ready block (if any) at out + n while making the tokens of the
// given number of groups from ip into next: one group's tokens are made per
// token replayed, so that the walk from flag byte to flag byte, a chain of
// dependent loads, overlaps the copies. Returns the new output position.
template <class Kernel>
inline size_t ReplayAndMake(
    const TokenBlock* ready, uint8_t* out, size_t n, const uint8_t*& ip, size_t groups, TokenBlock* next)
{
    const Token* token = ready ? ready->tokens : nullptr;
    const Token* const end = ready ? ready->end : nullptr;
    const uint8_t* const readyInput = ready ? ready->input : nullptr;
    const uint8_t* const input = ip;
    Token* t = next ? next->tokens : nullptr;
    size_t p = 0;
    // One count for the loop that does both.
    const size_t both = std::min(groups, static_cast<size_t>(end - token));
    for (const Token* const stop = token + both; token < stop; ++token) {
        MakeGroupTokens<Kernel>(input, p, t);
        n = ReplayToken<Kernel>(readyInput, *token, out, n);
    }
    for (size_t g = both; g < groups; ++g)
        MakeGroupTokens<Kernel>(input, p, t);
    for (; token < end; ++token)
        n = ReplayToken<Kernel>(readyInput, *token, out, n);
    if (next) {
        ip = input + p;
        next->input = input;
        next->end = t;
    }
    return n;
}

// The input that shows four groups of eight literals in a row.
constexpr size_t kLiteralStretchInput = 4 * 9;

// The first output is decoded on the stack behind kLZSRingSize zero bytes
// (the bytes before the output read as 0), up to this much room.
constexpr size_t kStartRoom = kLZSRingSize + kBlockGroups * kGroupMaxOutput;

// The output being decoded: written in place, it grows a step at a time, so
// only the bytes about to be written are ever cleared; the room is reserved at
// once for a body that expands up to 4 times, and grows beyond that.
struct DecodeOutput {
    std::vector<uint8_t>& bytes;
    uint8_t* out;
    size_t room; // bytes.size() less the slack
    size_t smallestStep;

    DecodeOutput(std::vector<uint8_t>& output, size_t inputLength)
        : bytes(output)
        , room(0)
        // Less for a small input, whose reservation the output then stays
        // within.
        , smallestStep(std::min(kGrowStep, inputLength * 4))
    {
        bytes.reserve(std::min(inputLength * 4, kFirstOutputLimit) + kGroupMaxOutput + kDecodeSlack);
        out = bytes.data();
    }

    // Room for what one group can produce after n, and a step more. Kept out
    // of line: it runs once per step.
    [[gnu::noinline]] void MakeRoom(size_t n)
    {
        const size_t step = std::max<size_t>(bytes.size() / 4, smallestStep);
        bytes.resize(n + kGroupMaxOutput + step + kDecodeSlack);
        out = bytes.data();
        room = bytes.size() - kDecodeSlack;
    }
};

// The fast path over the body from position, as long as kFastInput bytes are
// in hand at a group's start; the output so far is n bytes. Returns the new
// output position and leaves position at the first group not decoded.
template <class Kernel>
inline size_t DecodeBlocks(const uint8_t*& position, const uint8_t* end, DecodeOutput& o, size_t n)
{
    // The input position and the output in locals: stores through the byte
    // pointers would otherwise make the compiler reload them after each copy.
    const uint8_t* ip = position;
    uint8_t* out = nullptr;
    size_t room = 0;
    auto makeRoom = [&](size_t at) {
        o.MakeRoom(at);
        out = o.out;
        room = o.room;
    };
    auto groupsInHand = [&]() { return (static_cast<size_t>(end - ip) - kFastInput) / kGroupMaxInput + 1; };
    TokenBlock blocks[2];
    {
        // Until the output reaches 4096 bytes, references may reach before
        // it.
        uint8_t start[kLZSRingSize + kStartRoom + kDecodeSlack] = {};
        uint8_t* const startOut = start + kLZSRingSize;
        while (n < static_cast<size_t>(kLZSRingSize) && static_cast<size_t>(end - ip) >= kFastInput) {
            ReplayAndMake<Kernel>(nullptr, startOut, n, ip, std::min(kBlockGroups, groupsInHand()), &blocks[0]);
            n = ReplayAndMake<Kernel>(&blocks[0], startOut, n, ip, 0, nullptr);
        }
        makeRoom(n);
        std::memcpy(out, startOut, n);
    }
    // The tokens of the next block are made while the ready one is replayed.
    TokenBlock* ready = nullptr;
    size_t readyMost = 0; // the most the ready block produces
    for (;;) {
        // A stretch of groups of eight literals (stored data) is copied
        // group by group: as tokens each would cost a whole reference.
        if (static_cast<size_t>(end - ip) >= kLiteralStretchInput && ip[0] == 0xFF && ip[9] == 0xFF && ip[18] == 0xFF
            && ip[27] == 0xFF) {
            n = ReplayAndMake<Kernel>(ready, out, n, ip, 0, nullptr);
            ready = nullptr;
            readyMost = 0;
            // As many groups (9 bytes in, 8 out) as the input in hand and the
            // room allow are counted out first, so that the loop keeps few
            // values.
            for (;;) {
                if (room - n < kGroupMaxOutput)
                    makeRoom(n);
                const size_t inHand = (static_cast<size_t>(end - ip) - kFastInput) / 9 + 1;
                size_t count = std::min(inHand, (room - n - kGroupMaxOutput) / 8 + 1);
                for (; count > 0 && ip[0] == 0xFF; --count) {
                    Copy8(out + n, ip + 1);
                    ip += 9;
                    n += 8;
                }
                if (count > 0 || static_cast<size_t>(end - ip) < kFastInput || ip[0] != 0xFF)
                    break;
            }
        }
        TokenBlock* next = nullptr;
        size_t groups = 0;
        if (static_cast<size_t>(end - ip) >= kFastInput) {
            if (room - n < readyMost + kGroupMaxOutput)
                makeRoom(n + readyMost);
            groups = std::min({ kBlockGroups, (room - n - readyMost) / kGroupMaxOutput, groupsInHand() });
            next = ready == &blocks[0] ? &blocks[1] : &blocks[0];
        }
        n = ReplayAndMake<Kernel>(ready, out, n, ip, groups, next);
        if (!next) {
            position = ip;
            return n;
        }
        ready = next;
        readyMost = groups * kGroupMaxOutput;
    }
}

size_t DecodeBlocksPlain(const uint8_t*& ip, const uint8_t* end, DecodeOutput& o, size_t n)
{
    return DecodeBlocks<PlainKernel>(ip, end, o, n);
}

#if VELL_LZS_WIDE
// Everything it calls is built into it, so that the kernel's steps are
// compiled for the processors it runs on.
[[gnu::flatten]] VELL_LZS_WIDE_TARGET size_t DecodeBlocksWide(
    const uint8_t*& ip, const uint8_t* end, DecodeOutput& o, size_t n)
{
    return DecodeBlocks<WideKernel>(ip, end, o, n);
}
#endif

// Whether the processor runs the wide kernel. Asked once; the explicit start
// makes the answer sound even before the runtime's own constructors ran (a
// decode during static initialisation).
bool WideKernelRuns()
{
#if VELL_LZS_WIDE
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("popcnt");
    }();
    return wide;
#else
    return false;
#endif
}

// Set by the tests to run the plain form where the wide one would run.
std::atomic<bool> g_plainOnly { false };

// The fast path in the best form the processor runs.
size_t DecodeFastPath(const uint8_t*& ip, const uint8_t* end, DecodeOutput& o, size_t n)
{
#if VELL_LZS_WIDE
    if (WideKernelRuns() && !g_plainOnly.load(std::memory_order_relaxed))
        return DecodeBlocksWide(ip, end, o, n);
#endif
    return DecodeBlocksPlain(ip, end, o, n);
}

} // namespace

namespace lzsdetail {

void SetDecodePath(DecodePath path)
{
    g_plainOnly.store(path == DecodePath::Plain, std::memory_order_relaxed);
}

bool WideDecodeAvailable()
{
    return WideKernelRuns();
}

} // namespace lzsdetail

bool LZSLooksCompressed(const uint8_t* data, size_t length)
{
    if (!data || length < 4)
        return false;
    return static_cast<int64_t>(static_cast<int32_t>(GetU32(data))) == static_cast<int64_t>(length) - 4;
}

bool LZSDecodeBuffer(const uint8_t* input, size_t inputLength, std::vector<uint8_t>& output)
{
    output.clear();
    // Shorter than the header: nothing to decode, and nothing to read.
    if (!input || inputLength <= 4)
        return true;
    const uint8_t* ip = input + 4;
    const uint8_t* const end = input + inputLength;

    DecodeOutput o(output, inputLength);
    size_t n = DecodeFastPath(ip, end, o, 0);
    // The last groups: an item cut off by the end produces nothing, and the
    // spare flag bits are never read.
    while (ip < end) {
        if (o.room - n < kGroupMaxOutput)
            o.MakeRoom(n);
        if (static_cast<size_t>(end - ip) >= kGroupMaxInput) {
            n = DecodeGroupCareful(ip, o.out, n);
            continue;
        }
        unsigned flags = *ip++;
        for (int k = 0; k < 8 && ip < end; ++k, flags >>= 1) {
            if (flags & 1) {
                o.out[n++] = *ip++;
            } else {
                if (end - ip < 2) {
                    ip = end;
                    break;
                }
                const unsigned b0 = ip[0];
                const unsigned b1 = ip[1];
                ip += 2;
                const unsigned length = (b1 & 0x0F) + kLZSMinMatch;
                CopyReference(o.out, n, b0 | ((b1 & 0xF0) << 4), length);
                n += length;
            }
        }
    }
    output.resize(n);
    return true;
}

std::unique_ptr<TMemoryStream> LZSDecompressFast(const TMemoryStream& source)
{
    std::vector<uint8_t> decoded;
    LZSDecodeBuffer(source.Memory(), source.Bytes().size(), decoded);
    return std::make_unique<TMemoryStream>(std::move(decoded));
}

std::unique_ptr<TMemoryStream> LZSDecompress(TStream& source)
{
    const int64_t size = source.Size();
    source.SetPosition(4);
    DebugLogWrite("Setup to decompress");

    // The data in one read (a memory stream's own memory is used as it
    // stands; the header is not read), then one walk over the groups for the
    // progress calls and the truncation error, at the source positions the
    // item-by-item reads would have, and the in-memory decoder.
    std::vector<uint8_t> copy;
    const uint8_t* data = nullptr;
    auto* memory = dynamic_cast<TMemoryStream*>(&source);
    if (memory && size > 4) {
        data = memory->Memory();
        source.SetPosition(size);
    } else if (size > 4) {
        copy.resize(static_cast<size_t>(size));
        source.ReadBuffer(copy.data() + 4, size - 4);
        data = copy.data();
    }
    const int64_t bodySize = size > 4 ? size - 4 : 0;
    const uint8_t* const body = data ? data + 4 : nullptr;
    const TProgressProc progress = LZSProgress == NoProgress ? nullptr : LZSProgress;
    int64_t i = 0; // source position minus 4
    while (i < bodySize) {
        const unsigned flags = body[i];
        const int64_t group = kTables.input.size[flags];
        // A whole group with no item start on a multiple of 1024 is passed
        // over at once.
        if (bodySize - i >= group && (!progress || (i + 4) / 1024 == (i + 4 + group - 1) / 1024)) {
            if (progress && (i + 4) % 1024 == 0)
                progress(ProgressValue(i + 4), ProgressValue(size));
            i += group;
            continue;
        }
        for (int k = 0; k < 8 && i < bodySize; ++k) {
            if (progress && (i + 4) % 1024 == 0)
                progress(ProgressValue(i + 4), ProgressValue(size));
            if (k == 0)
                ++i; // the flag byte, read with the first item
            const int64_t itemSize = (flags >> k) & 1 ? 1 : 2;
            if (bodySize - i < itemSize)
                throw EReadError("Stream read error");
            i += itemSize;
        }
    }
    std::vector<uint8_t> out;
    if (data)
        LZSDecodeBuffer(data, static_cast<size_t>(size), out);

    DebugLogWrite("Done!");
    if (LZSProgress)
        LZSProgress(ProgressValue(size), ProgressValue(size));
    auto result = std::make_unique<TMemoryStream>(std::move(out));
    result->Seek(0, soEnd);
    return result;
}

// ------------------------------------------------------------------ finders

void NoProgress(int32_t, int32_t) { }

void MatchFinder8(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance)
{
    const int maxD = static_cast<int>(std::min<ptrdiff_t>(current - windowStart, kLZSRingSize - 1));
    int best = 0;
    int bestD = 0;
    for (int d = 2; d <= maxD; ++d) {
        const uint8_t* src = current - d;
        const int limit = std::min(kLZSMaxMatch, d - 1);
        int count = 0;
        while (count < limit && src[count] == current[count])
            ++count;
        if (count > best) {
            best = count;
            bestD = d;
            if (best == kLZSMaxMatch)
                break;
        }
    }
    if (best < kLZSMinMatch) {
        length = 0;
        return;
    }
    length = best;
    distance = bestD;
}

void MatchFinder16(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance)
{
    const int maxD = static_cast<int>(std::min<ptrdiff_t>(current - windowStart, kLZSRingSize - 1));
    int best = 0;
    int bestD = 0;
    for (int d = 2; d <= maxD; ++d) {
        const uint8_t* src = current - d;
        int count = 0;
        while (count < kLZSMaxMatch && count < d - 2 && src[count] == current[count]
            && src[count + 1] == current[count + 1])
            count += 2;
        if (count != 0 && count != kLZSMaxMatch && src[count] == current[count])
            ++count;
        if (count > best) {
            best = count;
            bestD = d;
            if (best == kLZSMaxMatch)
                break;
        }
    }
    if (best < kLZSMinMatch) {
        length = 0;
        return;
    }
    length = best;
    distance = bestD;
}

void MatchFinderNone(const uint8_t*, const uint8_t*, int32_t& length, int32_t&)
{
    length = 0;
}

// The two markers must keep addresses of their own, so their bodies differ.
void LZSMethodExternal(const uint8_t*, const uint8_t*, int32_t& length, int32_t& distance)
{
    length = 0;
    distance = 1;
}

void LZSMethodTree(const uint8_t*, const uint8_t*, int32_t& length, int32_t& distance)
{
    length = 0;
    distance = 2;
}

// ------------------------------------------------------------------ built-in encoder

namespace {

// Writes items into groups of a flag byte and up to eight items. The output
// is sized for the worst case (all literals) before encoding starts, with
// kWriteSlack bytes more for the 8-byte copies of runs of literals. The flag
// byte of the open group is stored after every item, so that no item tests
// whether its group is full.
constexpr size_t kWriteSlack = 8;

class GroupWriter {
public:
    explicit GroupWriter(uint8_t* out)
        : out_(out)
    {
    }
    void Literal(uint8_t b)
    {
        Start();
        flags_ |= 1u << items_;
        out_[pos_++] = b;
        End();
    }
    void Reference(unsigned ringPos, unsigned length)
    {
        Start();
        out_[pos_] = static_cast<uint8_t>(ringPos & 0xFF);
        out_[pos_ + 1] = static_cast<uint8_t>(((ringPos & 0xF00) >> 4) | (length - kLZSMinMatch));
        pos_ += 2;
        End();
    }
    // count literals in a row, read from b with 8-byte loads (b has 8
    // readable bytes past each group's share). The state is kept in locals
    // meanwhile: stores through the byte pointer would otherwise make the
    // compiler reload it after every store.
    void Literals(const uint8_t* b, size_t count)
    {
        uint8_t* const out = out_;
        size_t pos = pos_;
        size_t flagPos = flagPos_;
        unsigned flags = flags_;
        unsigned items = items_;
        while (count) {
            if (items == 0) {
                flagPos = pos++;
                flags = 0;
            }
            const unsigned take = static_cast<unsigned>(std::min<size_t>(count, 8 - items));
            std::memcpy(out + pos, b, 8);
            flags |= ((1u << take) - 1) << items;
            out[flagPos] = static_cast<uint8_t>(flags);
            pos += take;
            b += take;
            count -= take;
            items = (items + take) & 7;
        }
        pos_ = pos;
        flagPos_ = flagPos;
        flags_ = flags;
        items_ = items;
    }
    // Whole groups of eight literals (only at a group boundary).
    void LiteralGroups(const uint8_t* b, size_t groups)
    {
        uint8_t* out = out_ + pos_;
        for (size_t g = 0; g < groups; ++g, b += 8, out += 9) {
            out[0] = 0xFF;
            std::memcpy(out + 1, b, 8);
        }
        pos_ += 9 * groups;
    }
    // Returns the end of the data (the open group's flags are stored).
    size_t Finish() const { return pos_; }

private:
    void Start()
    {
        // Without branches: a reference's group is full at no regular beat.
        const bool start = items_ == 0;
        flagPos_ = start ? pos_ : flagPos_;
        pos_ += start;
        flags_ = start ? 0 : flags_;
    }
    void End()
    {
        out_[flagPos_] = static_cast<uint8_t>(flags_);
        items_ = (items_ + 1) & 7;
    }

    uint8_t* out_;
    size_t pos_ = 4;
    size_t flagPos_ = 0;
    unsigned flags_ = 0;
    unsigned items_ = 0;
};

inline void ReportProgress(size_t n, size_t total)
{
    if ((n & 1023) == 0 && LZSProgress)
        LZSProgress(ProgressValue(static_cast<int64_t>(n)), ProgressValue(static_cast<int64_t>(total)));
}

// The encoding loop. find(n, length, distance) answers the finder's result
// at the first input offset from n on whose length may be 3 or more and
// returns that offset (total when there is none); the finder answers a
// literal at every offset before it.
template <typename Find> void EncodeItems(const uint8_t* input, size_t total, GroupWriter& w, Find&& find)
{
    size_t n = 0;
    while (n < total) {
        ReportProgress(n, total);
        int32_t length = 0;
        int32_t distance = kLZSRingSize - 1;
        const size_t next = find(n, length, distance);
        if (next != n) {
            // The search ran ahead over literals: write them, report each
            // that starts on a multiple of 1024 as the item it is, then the
            // item the search stopped at.
            w.Literals(input + n, next - n);
            for (size_t k = (n | 1023) + 1; k < next; k += 1024)
                ReportProgress(k, total);
            n = next;
            if (n >= total)
                break;
            ReportProgress(n, total);
        }
        const size_t left = total - n;
        if (length > 0 && static_cast<size_t>(length) > left)
            length = static_cast<int32_t>(left);
        if (length < kLZSMinMatch) {
            w.Literal(input[n]);
            ++n;
            continue;
        }
        const unsigned ringPos = static_cast<unsigned>(n - kLZSRingOffset - static_cast<size_t>(distance)) & kRingMask;
        w.Reference(ringPos, static_cast<unsigned>(length));
        n += static_cast<size_t>(length);
    }
}

// The zero lead a finder's work buffer needs: the fast search of the two
// built-in finders looks back far less than a finder called as such, and
// literals need none.
size_t LeadFor(TMatchFinder finder)
{
    if (finder == MatchFinderNone)
        return 0;
    if (!finder || finder == MatchFinder8 || finder == MatchFinder16)
        return lzsdetail::MatchSearch::kLead;
    return kLead;
}

// The encoder's work buffer: lead zero bytes, the input, kTail zero bytes.
// Only the zero bytes are cleared; the input is copied in by the caller.
struct WorkBuffer {
    WorkBuffer(size_t length, size_t lead)
        : lead(lead)
        , data(lzsdetail::Scratch::kWork, lead + length + kTail)
    {
        std::memset(data.Bytes(), 0, lead);
        std::memset(data.Bytes() + lead + length, 0, kTail);
    }
    uint8_t* Input() { return data.Bytes() + lead; }
    const uint8_t* Input() const { return data.Bytes() + lead; }
    size_t lead;
    lzsdetail::Scratch data;
};

// Encodes the input held in work (made with LeadFor(finder)) and returns the
// complete LZS data, trimmed to its size.
std::vector<uint8_t> EncodeBuiltIn(const WorkBuffer& work, size_t total, TMatchFinder finder)
{
    if (!finder)
        finder = MatchFinder16;
    const uint8_t* input = work.Input();
    // Room for the worst case (all literals); only what is written is read.
    const lzsdetail::Scratch room(lzsdetail::Scratch::kOutput, 4 + total + total / 8 + 2 + kWriteSlack);
    uint8_t* const out = room.Bytes();
    GroupWriter w(out);

    if (finder == MatchFinderNone) {
        // Every item is a literal: progress is due at each multiple of 1024.
        size_t n = 0;
        for (; n + 1024 <= total; n += 1024) {
            ReportProgress(n, total);
            w.LiteralGroups(input + n, 1024 / 8);
        }
        if (n < total) {
            ReportProgress(n, total);
            w.LiteralGroups(input + n, (total - n) / 8);
            w.Literals(input + total - (total - n) % 8, (total - n) % 8);
        }
    } else if (finder == MatchFinder8 || finder == MatchFinder16) {
        lzsdetail::MatchSearch search(input, total,
            finder == MatchFinder8 ? lzsdetail::FinderKind::Byte8 : lzsdetail::FinderKind::Pair16);
        EncodeItems(input, total, w, [&](size_t n, int32_t& length, int32_t& distance) {
            return search.NextMatch(n, total, length, distance);
        });
    } else {
        EncodeItems(input, total, w, [&](size_t n, int32_t& length, int32_t& distance) {
            const uint8_t* current = input + n;
            try {
                finder(current - kLead, current, length, distance);
            } catch (...) {
                // A failing finder costs this item its match, not the encoding.
                length = 0;
            }
            if (length > kLZSMaxMatch)
                length = kLZSMaxMatch;
            if (length >= kLZSMinMatch && (distance < 1 || distance > kLZSRingSize - 1))
                length = 0;
            return n;
        });
    }

    const size_t end = w.Finish();
    PutU32(out, static_cast<uint32_t>(end - 4));
    if (LZSProgress)
        LZSProgress(ProgressValue(static_cast<int64_t>(total)), ProgressValue(static_cast<int64_t>(total)));
    return std::vector<uint8_t>(out, out + end);
}

void CheckInputSize(uint64_t length)
{
    if (length >= kMaxInput)
        throw ELZSError("Data too large for LZS compression");
}

WorkBuffer MakeWorkBuffer(const uint8_t* data, size_t length, TMatchFinder finder)
{
    CheckInputSize(length);
    WorkBuffer work(length, LeadFor(finder));
    if (length)
        std::memcpy(work.Input(), data, length);
    return work;
}

// ------------------------------------------------------------------ outside library

using TLzsCompressProc = int (*)(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength);

constexpr char kExternalLibrary[] = "DRAVOLZS.DLL";
constexpr char kExternalExport[] = "_lzs_compress";

std::mutex g_externalLock;
vellplatform::ModuleHandle g_externalModule = nullptr;
TLzsCompressProc g_externalCompress = nullptr;

TLzsCompressProc ExternalCompressProc()
{
    std::lock_guard<std::mutex> lock(g_externalLock);
    if (!g_externalCompress) {
        vellplatform::ModuleHandle module = vellplatform::LoadModule(kExternalLibrary);
        if (module) {
            auto proc = reinterpret_cast<TLzsCompressProc>(vellplatform::ModuleExport(module, kExternalExport));
            if (proc) {
                g_externalModule = module;
                g_externalCompress = proc;
            } else {
                vellplatform::FreeModule(module);
            }
        }
    }
    return g_externalCompress;
}

std::unique_ptr<TMemoryStream> BuiltInFallback(const TMemoryStream& source, const std::string& reason)
{
    DebugLogWrite(std::string(kExternalLibrary) + ": " + reason + " - using the built-in encoder");
    return std::make_unique<TMemoryStream>(LZSCompressBuffer(source.Memory(), source.Bytes().size(), MatchFinder16));
}

} // namespace

std::vector<uint8_t> LZSCompressBuffer(const uint8_t* data, size_t length, TMatchFinder finder)
{
    return EncodeBuiltIn(MakeWorkBuffer(data, length, finder), length, finder);
}

std::unique_ptr<TMemoryStream> LZSCompressExternal(const TMemoryStream& source)
{
    const TLzsCompressProc proc = ExternalCompressProc();
    if (!proc) {
        // No outside library: the rest of the run uses the built-in encoder.
        LZSMethod = MatchFinder16;
        return std::make_unique<TMemoryStream>(
            LZSCompressBuffer(source.Memory(), source.Bytes().size(), MatchFinder16));
    }
    const size_t total = source.Bytes().size();
    CheckInputSize(total);
    const int64_t capacity = static_cast<int64_t>(total + total / 8 + 8);
    if (capacity > INT32_MAX)
        return BuiltInFallback(source, "input too large for the outside library");

    std::vector<uint8_t> out(static_cast<size_t>(capacity));
    int32_t outLength = static_cast<int32_t>(capacity);
    static const uint8_t kEmpty = 0;
    try {
        proc(total ? source.Memory() : &kEmpty, static_cast<int32_t>(total), out.data(), &outLength);
    } catch (...) {
        return BuiltInFallback(source, "_lzs_compress failed");
    }

    // The answer is outside data: a wrong length or header would be written
    // into the user's files as it stands.
    if (outLength < 4 || outLength > capacity)
        return BuiltInFallback(source,
            "_lzs_compress answered " + std::to_string(outLength) + " bytes for a capacity of "
                + std::to_string(capacity));
    if (GetU32(out.data()) != static_cast<uint32_t>(outLength - 4))
        return BuiltInFallback(source, "_lzs_compress answered a header that does not match its length");
    std::vector<uint8_t> check;
    LZSDecodeBuffer(out.data(), static_cast<size_t>(outLength), check);
    if (check.size() != total || (total && std::memcmp(check.data(), source.Memory(), total) != 0))
        return BuiltInFallback(source, "_lzs_compress answered data that does not decode to its input");

    out.resize(static_cast<size_t>(outLength));
    return std::make_unique<TMemoryStream>(std::move(out));
}

std::unique_ptr<TMemoryStream> LZSCompress(TStream& source)
{
    const TMatchFinder method = LZSMethod;
    if (method == LZSMethodExternal) {
        if (auto* memory = dynamic_cast<TMemoryStream*>(&source))
            return LZSCompressExternal(*memory);
        // The chosen method applies to every source: take a memory copy.
        TMemoryStream copy;
        copy.LoadFromStream(source);
        return LZSCompressExternal(copy);
    }
    if (method == LZSMethodTree) {
        if (!LZSProgress)
            LZSProgress = NoProgress;
        source.SetPosition(0);
        auto result = std::make_unique<TMemoryStream>();
        LZSCompressTree(source, *result, LZSProgress);
        result->SetPosition(0);
        return result;
    }

    const int64_t size = source.Size();
    CheckInputSize(static_cast<uint64_t>(std::max<int64_t>(size, 0)));
    const size_t total = static_cast<size_t>(std::max<int64_t>(size, 0));
    WorkBuffer work(total, LeadFor(method));
    source.SetPosition(0);
    source.ReadBuffer(work.Input(), static_cast<int64_t>(total));
    return std::make_unique<TMemoryStream>(EncodeBuiltIn(work, total, method));
}

void FFLZsStop()
{
    std::lock_guard<std::mutex> lock(g_externalLock);
    if (g_externalModule)
        vellplatform::FreeModule(g_externalModule);
    g_externalModule = nullptr;
    g_externalCompress = nullptr;
}
