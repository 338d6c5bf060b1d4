// Test library "gamma": depends on "delta", which is not in the program
// folder, so delta's exports and resources are reachable through gamma's
// handle but are not gamma's own.
#include "base/VellExport.h"

extern "C" int Delta_Only();

VELL_API int Gamma_Only()
{
    return Delta_Only() + 1;
}
