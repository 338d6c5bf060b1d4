// The allocator entries of the utility library: counts of blocks and bytes,
// resizing, thread safety and the heap status record.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/vellamor/VellamorLib.h"

namespace {

// Expands to a declaration and a check, so it needs a line of its own in a test body. The local
// variable hides the declared function of the same name, so later calls go to the library's
// export. A missing export ends the test at once.
#define USE_HEAP(name)                                                                                                 \
    VELLAMOR_HEAP_PROC(name);                                                                                          \
    ASSERT_NE(name, nullptr)

} // namespace

TEST(VellAllocator, CountsFollowEveryBlock)
{
    USE_HEAP(SysGetMem);
    USE_HEAP(SysFreeMem);
    USE_HEAP(GetAllocMemCount);
    USE_HEAP(GetAllocMemSize);
    // Other blocks may already be in use, so the checks compare with these starting figures and
    // not with zero.
    const uint64_t blocks = GetAllocMemCount();
    const uint64_t bytes = GetAllocMemSize();

    void* a = SysGetMem(100);
    void* b = SysGetMem(1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::memset(a, 1, 100);
    std::memset(b, 2, 1000);
    EXPECT_EQ(GetAllocMemCount(), blocks + 2);
    // The allocator may round sizes up, so 1100 bytes is a lower bound. After both blocks are
    // freed the figure must return exactly.
    EXPECT_GE(GetAllocMemSize(), bytes + 1100);

    EXPECT_EQ(SysFreeMem(a), 0);
    EXPECT_EQ(GetAllocMemCount(), blocks + 1);
    EXPECT_EQ(SysFreeMem(b), 0);
    EXPECT_EQ(GetAllocMemCount(), blocks);
    EXPECT_EQ(GetAllocMemSize(), bytes);

    // Releasing null succeeds with 0 and must not lower the count.
    EXPECT_EQ(SysFreeMem(nullptr), 0);
    EXPECT_EQ(GetAllocMemCount(), blocks);
}

TEST(VellAllocator, ReallocKeepsContentsAndCounts)
{
    USE_HEAP(SysReallocMem);
    USE_HEAP(SysFreeMem);
    USE_HEAP(GetAllocMemCount);
    USE_HEAP(GetAllocMemSize);
    const uint64_t blocks = GetAllocMemCount();
    const uint64_t bytes = GetAllocMemSize();

    // A null block is a new block.
    char* p = static_cast<char*>(SysReallocMem(nullptr, 16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789abcdef", 16);
    EXPECT_EQ(GetAllocMemCount(), blocks + 1);

    // Growing may move the block, so only the returned pointer is valid afterwards. The 16 bytes
    // must come along, and the count stays, as it is still one block.
    p = static_cast<char*>(SysReallocMem(p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    EXPECT_EQ(GetAllocMemCount(), blocks + 1);
    EXPECT_GE(GetAllocMemSize(), bytes + 100000);

    p = static_cast<char*>(SysReallocMem(p, 8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "01234567", 8), 0);
    // The byte figure has to fall when a block shrinks, not only when it is freed.
    EXPECT_LT(GetAllocMemSize(), bytes + 100000);

    // Size 0 releases the block.
    EXPECT_EQ(SysReallocMem(p, 0), nullptr);
    EXPECT_EQ(GetAllocMemCount(), blocks);
    EXPECT_EQ(GetAllocMemSize(), bytes);
}

TEST(VellAllocator, EveryThreadMayUseIt)
{
    USE_HEAP(SysGetMem);
    USE_HEAP(SysFreeMem);
    USE_HEAP(SysReallocMem);
    USE_HEAP(GetAllocMemCount);
    USE_HEAP(GetAllocMemSize);
    const uint64_t blocks = GetAllocMemCount();
    const uint64_t bytes = GetAllocMemSize();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it; the rest may be
        // captured by reference, as the threads are joined before those locals end.
        threads.emplace_back([&, t] {
            std::vector<void*> held;
            for (int i = 0; i < 500; ++i) {
                // Sizes run from 16 to 315 and differ between threads: i = 50 in thread 3 gives
                // 353 % 300 = 53, so 69 bytes.
                void* p = SysGetMem(static_cast<size_t>(16 + (i * 7 + t) % 300));
                // Every third block grows to 400 bytes or more, above any first size, so resizing
                // also runs in parallel.
                if (i % 3 == 0)
                    p = SysReallocMem(p, static_cast<size_t>(400 + i));
                held.push_back(p);
                // At most 20 blocks stay held and the oldest goes first, which mixes releases with
                // new blocks.
                if (held.size() > 20) {
                    SysFreeMem(held.front());
                    held.erase(held.begin());
                }
            }
            for (void* p : held)
                SysFreeMem(p);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Read after the joins; a counter update lost between threads would leave a difference here.
    EXPECT_EQ(GetAllocMemCount(), blocks);
    EXPECT_EQ(GetAllocMemSize(), bytes);
}

TEST(VellAllocator, HeapStatusAddsUp)
{
    USE_HEAP(GetHeapStatus);
    USE_HEAP(SysGetMem);
    USE_HEAP(SysFreeMem);
    // 64 small blocks and one large one, so both kinds of heap space are in use.
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(SysGetMem(1000));
    // 8 << 20 is 8388608 bytes.
    const size_t large = size_t(8) << 20;
    blocks.push_back(SysGetMem(large));
    for (void* p : blocks)
        std::memset(p, 0, 1000);

    // Taken while all 65 blocks are still held, so the lower bound on totalAllocated below
    // applies.
    const THeapStatus s = GetHeapStatus();
    EXPECT_EQ(s.totalAddrSpace, s.totalUncommitted + s.totalCommitted);
    EXPECT_EQ(s.totalCommitted, s.totalAllocated + s.totalFree + s.overhead);
    EXPECT_EQ(s.totalFree, s.freeSmall + s.freeBig + s.unused);
    EXPECT_EQ(s.heapErrorCode, 0u);
#ifndef VELL_SANITIZED
    // The sanitizer's allocator does not report through the C library's figures.
    EXPECT_GE(s.totalAllocated, uint64_t(large) + 64 * 1000);
#endif
    for (void* p : blocks)
        SysFreeMem(p);
}
