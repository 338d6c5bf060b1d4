// One export macro for every named entry a module offers to the others.
#pragma once

#define VELL_EXPORT __attribute__((visibility("default")))
#define VELL_API extern "C" VELL_EXPORT
