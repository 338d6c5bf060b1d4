// Integer minimum and maximum compiled into every module that needs them
// (the archive code, the sound archive, the appliers), so they work even
// where the utility library is not bound.
#pragma once

#include <cstdint>

// A when B < A, else B.
int32_t Max(int32_t a, int32_t b);
// A when B > A, else B.
int32_t Min(int32_t a, int32_t b);
