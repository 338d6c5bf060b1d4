// Test library "delta": a dependency of gamma, kept outside the program folder.
#include "base/VellExport.h"

VELL_API int Delta_Only()
{
    return 44;
}
