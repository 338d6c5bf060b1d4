// A library that exports one utility name of its own, to show that the first
// listed library exporting a name supplies it.
#include <cstdint>

#include "base/VellExport.h"

// Recognisably not the utility library's maximum.
VELL_API int32_t Vell_Max(int32_t a, int32_t b)
{
    return 1000 + a + b;
}
