// The library list and the lookups over it: named streams (a file beside the
// program, else a resource of a listed library), exported functions by name,
// and reordering of the list. Each module holds its own list.
#pragma once

#include <functional>
#include <string>

#include "base/StringList.h"

class TStream;
class TVellFileStream;

// The list: text = library path (or the name another unit gave), object = module handle.
// Builds it (InitLibraries) on first use.
TStringList& LibraryList();
// The one-time scan of the program folder; logs "VellStream initialized and ready" /
// "VellProc initialized and ready".
void InitLibraries();
// Loads and lists every file matching the mask (folder and pattern).
void LoadLibraries(const std::string& fileMask);
// A new read-only stream positioned at 0, or nullptr; the caller frees it.
TStream* VellStream(const std::string& name);
// Like VellStream, but the stream enters the module's garbage list.
TStream* TrackedStream(const std::string& name);
// Whether a named stream exists (file beside the program or a listed resource).
bool StreamExists(const std::string& name);
// The address of the first listed library's export of that name, or nullptr.
void* VellProc(const std::string& name);
// Reorders the list by a comparison of two module handles (negative: first before second).
void SortLibraries(const std::function<int(void*, void*)>& compare);
// The unit's stop: releases every listed module once per line and frees the list.
void FreeLibraries();
