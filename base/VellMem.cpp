// The heap binding: operator new and delete go to the utility library's
// shared heap (SysGetMem, SysFreeMem), so objects made in one module can be
// released by another and the heap's counts see every one of them.
//
// The operators are exported, as the standard library declares them, and so
// serve the whole process, not only the module that carries them: the C++
// run time is one shared library for every module, and its out-of-line code
// (a string growing, a stream handing out its text, a thread's start record)
// allocates and releases memory for the module's objects. Bound only inside
// the module, each such object was made through one allocator and released
// through the other, and the counts drifted below zero. With the operators
// exported the dynamic linker resolves every module's calls, the run time's
// included, to one definition: the first in the process's lookup order. In
// the editor that is libzarni.so's, which the program links first; the
// console library's copy then stands aside, as it does in any process that
// already has operators of its own (a memory manager installed before it).
//
// A module built with the sanitizers already has a memory manager installed:
// the sanitizer's allocator, which must see every allocation to do its work.
// The binding then compiles to nothing and the module keeps the run time's
// operators.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "vellamor/VellamorApi.h"

#ifndef VELL_SANITIZED

namespace {

void* SharedNew(std::size_t size)
{
    // A zero-byte request still needs its own distinct address.
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* block = SysGetMem(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* SharedNewNothrow(std::size_t size) noexcept
{
    try {
        return SharedNew(size);
    } catch (...) {
        return nullptr;
    }
}

// The shared heap has no aligned entry, and a block of SysGetMem is aligned
// for every ordinary type already. Over-aligned requests therefore stay with
// the C library's aligned allocator, which is the same heap underneath, and
// whose blocks any module may release with free().
void* AlignedNew(std::size_t size, std::align_val_t alignment)
{
    const std::size_t align = static_cast<std::size_t>(alignment);
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return SharedNew(size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
    if (rounded < size)
        throw std::bad_alloc();
    for (;;) {
        if (void* block = std::aligned_alloc(align, rounded))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void AlignedDelete(void* block, std::align_val_t alignment) noexcept
{
    if (static_cast<std::size_t>(alignment) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        SysFreeMem(block);
    else
        std::free(block);
}

void* AlignedNewNothrow(std::size_t size, std::align_val_t alignment) noexcept
{
    try {
        return AlignedNew(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size)
{
    return SharedNew(size);
}
void* operator new[](std::size_t size)
{
    return SharedNew(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return SharedNewNothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return SharedNewNothrow(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AlignedNew(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AlignedNew(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AlignedNewNothrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AlignedNewNothrow(size, alignment);
}

void operator delete(void* block) noexcept
{
    SysFreeMem(block);
}
void operator delete[](void* block) noexcept
{
    SysFreeMem(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    SysFreeMem(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    SysFreeMem(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    SysFreeMem(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    SysFreeMem(block);
}
void operator delete(void* block, std::align_val_t alignment) noexcept
{
    AlignedDelete(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept
{
    AlignedDelete(block, alignment);
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept
{
    AlignedDelete(block, alignment);
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept
{
    AlignedDelete(block, alignment);
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    AlignedDelete(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    AlignedDelete(block, alignment);
}

#endif // VELL_SANITIZED
