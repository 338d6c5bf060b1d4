// The shared heap: the C library's allocator, with counts of the blocks and
// bytes handed out through these entries.
//
// The C library's allocator is safe for every thread on its own: each thread
// keeps a cache of recently released small blocks and works in an arena of
// its own, under that arena's lock, and a block released on another thread
// (or by another module) goes back to the arena it came from. The entries
// therefore add no lock of their own: one lock around every call made the
// threads of all modules queue behind each other, so work spread over
// threads ran slower than on one.
//
// The counts live in slots on cache lines of their own; a thread adds to a
// slot of its own, so threads working side by side do not fight over one
// line, and a reading sums the slots. A block released on another
// thread than the one that made it leaves one slot lower and another higher;
// the sums stay exact whenever no call is under way.
#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "vellamor/VellamorApi.h"

namespace {

// Zero-initialised before any code runs, so the entries work even for
// allocations made while the modules that use them are still being loaded.
struct alignas(64) CountSlot {
    std::atomic<int64_t> blocks;
    std::atomic<int64_t> bytes;
};
constexpr unsigned kSlots = 64;
CountSlot countSlots[kSlots];
std::atomic<unsigned> slotsHandedOut;
thread_local CountSlot* ownSlot;

// Each thread takes the next slot at its first call, so threads that run at
// the same time keep to slots of their own (until more than kSlots threads
// have come and gone; slots are then shared, which the atomics allow).
CountSlot& OwnSlot()
{
    CountSlot* slot = ownSlot;
    if (!slot) {
        slot = &countSlots[slotsHandedOut.fetch_add(1, std::memory_order_relaxed) % kSlots];
        ownSlot = slot;
    }
    return *slot;
}

void Counted(void* block, int64_t blocks)
{
    CountSlot& slot = OwnSlot();
    slot.blocks.fetch_add(blocks, std::memory_order_relaxed);
    slot.bytes.fetch_add(blocks * static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

template <class Field>
uint64_t Sum(Field field)
{
    int64_t total = 0;
    for (const CountSlot& slot : countSlots)
        total += (slot.*field).load(std::memory_order_relaxed);
    return total > 0 ? static_cast<uint64_t>(total) : 0;
}

uint64_t Difference(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

} // namespace

void* SysGetMem(size_t size)
{
    void* block = std::malloc(size);
    if (block)
        Counted(block, 1);
    return block;
}

int SysFreeMem(void* block)
{
    if (!block)
        return 0;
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
    const int64_t oldSize = static_cast<int64_t>(malloc_usable_size(block));
    void* moved = std::realloc(block, size);
    if (!moved)
        return nullptr; // the old block stays valid and counted
    OwnSlot().bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(moved)) - oldSize, std::memory_order_relaxed);
    return moved;
}

THeapStatus GetHeapStatus()
{
    // The C library gathers the figures under each arena's lock in turn.
    const struct mallinfo2 info = mallinfo2();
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
    return Sum(&CountSlot::blocks);
}

uint64_t GetAllocMemSize()
{
    return Sum(&CountSlot::bytes);
}
