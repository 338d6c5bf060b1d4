#include "platform/Cpu.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vellplatform {

unsigned UsableCpuCount()
{
    // The mask must be at least as large as the kernel's; grow it until the
    // kernel accepts it, for machines with more processors than a cpu_set_t
    // holds.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        const int got = sched_getaffinity(0, bytes, set);
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0)
            return count > 0 ? static_cast<unsigned>(count) : 1u;
        if (errno != EINVAL)
            break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace vellplatform
