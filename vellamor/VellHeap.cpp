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
// The counts live in slots on cache lines of their own. A thread keeps a
// slot to itself from its first call until it ends, and only it writes
// there, with plain stores: no locked instruction, which would stall the
// thread on every allocation, and no cache line that threads fight over. A
// reading sums the slots. A block released on another thread than the one
// that made it leaves one slot lower and another higher; the sums stay exact
// whenever no call is under way. When a thread ends its slot goes to the
// next new thread, counts and all.
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "vellamor/VellamorApi.h"

namespace {

// All of this is zero- or constant-initialised before any code runs, so the
// entries work even for allocations made while the modules that use them
// are still being loaded.
struct alignas(64) CountSlot {
    std::atomic<int64_t> blocks;
    std::atomic<int64_t> bytes;
    CountSlot* nextFree; // guarded by slotLock
};
constexpr unsigned kSlots = 256;
CountSlot slots[kSlots];
// Counts of the threads beyond kSlots at once, and of a thread after its
// slot has gone back: here every thread adds with atomic additions.
CountSlot sharedSlot;
std::mutex slotLock;
CountSlot* freeSlots; // given back by threads that ended
unsigned slotsTaken;
pthread_once_t endKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t endKey;
bool endKeyMade;
thread_local CountSlot* ownSlot;

// Runs when a thread that holds a slot ends.
void GiveSlotBack(void* held)
{
    auto* slot = static_cast<CountSlot*>(held);
    ownSlot = &sharedSlot; // blocks the thread still releases on its way out
    const std::lock_guard<std::mutex> guard(slotLock);
    slot->nextFree = freeSlots;
    freeSlots = slot;
}

void MakeEndKey()
{
    endKeyMade = pthread_key_create(&endKey, GiveSlotBack) == 0;
}

CountSlot* TakeSlot()
{
    pthread_once(&endKeyOnce, MakeEndKey);
    CountSlot* slot = &sharedSlot;
    if (endKeyMade) {
        const std::lock_guard<std::mutex> guard(slotLock);
        if (freeSlots) {
            slot = freeSlots;
            freeSlots = slot->nextFree;
        } else if (slotsTaken < kSlots) {
            slot = &slots[slotsTaken++];
        }
    }
    if (slot != &sharedSlot && pthread_setspecific(endKey, slot) != 0) {
        GiveSlotBack(slot);
        slot = &sharedSlot;
    }
    ownSlot = slot;
    return slot;
}

void Add(std::atomic<int64_t>& count, int64_t delta, bool own)
{
    if (own)
        count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    else
        count.fetch_add(delta, std::memory_order_relaxed);
}

void AddToCounts(int64_t blocks, int64_t bytes)
{
    CountSlot* slot = ownSlot;
    if (!slot)
        slot = TakeSlot();
    const bool own = slot != &sharedSlot;
    if (blocks)
        Add(slot->blocks, blocks, own);
    Add(slot->bytes, bytes, own);
}

void Counted(void* block, int64_t blocks)
{
    AddToCounts(blocks, blocks * static_cast<int64_t>(malloc_usable_size(block)));
}

template <class Field>
uint64_t Sum(Field field)
{
    int64_t total = (sharedSlot.*field).load(std::memory_order_relaxed);
    for (const CountSlot& slot : slots)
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
    AddToCounts(0, static_cast<int64_t>(malloc_usable_size(moved)) - oldSize);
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
