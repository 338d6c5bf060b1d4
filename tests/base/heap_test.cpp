// The shared heap across modules: blocks and objects made in one module and
// released in another leave the heap's counts where they were. This program
// and its side library both carry the heap binding; the program's comes
// first and serves both, and the C++ run time too.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "vellamor/VellamorApi.h"

VELL_API void* HeapSide_GetMem(size_t size);
VELL_API int HeapSide_FreeMem(void* block);
VELL_API std::vector<char>* HeapSide_NewVector(size_t size);
VELL_API void HeapSide_DeleteVector(std::vector<char>* v);

namespace {

// Under the sanitizers the binding stands aside for their allocator, so
// operator new no longer reaches the shared heap.
#ifdef VELL_SANITIZED
constexpr bool kHeapBound = false;
#else
constexpr bool kHeapBound = true;
#endif

constexpr uint64_t Bound(uint64_t blocks)
{
    return kHeapBound ? blocks : 0;
}

struct alignas(64) Wide {
    char bytes[64];
};

} // namespace

TEST(SharedHeap, BlockFromAnotherModuleReleasedHere)
{
    const uint64_t before = GetAllocMemCount();
    const uint64_t bytes = GetAllocMemSize();
    void* block = HeapSide_GetMem(200);
    ASSERT_NE(block, nullptr);
    const uint64_t during = GetAllocMemCount();
    EXPECT_EQ(SysFreeMem(block), 0);
    const uint64_t after = GetAllocMemCount();
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetAllocMemSize(), bytes);
}

TEST(SharedHeap, BlockFromHereReleasedByAnotherModule)
{
    const uint64_t before = GetAllocMemCount();
    void* block = SysGetMem(200);
    ASSERT_NE(block, nullptr);
    const uint64_t during = GetAllocMemCount();
    EXPECT_EQ(HeapSide_FreeMem(block), 0);
    const uint64_t after = GetAllocMemCount();
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(after, before);
}

TEST(SharedHeap, ObjectsCrossTheBoundaryBothWays)
{
    uint64_t before = GetAllocMemCount();
    std::vector<char>* theirs = HeapSide_NewVector(100);
    uint64_t during = GetAllocMemCount();
    delete theirs;
    uint64_t after = GetAllocMemCount();
    EXPECT_EQ(during, before + Bound(2)); // the vector and its elements
    EXPECT_EQ(after, before);

    before = GetAllocMemCount();
    auto* ours = new std::vector<char>(100, 'y');
    during = GetAllocMemCount();
    HeapSide_DeleteVector(ours);
    after = GetAllocMemCount();
    EXPECT_EQ(during, before + Bound(2));
    EXPECT_EQ(after, before);
}

TEST(SharedHeap, EveryFormOfNewIsBalanced)
{
    struct Case {
        const char* form;
        uint64_t blocks; // counted while allocated
        void* (*make)();
        void (*release)(void*);
    };
    const Case cases[] = {
        { "new", Bound(1), [] { return static_cast<void*>(new int(7)); },
            [](void* p) { delete static_cast<int*>(p); } },
        { "new[]", Bound(1), [] { return static_cast<void*>(new int[10]); },
            [](void* p) { delete[] static_cast<int*>(p); } },
        { "nothrow new", Bound(1), [] { return static_cast<void*>(new (std::nothrow) int(7)); },
            [](void* p) { delete static_cast<int*>(p); } },
        { "zero-size new[]", Bound(1), [] { return static_cast<void*>(new char[0]); },
            [](void* p) { delete[] static_cast<char*>(p); } },
        // Over-aligned objects stay with the C library's aligned allocator.
        { "over-aligned new", 0, [] { return static_cast<void*>(new Wide()); },
            [](void* p) { delete static_cast<Wide*>(p); } },
    };
    for (const Case& c : cases) {
        const uint64_t before = GetAllocMemCount();
        void* p = c.make();
        const uint64_t during = GetAllocMemCount();
        c.release(p);
        const uint64_t after = GetAllocMemCount();
        EXPECT_NE(p, nullptr) << c.form;
        EXPECT_EQ(during, before + c.blocks) << c.form;
        EXPECT_EQ(after, before) << c.form;
    }
    Wide* w = new Wide();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete w;
}

// The C++ run time's own code (a shared library, compiled out of line)
// allocates and releases memory for this program's objects: a text it makes
// is released here, a thread's start record made here is released there.
// One allocator serves both sides, so the counts stay where they were; with
// the binding kept inside the module they drifted below zero.
TEST(SharedHeap, TheRunTimesOwnCodeIsCountedToo)
{
    struct Case {
        const char* name;
        uint64_t blocks; // counted while the result lives
        std::function<std::shared_ptr<void>()> make;
    };
    const Case cases[] = {
        { "text made by the run time", Bound(1),
            [] {
                // Longer than a string holds in place.
                return std::make_shared<std::string>(std::generic_category().message(ENOENT));
            } },
        { "thread started here, its record released by the run time", 0,
            [] {
                std::thread([] {}).join();
                return std::shared_ptr<void>();
            } },
        { "string grown by the run time", Bound(1),
            [] {
                auto s = std::make_shared<std::string>(20, 'a');
                s->reserve(50000);
                return s;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = GetAllocMemCount();
        const uint64_t bytes = GetAllocMemSize();
        std::shared_ptr<void> made = c.make();
        // Besides the result, the shared_ptr's own block.
        const uint64_t holder = made ? Bound(1) : 0;
        EXPECT_EQ(GetAllocMemCount(), before + c.blocks + holder);
        made.reset();
        EXPECT_EQ(GetAllocMemCount(), before);
        EXPECT_EQ(GetAllocMemSize(), bytes);
    }
}

TEST(SharedHeap, ImpossibleRequestThrowsBadAlloc)
{
    // More than any heap can give: operator new reports it as bad_alloc
    // rather than handing back null.
    if (!kHeapBound)
        GTEST_SKIP() << "the sanitizer's own operator new is in place";
    const size_t huge = SIZE_MAX / 2;
    EXPECT_THROW((void)::operator new(huge), std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
}

TEST(SharedHeap, ThreadsPassBlocksAcrossModules)
{
    // Four threads make blocks and objects, alternately here and in the side
    // library, and put them in one pool; each takes out whatever comes first,
    // most often another thread's, checks its contents and releases it in
    // the other module. Afterwards the counts are where they were (the pool
    // and the thread list, themselves on the heap, gone too).
    struct Held {
        unsigned char* block = nullptr;
        size_t size = 0;
        unsigned char fill = 0;
        bool fromSide = false;
        std::vector<char>* object = nullptr;
    };
    const uint64_t blocks = GetAllocMemCount();
    const uint64_t bytes = GetAllocMemSize();
    std::atomic<bool> intact { true };
    {
        std::mutex poolLock;
        std::deque<Held> pool;
        auto take = [&](Held& held) {
            const std::lock_guard<std::mutex> guard(poolLock);
            if (pool.empty())
                return false;
            held = pool.front();
            pool.pop_front();
            return true;
        };
        auto release = [&](const Held& held) {
            for (size_t i = 0; i < held.size; ++i)
                if (held.block[i] != held.fill)
                    intact = false;
            if (held.object && (held.object->size() != held.size || (*held.object)[0] != 'x'))
                intact = false;
            if (held.fromSide) {
                SysFreeMem(held.block);
                delete held.object;
            } else {
                HeapSide_FreeMem(held.block);
                HeapSide_DeleteVector(held.object);
            }
        };

        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 2000; ++i) {
                    Held made;
                    made.fromSide = (i + t) % 2 == 0;
                    // Small blocks and, now and then, one too large for the small-block caches.
                    made.size = i % 97 == 0 ? size_t(300000) : size_t(1 + (i * 37 + t) % 700);
                    made.fill = static_cast<unsigned char>(t * 50 + i);
                    void* block = made.fromSide ? HeapSide_GetMem(made.size) : SysGetMem(made.size);
                    made.block = static_cast<unsigned char*>(block);
                    if (!made.block)
                        continue;
                    std::memset(made.block, made.fill, made.size);
                    if (i % 5 == 0)
                        made.object
                            = made.fromSide ? HeapSide_NewVector(made.size) : new std::vector<char>(made.size, 'x');
                    {
                        const std::lock_guard<std::mutex> guard(poolLock);
                        pool.push_back(made);
                    }
                    Held taken;
                    if (i % 3 != 0 && take(taken))
                        release(taken);
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        Held left;
        while (take(left))
            release(left);
    }
    EXPECT_TRUE(intact);
    EXPECT_EQ(GetAllocMemCount(), blocks);
    EXPECT_EQ(GetAllocMemSize(), bytes);
}
