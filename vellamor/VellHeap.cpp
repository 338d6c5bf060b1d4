// The shared heap: the C library's allocator behind one lock, with counts of
// the blocks and bytes handed out through these entries. The counts are
// atomics so they can be read without the lock; the lock keeps each call and
// its count update one step for every thread of every module.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "vellamor/VellamorApi.h"

namespace {

// Constant-initialised, so the entries work even for allocations made while
// the modules that use them are still being loaded.
std::mutex heapLock;
std::atomic<int64_t> blockCount { 0 };
std::atomic<int64_t> byteCount { 0 };

void Counted(void* block, int64_t blocks)
{
    blockCount.fetch_add(blocks, std::memory_order_relaxed);
    byteCount.fetch_add(blocks * static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

uint64_t NonNegative(int64_t value)
{
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

uint64_t Difference(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

} // namespace

void* SysGetMem(size_t size)
{
    std::lock_guard<std::mutex> guard(heapLock);
    void* block = std::malloc(size);
    if (block)
        Counted(block, 1);
    return block;
}

int SysFreeMem(void* block)
{
    if (!block)
        return 0;
    std::lock_guard<std::mutex> guard(heapLock);
    Counted(block, -1);
    std::free(block);
    return 0;
}

void* SysReallocMem(void* block, size_t size)
{
    if (!block)
        return SysGetMem(size);
    if (size == 0) {
        SysFreeMem(block);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(heapLock);
    const int64_t oldSize = static_cast<int64_t>(malloc_usable_size(block));
    void* moved = std::realloc(block, size);
    if (!moved)
        return nullptr; // the old block stays valid and counted
    byteCount.fetch_add(static_cast<int64_t>(malloc_usable_size(moved)) - oldSize, std::memory_order_relaxed);
    return moved;
}

THeapStatus GetHeapStatus()
{
    struct mallinfo2 info;
    {
        std::lock_guard<std::mutex> guard(heapLock);
        info = mallinfo2();
    }
    THeapStatus status;
    // Linux hands the heap memory as it is touched; there is no reserved but
    // uncommitted address space to report.
    status.totalCommitted = info.arena + info.hblkhd;
    status.totalAddrSpace = status.totalCommitted;
    status.totalUncommitted = 0;
    status.totalAllocated = info.uordblks + info.hblkhd;
    status.totalFree = info.fordblks;
    status.freeSmall = info.fsmblks;
    status.unused = info.keepcost;
    status.freeBig = Difference(Difference(info.fordblks, info.fsmblks), info.keepcost);
    // Keep the classic sums exact even when a sanitizer's allocator reports
    // figures that do not add up.
    status.totalFree = status.freeSmall + status.freeBig + status.unused;
    if (status.totalAllocated + status.totalFree > status.totalCommitted) {
        status.totalCommitted = status.totalAllocated + status.totalFree;
        status.totalAddrSpace = status.totalCommitted;
    }
    status.overhead = status.totalCommitted - status.totalAllocated - status.totalFree;
    status.heapErrorCode = 0;
    return status;
}

uint64_t GetAllocMemCount()
{
    return NonNegative(blockCount.load(std::memory_order_relaxed));
}

uint64_t GetAllocMemSize()
{
    return NonNegative(byteCount.load(std::memory_order_relaxed));
}
