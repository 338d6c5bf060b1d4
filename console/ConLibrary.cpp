// The console library's main block: it starts its own copies of the base
// units when it is loaded and stops them when it is unloaded, which frees the
// stream and list objects that commands made and nobody freed.
#include "base/BaseUnits.h"

namespace {

__attribute__((constructor)) void ConsoleLibraryStart()
{
    try {
        BaseUnitsStart();
    } catch (...) {
        // A library must not throw out of its loader; the units that started
        // are stopped at unload.
    }
}

__attribute__((destructor)) void ConsoleLibraryStop()
{
    try {
        BaseUnitsStop();
    } catch (...) {
    }
}

}  // namespace
