// Search and replace over every field level of an archive: pairs of (search
// text, replacement) applied to the texts and speaker names of each level
// whose entry name matches a mask and no exclusion, each changed level
// written back into the archive in place, in table-of-contents order.
//
// Decoding, searching and re-encoding a level depend on that level alone, so
// they run on several threads; reading and writing the archive stay on the
// calling thread, one entry after the other in order. A confirmation question
// or a text dump per level makes the run sequential on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gamedata/FF7Types.h"

class TFF7Level;

struct TSearchPair {
    std::string Search;   // never empty
    std::string Replace;  // never empty
};

// Where the pairs apply.
enum TSearchIn : int { siTextOnly = 0, siNamesOnly = 1, siBoth = 2 };

struct TSearchOptions {
    std::vector<TSearchPair> Pairs;
    int SearchIn = siBoth;
    bool CaseSensitive = false;
    // false: a scan only; levels in which a pair applies are counted as
    // Found and nothing is re-encoded or written.
    bool WriteChanges = true;
};

// Asked once per item and pair when the field holds the needle (the search
// text, upper-cased when the search ignores case), before anything is
// replaced: true to replace.
using TSearchConfirm = std::function<bool(const TFF7TextItem& item, const TSearchPair& pair,
                                          const std::string& needle, bool inName)>;

// Replaces every occurrence of the pair's search text in field (letters a to
// z compared without case unless caseSensitive) by the replacement as typed.
// After a replacement the search goes on from the first position at which a
// match can reach past the inserted text, so a match lying wholly inside a
// replacement is never taken (a replacement holding its own search text
// cannot loop), while a match the replacement forms with what follows still
// is: ("ab", "a") turns "abb" into "a". A field longer than maxLength after a
// replacement is cut to it. Returns the number of replacements.
int ReplaceInField(std::string& field, const TSearchPair& pair, bool caseSensitive, size_t maxLength = std::string::npos);

// Applies every pair in order to every item's text, then to its speaker name,
// as options say; each item is stored back into the level. True when
// anything was replaced. confirm may be empty (no questions).
bool ReplaceInLevel(TFF7Level& level, const TSearchOptions& options, const TSearchConfirm& confirm = {});

// True when the entry is examined: mask matches name (case-sensitively, "*"
// and "?"), and no non-empty exclusion matches it (both upper-cased).
bool SearchEntryMatches(const std::string& name, const std::string& mask, const std::vector<std::string>& exclusions);

struct TSearchCallbacks {
    // Before entry index (of count) is looked at; calling thread.
    std::function<void(int32_t index, int32_t count, const std::string& name)> Progress;
    // Before a changed level is written.
    std::function<void(const std::string& name)> Writing;
    // Debug log lines.
    std::function<void(const std::string& line)> Log;
    // Called on the calling thread, about every 20 ms, while other threads work.
    std::function<void()> Idle;
    // Set: asked before replacing (see TSearchConfirm); the run is sequential.
    TSearchConfirm Confirm;
    // Set: receives every examined level with text items, before any
    // replacement; the run is sequential.
    std::function<void(const TFF7Level& level, const std::string& name)> Dump;
};

struct TSearchResult {
    int32_t Entries = 0;     // table-of-contents entries
    int32_t Examined = 0;
    int32_t Failed = 0;      // examined without text items, or not loadable
    int32_t Found = 0;       // levels in which a pair applied
    int32_t Edited = 0;      // changed and written
    int32_t NotWritten = 0;  // changed but not written (the archive refused it)
    std::vector<std::string> Report;  // one line per examined entry
};

// Runs the search over the archive. threads 0 means one per processor the
// process may run on (its CPU affinity). Raises EFOpenError / ELGPError when
// the archive cannot be opened, and what a write into the archive raises;
// levels written so far stay written. A level that cannot be read or loaded
// is reported and counted as failed, and the run goes on.
TSearchResult SearchReplaceArchive(const std::string& archive, const std::string& mask,
                                   const std::vector<std::string>& exclusions, const TSearchOptions& options,
                                   const TSearchCallbacks& callbacks, unsigned threads = 0);
