// Test library "Beta": its capital letter sorts it before "alpha" by bytes,
// after it without regard to case.
#include "base/VellExport.h"

VELL_API int Vell_TestWho()
{
    return 2;
}

VELL_API int Beta_Only()
{
    return 22;
}
