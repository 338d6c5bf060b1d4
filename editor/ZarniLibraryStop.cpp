// The stop a host calls when it loaded libzarni.so only as a library (the
// patch programs take the text functions from it): the library's own library
// list, which it builds on first use, is released by this explicit call
// instead of being left to process exit. While the editor itself runs in the
// process, its units stop at the end of ZarniMain and this does nothing.
#include "base/BaseUnits.h"
#include "base/DebugLog.h"
#include "base/VellExport.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"

VELL_API void Zarni_LibraryStop()
{
    if (BaseUnitsRunning())
        return;
    try {
        UnbindBaseFunctions();
        FreeLibraries();
    } catch (...) {
        // A stop never throws into its host.
    }
}
