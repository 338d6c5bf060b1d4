// The module's bindings of the 27 utility functions of the utility library.
// Each is a routine variable with the export's name: callers simply write
// Vell_BeginsWith(text, prefix). Before binding a variable holds its
// first-use stub (base/BaseAssert.h), which binds everything and then
// forwards the call; after binding it holds the first listed library's
// export of that name, or, when no library exports it, a stub that raises
// EMissingFunction naming the function. A variable is therefore always safe
// to call.
#pragma once

#include <string>

#include "vellamor/VellamorApi.h"

#define VELL_DECLARE_UTILITY_VARIABLE(name) extern T##name* name;
VELL_UTILITY_FUNCTIONS(VELL_DECLARE_UTILITY_VARIABLE)
#undef VELL_DECLARE_UTILITY_VARIABLE

// Binds all 27 variables once per module; later calls return at once.
// Loads "VELLAMOR.DLL" (libvellamor.so in the program folder) and appends the
// line ("vellamor.dll", handle) to the library list, or logs
// "Warning! Fatal error in baseutil: Vellamor.dll not loaded" and goes on.
// Each variable then gets VellProc(name), which searches the whole library
// list in order and logs the outcome. Never throws for a missing library or
// function.
void BindBaseFunctions();

// The unit's stop: puts every variable back to its first-use stub and clears
// the bound flag, so that no variable keeps pointing into a library that the
// library list is about to release; a later call binds afresh. Call it before
// FreeLibraries.
void UnbindBaseFunctions();

// True when the variable of that utility name holds a library's routine
// (neither its first-use stub nor its missing-function stub). False for an
// unknown name.
bool BaseFunctionBound(const std::string& name);
