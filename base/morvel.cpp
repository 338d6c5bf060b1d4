/*
 * Picks by one strict signed comparison, so ties return b.
 */
#include "base/morvel.h"

int32_t Max(int32_t a, int32_t b)
{
    return b < a ? a : b;
}

int32_t Min(int32_t a, int32_t b)
{
    return b > a ? a : b;
}
