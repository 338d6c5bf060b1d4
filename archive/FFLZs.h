// LZS: the game's compressed form of field files, also used for the level
// files and patches this system writes. An LZSS variant with a 4096-byte ring
// and a 4-byte header:
//
//   offset 0: unsigned 32-bit little-endian count of the body bytes that follow
//   offset 4: groups of one flag byte (least significant bit first, 1 = literal)
//             followed by up to eight items; only the last group may be short.
//   literal:   one byte;
//   reference: b0 b1, ring position P = b0 | (b1 & 0xF0) << 4, length
//              L = (b1 & 0x0F) + 3. Output byte k sits at ring position
//              (k + 4078) mod 4096, so a reference at output position n copies
//              from d = (n - 18 - P) mod 4096 bytes back, byte by byte (d < L
//              repeats), bytes before the output start reading as 0. A ring
//              position naming the byte about to be written (d = 0) reads the
//              byte 4096 back, as a real 4096-byte ring would.
//
// Decoders: LZSDecompressFast / LZSDecodeBuffer (in memory, no hooks) and
// LZSDecompress (stream reads, debug log lines, progress).
// Encoders: LZSCompress follows the process-wide LZSMethod: the built-in
// encoder with one of the three match finders, the outside library
// "DRAVOLZS.DLL" (libdravolzs.so in the program folder, export _lzs_compress),
// or the binary-tree encoder of FFLzs2.h.
//
// Data is treated as LZS by callers when its first 32 bits equal its length
// minus 4 (LZSLooksCompressed); the decoders themselves never check the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Streams.h"

// A plain progress routine: position and maximum of the work done so far.
using TProgressProc = void (*)(int32_t position, int32_t maximum);

// Progress of LZS coding; empty until a client assigns it and called only when
// assigned. LZSDecompress calls it before an item that starts on a multiple of
// 1024 input bytes and once at the end; the built-in encoder at every item
// that starts on a multiple of 1024 input bytes and once at the end; the tree
// encoder about every 1024 input bytes.
extern TProgressProc LZSProgress;

// The empty progress routine LZSCompress installs as LZSProgress when the tree
// method runs with no hook assigned.
void NoProgress(int32_t position, int32_t maximum);

// The process-wide LZSProgress hook must not be called from worker threads:
// while one of these lives, the hook is the empty routine (which the tree
// encoder would otherwise set itself); the old hook comes back afterwards.
// Made and destroyed on the calling thread, around the workers' lifetime.
class TQuietLZSProgress {
public:
    // Silent only when `quiet` (when more than one worker runs); otherwise
    // the hook is left as it is, also at the end.
    explicit TQuietLZSProgress(bool quiet = true) : active_(quiet), saved_(LZSProgress)
    {
        if (active_)
            LZSProgress = NoProgress;
    }
    ~TQuietLZSProgress()
    {
        if (active_)
            LZSProgress = saved_;
    }
    TQuietLZSProgress(const TQuietLZSProgress&) = delete;
    TQuietLZSProgress& operator=(const TQuietLZSProgress&) = delete;

private:
    bool active_;
    TProgressProc saved_;
};

// The ring offset (output byte 0 sits at ring position 4096 - 18) and the
// shortest reference, shared by the decoders and the built-in encoder.
constexpr int kLZSRingOffset = 18;
constexpr int kLZSMinMatch = 3;
constexpr int kLZSMaxMatch = 18;
constexpr int kLZSRingSize = 4096;

// True when data has the shape of LZS data: at least 4 bytes, and the first
// 32 bits, read as a signed little-endian count, equal length - 4.
bool LZSLooksCompressed(const uint8_t* data, size_t length);

// ---------------------------------------------------------------- decoders

// Decodes LZS data in memory: input (header included, not checked) is decoded
// from offset 4 to inputLength. output is replaced by the decoded bytes. An
// input shorter than 4 bytes decodes to nothing; an item cut off by the end of
// the input produces nothing. Never reads outside [input, input+inputLength).
// Always answers true. Decodes straight into output (the first 4 KB or so on
// the stack, then copied), which it first reserves at 4 times the input and
// grows beyond that only as the data needs (the decoded length is bounded by
// about 8.5 times the input length).
bool LZSDecodeBuffer(const uint8_t* input, size_t inputLength, std::vector<uint8_t>& output);

// Decodes the whole content of source (from offset 0 of its memory, whatever
// its position) with LZSDecodeBuffer. The result's size is the decoded length
// and its position 0; source is not changed. No log lines, no progress.
std::unique_ptr<TMemoryStream> LZSDecompressFast(const TMemoryStream& source);

// Decodes source through stream reads: sets its position to 4 and decodes to
// its end. Writes "Setup to decompress" and "Done!" to the debug log and calls
// LZSProgress (see above), ending with (size, size). The result's position is
// at its end. Raises the stream's EReadError when the data ends inside an item
// (the partial result is discarded). A source shorter than 4 bytes gives an
// empty result.
std::unique_ptr<TMemoryStream> LZSDecompress(TStream& source);

// ---------------------------------------------------------------- encoders

// The match finder of the built-in encoder. windowStart is always
// current - 4095 and the 4095 bytes before the input and 64 bytes after it
// read as zero. On return a length below 3 means no match; otherwise distance
// (1 to 4095) is how far back the match starts. The encoder cuts the length
// to the input left and to 18.
using TMatchFinder = void (*)(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance);

// Exhaustive nearest-first searches over distances 2 to 4095: the longest
// count wins, the nearest among equal counts; 18 ends the search.
// MatchFinder8 counts byte by byte, at most min(18, d - 1) bytes at distance d;
// MatchFinder16 counts in pairs then one odd byte, at most d (odd d) or d - 1
// (even d), 18 at most, and nothing at distance 2.
void MatchFinder8(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance);
void MatchFinder16(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance);
// Answers length 0 at once: literals only.
void MatchFinderNone(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance);
// Markers that select the outside library and the tree encoder. Only their
// addresses matter; called as finders they answer no match.
void LZSMethodExternal(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance);
void LZSMethodTree(const uint8_t* windowStart, const uint8_t* current, int32_t& length, int32_t& distance);

// The process-wide compression choice; MatchFinder16 at start. An empty value
// counts as MatchFinder16.
extern TMatchFinder LZSMethod;

// Compresses the whole of source (from its first byte, whatever its position)
// with the method in LZSMethod and returns the complete LZS data (header and
// body) at position 0; the caller owns it. With the external method, a source
// that is not a memory stream is copied into one first. With the tree method
// an empty LZSProgress becomes NoProgress. Raises the source's read errors,
// and ELZSError for a source of 2 GB or more.
std::unique_ptr<TMemoryStream> LZSCompress(TStream& source);

// The built-in encoder over a buffer, with the given match finder (an empty
// finder counts as MatchFinder16). Reports LZSProgress. Returns the complete
// LZS data. MatchFinder8, MatchFinder16 and MatchFinderNone run an equivalent
// fast search that writes exactly what calling them would; any other finder is
// called once per item: a length above 18 is cut to 18, and an item whose
// finder throws, or answers a distance outside 1 to 4095, is written as a
// literal. Raises ELZSError for 2 GB or more.
std::vector<uint8_t> LZSCompressBuffer(const uint8_t* data, size_t length, TMatchFinder finder);

// The outside method: compresses the whole of source with _lzs_compress of
// "DRAVOLZS.DLL", loaded on first use. When the library does not load or lacks
// the export, LZSMethod becomes MatchFinder16 and the built-in encoder's result
// is returned. An answer that is not sound LZS data of source (length beyond
// the capacity given or below 4, header not equal to length - 4, or a body that
// does not decode to source) is logged and replaced by the built-in encoder's
// result with MatchFinder16. No progress is reported.
std::unique_ptr<TMemoryStream> LZSCompressExternal(const TMemoryStream& source);

// The unit's stop: releases the outside library if it was loaded, so the next
// external compression loads it afresh.
void FFLZsStop();
