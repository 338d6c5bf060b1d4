// The explicit start and stop of the units of a module, in the design's unit
// order, so nothing depends on the order of static constructors or
// destructors across modules. Each module that compiles the base units calls
// BaseUnitsStart() once before its own work (a program from main, a library
// from its init) and BaseUnitsStop() once at the end (a program before it
// returns from main, a library from its fini). Used from one thread only.
//
// Base units, in start order: VellMem (bound by the module's operators, no
// start), DebugLog (opens the log), VellGarbage, VellUtil, Vellstream (scans
// the library list), BaseAssert, baseutil (binds the utility functions).
// Later units (archive, text code, editing functions, console, ...) register
// their own start and stop with RegisterUnit; they start after the base
// units in order of rank and stop in reverse, before the base units stop.
// Stop order of the base units: Vellstream releases the libraries, then
// VellGarbage frees the leftover objects, then DebugLog writes "LOG.TXT".
#pragma once

using TUnitProc = void (*)();

// Ranks of the later subsystems (lower starts earlier); a unit may use any
// value in between to fall into place.
constexpr int kUnitRankArchive = 300;
constexpr int kUnitRankGameData = 400;
constexpr int kUnitRankEditor = 500;
constexpr int kUnitRankTools = 600;
constexpr int kUnitRankConsole = 700;

// Registers a later unit (name for the caller's own reference; start or stop
// may be null). Units of equal rank start in registration order. A unit
// registered while the units are running is started at once and stopped
// with the rest. Registering the same name twice does nothing.
void RegisterUnit(const char* name, int rank, TUnitProc start, TUnitProc stop);

// Starts the base units, then the registered ones. Does nothing when already
// started. An exception from a registered unit's start passes to the caller;
// the units started before it stay started, and BaseUnitsStop stops them.
void BaseUnitsStart();

// Stops the started registered units in reverse order, then the base units:
// Vellstream (FreeLibraries), VellGarbage (GarbageCollect), DebugLog (saves
// the log). Does nothing when not started. A stop that raises does not keep
// the units after it from stopping; the first such exception is passed on
// once every unit has stopped.
void BaseUnitsStop();

// True between BaseUnitsStart and BaseUnitsStop.
bool BaseUnitsRunning();
