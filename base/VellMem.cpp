// The heap binding: every operator new and delete of this module goes to the
// utility library's shared heap (SysGetMem, SysFreeMem), so objects made here
// can be released by the other modules that share it, and the heap's counts
// see them. The definitions bind this module only: the standard library
// declares the operators with default visibility, which -fvisibility=hidden
// does not override, so the assembler is told to hide each symbol. Exported,
// they would serve every module of the process (Qt, the C++ run time, every
// library), not just the editor and the console library.
//
// A module built with the sanitizers already has a memory manager installed:
// the sanitizer's allocator, which must see every allocation to do its work.
// As with any memory manager installed before this unit, the binding then
// does nothing and the module keeps the run time's operators.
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

// The operators above by their symbol names, hidden from the dynamic symbol
// table. A name that does not match a definition here fails the link.
asm(".hidden _Znwm\n\t.hidden _Znam\n\t"
    ".hidden _ZnwmRKSt9nothrow_t\n\t.hidden _ZnamRKSt9nothrow_t\n\t"
    ".hidden _ZnwmSt11align_val_t\n\t.hidden _ZnamSt11align_val_t\n\t"
    ".hidden _ZnwmSt11align_val_tRKSt9nothrow_t\n\t.hidden _ZnamSt11align_val_tRKSt9nothrow_t\n\t"
    ".hidden _ZdlPv\n\t.hidden _ZdaPv\n\t"
    ".hidden _ZdlPvm\n\t.hidden _ZdaPvm\n\t"
    ".hidden _ZdlPvRKSt9nothrow_t\n\t.hidden _ZdaPvRKSt9nothrow_t\n\t"
    ".hidden _ZdlPvSt11align_val_t\n\t.hidden _ZdaPvSt11align_val_t\n\t"
    ".hidden _ZdlPvmSt11align_val_t\n\t.hidden _ZdaPvmSt11align_val_t\n\t"
    ".hidden _ZdlPvSt11align_val_tRKSt9nothrow_t\n\t.hidden _ZdaPvSt11align_val_tRKSt9nothrow_t");

#endif // VELL_SANITIZED
