// How many processors this process may run on.
#pragma once

namespace vellplatform {

// The number of processors in the calling thread's CPU affinity mask, which
// the threads it starts inherit: under `taskset -c 0,1` on an eight-core
// machine this is 2, not 8. Falls back to the number of processors the
// system reports when the mask cannot be read. Always at least 1.
unsigned UsableCpuCount();

} // namespace vellplatform
