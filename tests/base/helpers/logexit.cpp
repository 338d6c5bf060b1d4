// A program that runs the base units as a deliverable does, for the tests of
// the debug log file at exit. Copied into a scratch folder and run there.
//   logexit orderly   writes lines, stops the units and returns
//   logexit killed    writes lines and ends without stopping the units
#include <unistd.h>

#include <cstring>

#include "base/BaseUnits.h"
#include "base/DebugLog.h"

int main(int argc, char** argv)
{
    const bool orderly = argc > 1 && std::strcmp(argv[1], "orderly") == 0;
    DebugLogWrite("written before start");
    BaseUnitsStart();
    DebugLogWrite("line two");
    if (!orderly)
        ::_exit(3);
    BaseUnitsStop();
    return 0;
}
