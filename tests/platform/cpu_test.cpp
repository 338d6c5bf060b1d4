// The worker count follows the CPU affinity mask, not the machine's size: a
// process started under `taskset -c 0,1` on a larger machine gets two workers.
#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

#include "base/OrderedWorkers.h"
#include "platform/Cpu.h"

namespace {

// The processors the calling thread may run on now.
std::vector<int> AllowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.push_back(i);
    return cpus;
}

} // namespace

TEST(UsableCpuCount, FollowsTheAffinityMask)
{
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(vellplatform::UsableCpuCount(), allowed.size());

    // Narrowed on a thread of its own (the mask belongs to a thread), to one
    // processor and to two where there are two.
    for (size_t keep : { size_t(1), size_t(2) }) {
        if (keep > allowed.size())
            continue;
        SCOPED_TRACE(keep);
        unsigned counted = 0;
        unsigned workers = 0;
        bool narrowed = false;
        std::thread probe([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t i = 0; i < keep; ++i)
                CPU_SET(allowed[i], &set);
            narrowed = sched_setaffinity(0, sizeof set, &set) == 0;
            counted = vellplatform::UsableCpuCount();
            workers = TOrderedWorkers<int>::DefaultThreads();
        });
        probe.join();
        ASSERT_TRUE(narrowed);
        EXPECT_EQ(counted, keep);
        EXPECT_EQ(workers, keep);
    }
}
