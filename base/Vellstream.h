// The library list and the lookups over it: named streams (a file beside the
// program, else a resource of a listed library), exported functions by name,
// and reordering of the list. Each module holds its own list. Used from the
// user-interface thread only.
//
// The list holds every "*.so" file of the program folder that loads, sorted by
// name without regard to case and listed under its full path, then the
// program's own modules: the library named after the program ("libzarni.so"
// for "zarni") and the running program itself (listed as program folder + its
// file name), so every other library's exports win over the program's; other
// units append their own lines after that. Line order is lookup order.
#pragma once

#include <functional>
#include <string>

#include "base/StringList.h"

class TStream;
class TVellFileStream;

// The list: text = library path (or the name another unit gave), object =
// module handle. Other units may append lines (AddObject of text and a handle
// they loaded; the handle is released with the list). Builds the list
// (InitLibraries) on first use.
TStringList& LibraryList();
// The one-time scan of the program folder; logs "VellStream initialized and
// ready", "VellProc: Got library <file>" per listed file, and "VellProc
// initialized and ready". Later calls do nothing until FreeLibraries.
void InitLibraries();
// Loads and lists every file matching the mask (folder and pattern, e.g.
// folder + "*.so"), in name order without regard to case; hidden files and
// folders are not considered, and a file that does not load is skipped
// without a message.
void LoadLibraries(const std::string& fileMask);
// A new read-only stream positioned at 0, or nullptr; the caller frees it.
// The name (cut to 255 characters) is looked up as a file in the program
// folder, matched without regard to case, then (only for a name given to
// AddUserDataStream) as a file in the user's data folder, then as a resource
// of each listed library in list order. A name that is not a bare name (a folder separator,
// "..") is never located. Logs "VellStream <name> located from external
// file", "... located as resource in library <text>", or "VellStream <name>
// not located!". Never throws.
TStream* VellStream(const std::string& name);
// Like VellStream, but the stream (TVellFileStream or TVellResourceStream)
// enters the module's garbage list. When simply nothing holds the name it
// returns nullptr without a log line; "not located!" is logged only for a
// failure (a refused name, a file that exists but does not open). Never throws.
TStream* TrackedStream(const std::string& name);
// Whether a named stream exists (file beside the program or a listed
// resource), by the same rules as VellStream. No log lines; never throws.
bool StreamExists(const std::string& name);
// The address of the first listed library's own export of exactly that name
// (cut to 255 characters), or nullptr. Logs "VellProc: Function <name> found
// in library <text>" or "VellProc: Couldn't locate function <name>".
void* VellProc(const std::string& name);
// Reorders the list by a comparison of two module handles (negative: first
// before second). Lines that compare equal keep their listed order; every line
// keeps its own text, also when two lines share a handle. Logs "VellProc:
// Sorting source libraries".
void SortLibraries(const std::function<int(void*, void*)>& compare);
// Marks a named stream as one the program writes into the user's data folder
// (where it keeps what it cannot write beside itself); the lookups search that
// folder, after the program folder, for such names only. Names compare
// without regard to case. Kept for the life of the module.
void AddUserDataStream(const std::string& name);
// The unit's stop: logs "VellProc cleaning up", releases every listed module
// once per line in list order, frees the list and logs "VellStream & VellProc
// finalized". A later use builds a fresh list.
void FreeLibraries();
