#include "base/BaseUnits.h"

#include <exception>
#include <string>
#include <vector>

#include "base/DebugLog.h"
#include "base/VellGarbage.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"

namespace {

struct Unit {
    std::string name;
    int rank;
    TUnitProc start;
    TUnitProc stop;
    bool started = false;
};

std::vector<Unit>& Units()
{
    static auto* units = new std::vector<Unit>();
    return *units;
}

bool g_running = false;

void StartUnit(Unit& unit)
{
    if (unit.start)
        unit.start();
    unit.started = true;
}

} // namespace

void RegisterUnit(const char* name, int rank, TUnitProc start, TUnitProc stop)
{
    auto& units = Units();
    const std::string key = name ? name : "";
    for (const Unit& u : units)
        if (u.name == key)
            return;
    // Keep the list in start order: after every unit of lower or equal rank.
    auto at = units.begin();
    while (at != units.end() && at->rank <= rank)
        ++at;
    at = units.insert(at, Unit { key, rank, start, stop });
    if (g_running)
        StartUnit(*at);
}

void BaseUnitsStart()
{
    if (g_running)
        return;
    g_running = true;
    DebugLogOpen();
    // VellGarbage and VellUtil need no start: the list is made on first use.
    InitLibraries();
    BindBaseFunctions();
    // A unit's start may register more units; walk by index, in order.
    auto& units = Units();
    for (size_t i = 0; i < units.size(); ++i)
        if (!units[i].started)
            StartUnit(units[i]);
}

void BaseUnitsStop()
{
    if (!g_running)
        return;
    std::exception_ptr first;
    auto& units = Units();
    for (size_t i = units.size(); i-- > 0;) {
        Unit& unit = units[i];
        if (!unit.started)
            continue;
        unit.started = false;
        try {
            if (unit.stop)
                unit.stop();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    // The utility bindings point into listed libraries: put the stubs back
    // before the list releases them, so a late call binds again instead of
    // jumping into an unloaded module.
    try {
        UnbindBaseFunctions();
        FreeLibraries();
        GarbageCollect();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    DebugLogStop();
    g_running = false;
    if (first)
        std::rethrow_exception(first);
}

bool BaseUnitsRunning()
{
    return g_running;
}
