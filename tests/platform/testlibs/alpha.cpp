// Test library "alpha": listed first in its folder.
#include "base/VellExport.h"

VELL_API int Vell_TestWho()
{
    return 1;
}

VELL_API int Alpha_Only()
{
    return 11;
}

// Not exported: hidden like everything not marked.
extern "C" int Alpha_Hidden()
{
    return 12;
}
