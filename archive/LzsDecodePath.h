// Which form of the LZS decoder's fast path runs. The decoder picks the best
// form the processor runs (a form with the AVX-512 byte permutes where the
// processor has them, else the plain one); the tests also run the plain form
// on machines that have the other, so that both are checked there.
//
// Internal to the LZS unit and its tests.
#pragma once

namespace lzsdetail {

enum class DecodePath { Best, Plain };

// Applies to every later decode, on every thread.
void SetDecodePath(DecodePath path);

// Whether the best form on this processor is other than the plain one.
bool WideDecodeAvailable();

} // namespace lzsdetail
