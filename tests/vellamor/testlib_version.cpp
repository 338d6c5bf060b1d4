// A small library that only carries (or lacks) a version record, for the
// version functions' tests.
#include "base/VellExport.h"

VELL_API int UtilTestLibraryMarker()
{
    return 1;
}
