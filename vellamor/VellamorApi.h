// The utility library's public interface: the 27 utility functions (reached
// by every module through the by-name binding of base/baseutil.h, never by
// linking), the types they exchange, and the six allocator entries of the
// shared heap (imported statically by the modules that share it).
//
// All modules are built against one libstdc++, so std::string and TStringList
// may cross the boundary even though the entries have C linkage.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/VellExport.h"

class TStringList;

// A set of 256 bits, one per character code.
using TVellCharSet = std::bitset<256>;

// The set holding exactly the characters of the text.
inline TVellCharSet VellCharSet(std::string_view chars)
{
    TVellCharSet set;
    for (const char c : chars)
        set.set(static_cast<unsigned char>(c));
    return set;
}

// Attribute bits of a search record.
constexpr int32_t kVellAttrReadOnly = 0x01;
constexpr int32_t kVellAttrArchive = 0x20;

// What Vell_GetFileRec reports about the first matching file.
struct TVellSearchRec {
    int64_t time = 0; // last modification, seconds since 1970-01-01 UTC
    int64_t size = 0; // bytes
    int32_t attr = 0; // kVellAttr* bits
    std::string name; // file name without its folder
};

// The heap's status, in the order of the classic ten counts. All figures are
// bytes of this process's C heap, in 64 bits so large heaps never wrap.
// totalAddrSpace = totalUncommitted + totalCommitted;
// totalCommitted = totalAllocated + totalFree + overhead;
// totalFree = freeSmall + freeBig + unused.
struct THeapStatus {
    uint64_t totalAddrSpace = 0;
    uint64_t totalUncommitted = 0;
    uint64_t totalCommitted = 0;
    uint64_t totalAllocated = 0;
    uint64_t totalFree = 0;
    uint64_t freeSmall = 0;
    uint64_t freeBig = 0;
    uint64_t unused = 0;
    uint64_t overhead = 0;
    uint64_t heapErrorCode = 0;
};

// ---------------------------------------------------------------------------
// Routine types of the 27 utility functions. Callers hold a pointer of type
// TVell_<Name>* (see base/baseutil.h); the library defines Vell_<Name>.
//
// Token arrays: `tokens` points at `slotCount` caller-owned strings. Every slot
// is cleared first; each token goes into the next slot, and once the last slot
// is used every further token is appended to it. The result is the number of
// slots used (0..slotCount). A slotCount of 0 or less stores nothing and
// answers 0 (tokens may then be null).
// ---------------------------------------------------------------------------

// Splits at every delimiter; leading and doubled delimiters give empty tokens,
// a trailing one gives none ("a,,b" -> a, "", b; "a," -> a; "," -> "").
using TVell_StrTokenize
    = int(const std::string& text, std::string* tokens, int slotCount, const TVellCharSet& delimiters);
// Clears the list, adds the tokens Vell_StrTokenize finds, answers the list's count.
using TVell_StrSLTokenize = int(const std::string& text, TStringList& list, const TVellCharSet& delimiters);
// As Vell_StrTokenize, split at each leftmost occurrence of a separator text;
// an empty separator never matches.
using TVell_StrStrTokenize
    = int(const std::string& text, std::string* tokens, int slotCount, const std::string& separator);
// Splits at `delimiter`; only the first quoted section of the remaining text
// shields delimiters, and quotes are removed from every token but the last.
using TVell_StrQuotesTokenize
    = int(const std::string& text, std::string* tokens, int slotCount, char delimiter, char quote);
// Command-line split: the list is not cleared, runs of delimiters separate
// like one, quotes group, a doubled quote stands for itself. Answers the
// list's count afterwards; an empty text answers 0 and leaves the list alone.
using TVell_StrQuotesSLTokenize
    = int(const std::string& text, TStringList& list, const TVellCharSet& delimiters, const TVellCharSet& quotes);
// $TMPDIR, else /tmp, ending in "/".
using TVell_TempPath = std::string();
// The settings folder $XDG_CONFIG_HOME/vellamor/ (default ~/.config/vellamor/),
// created on demand, ending in "/". No length limit.
using TVell_WindowsPath = std::string();
// "1023 bytes", "1.50 KB", "100 KB", "1.00 MB", "2.00 GB" (the locale's
// separators). Takes 64 bits so heap figures never wrap.
using TVell_FileSizeStr = std::string(int64_t size);
// The text with every oldChar replaced by newChar.
using TVell_SwapChar = std::string(const std::string& text, char oldChar, char newChar);
// The text without any occurrence of c.
using TVell_RemoveChar = std::string(const std::string& text, char c);
// Case-sensitive mask match: ";" separates alternatives, a leading "/" negates
// ("//" is a literal "/"), "*" and "?" as wildcards, no backtracking after "*".
// An empty pattern matches only the empty name.
using TVell_MatchWildcard = bool(const std::string& pattern, const std::string& name);
// red + green * 256 + blue * 65536.
using TVell_MakeColor = uint32_t(uint8_t red, uint8_t green, uint8_t blue);
// Sets block to a new zero-filled block of `size` bytes from the C library
// (not counted in the shared heap), or null when refused.
using TVell_GlobalGetMem = void(void*& block, uint32_t size);
// Releases a block of Vell_GlobalGetMem and sets block to null.
using TVell_GlobalFreeMem = void(void*& block);
// Decimal text with a sign always shown: 0 -> "+0", 12 -> "+12", -12 -> "-12".
using TVell_IntToFullStr = std::string(int32_t value);
// Number of occurrences of c in the text.
using TVell_CountChar = int(const std::string& text, char c);
// True when the text is a 32-bit integer: leading spaces, optional sign, then
// decimal digits or a hex prefix ("$", "x", "X", "0x", "0X") and hex digits,
// nothing after.
using TVell_IsNumeric = bool(const std::string& text);
// A when B < A, else B.
using TVell_Max = int32_t(int32_t a, int32_t b);
// A when B > A, else B.
using TVell_Min = int32_t(int32_t a, int32_t b);
// A when A > B, else B.
using TVell_MaxF = float(float a, float b);
// A when A < B, else B.
using TVell_MinF = float(float a, float b);
// The text starts with the prefix (an empty prefix always does).
using TVell_BeginsWith = bool(const std::string& text, const std::string& prefix);
// The text ends with the suffix (an empty suffix always does).
using TVell_EndsWith = bool(const std::string& text, const std::string& suffix);
// The running program's file version: low 32 bits major << 16 | minor, high 32
// bits release << 16 | build; 0 when the program carries no version record.
using TVell_AppVersion = uint64_t();
// The running program's version as "%d.%d.%d build %d", or "unknown".
using TVell_ReadVersionInfo = std::string();
// The named file's version as "%d.%d.%d build %d", or "unknown".
using TVell_ReadFileVersionInfo = std::string(const std::string& fileName);
// Finds the first ordinary file matching the name (wildcards "*" and "?" in
// its last component, letters compared without regard to case; an exact
// spelling wins). Hidden files (leading dot), folders and special files are
// never found. Fills rec and answers true on a match; rec is untouched otherwise.
using TVell_GetFileRec = bool(const std::string& fileName, TVellSearchRec& rec);

// The 27 names in binding order; X(name) for each.
#define VELL_UTILITY_FUNCTIONS(X)                                                                                      \
    X(Vell_StrTokenize)                                                                                                \
    X(Vell_StrSLTokenize)                                                                                              \
    X(Vell_StrStrTokenize)                                                                                             \
    X(Vell_StrQuotesTokenize)                                                                                          \
    X(Vell_StrQuotesSLTokenize)                                                                                        \
    X(Vell_TempPath)                                                                                                   \
    X(Vell_WindowsPath)                                                                                                \
    X(Vell_FileSizeStr)                                                                                                \
    X(Vell_SwapChar)                                                                                                   \
    X(Vell_RemoveChar)                                                                                                 \
    X(Vell_MatchWildcard)                                                                                              \
    X(Vell_MakeColor)                                                                                                  \
    X(Vell_GlobalGetMem)                                                                                               \
    X(Vell_GlobalFreeMem)                                                                                              \
    X(Vell_IntToFullStr)                                                                                               \
    X(Vell_CountChar)                                                                                                  \
    X(Vell_IsNumeric)                                                                                                  \
    X(Vell_Max)                                                                                                        \
    X(Vell_Min)                                                                                                        \
    X(Vell_MaxF)                                                                                                       \
    X(Vell_MinF)                                                                                                       \
    X(Vell_BeginsWith)                                                                                                 \
    X(Vell_EndsWith)                                                                                                   \
    X(Vell_AppVersion)                                                                                                 \
    X(Vell_ReadVersionInfo)                                                                                            \
    X(Vell_ReadFileVersionInfo)                                                                                        \
    X(Vell_GetFileRec)

// The library's own definitions. Other modules never see these declarations:
// there the same names are the bound variables of base/baseutil.h.
#ifdef VELLAMOR_EXPORTS
#define VELL_DECLARE_UTILITY_EXPORT(name) VELL_API T##name name;
VELL_UTILITY_FUNCTIONS(VELL_DECLARE_UTILITY_EXPORT)
#undef VELL_DECLARE_UTILITY_EXPORT
#endif

// ---------------------------------------------------------------------------
// The shared heap: the C library's allocator, safe for any thread of any
// module (each thread works in an arena of its own), with counts of the
// blocks and bytes it holds. Blocks carry no header, so a block of SysGetMem
// may also be released by free() (and the reverse); only the counts then
// stop adding up. In a process whose program carries the heap binding
// (base/VellMem.cpp, in libzarni.so) every operator new and delete of the
// process comes here, the C++ run time's and Qt's included, so the counts
// cover every C++ object of the process; memory taken with malloc() directly
// (Qt's strings and arrays, C libraries) is in GetHeapStatus's figures only.
// ---------------------------------------------------------------------------

// A new block of at least `size` bytes, or null when the C library refuses.
VELL_API void* SysGetMem(size_t size);
// Releases a block; answers 0 (null is accepted and ignored).
VELL_API int SysFreeMem(void* block);
// Resizes a block (it may move); null block = SysGetMem; size 0 releases the
// block and answers null. On failure answers null and leaves the block as it was.
VELL_API void* SysReallocMem(void* block, size_t size);
// Real figures of this process's C heap (everything malloc() holds).
VELL_API THeapStatus GetHeapStatus();
// Number of blocks now allocated through the entries above.
VELL_API uint64_t GetAllocMemCount();
// Number of bytes (usable sizes) now allocated through the entries above.
VELL_API uint64_t GetAllocMemSize();
