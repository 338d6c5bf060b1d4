// The heap binding serves the module that carries it and nothing else: a
// module with the binding does not export the allocation operators, so the
// program that loads it (and Qt, the C++ run time, every other library)
// keeps its own allocator, while the module's own objects come from the
// shared heap.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/VellExport.h"
#include "platform/Module.h"
#include "vellamor/VellamorApi.h"

VELL_API std::vector<char>* HeapScope_NewVector(size_t size);
VELL_API void HeapScope_DeleteVector(std::vector<char>* v);

TEST(HeapScope, TheModulesOwnObjectsComeFromTheSharedHeap)
{
    const uint64_t before = GetAllocMemCount();
    std::vector<char>* v = HeapScope_NewVector(100);
    EXPECT_EQ(GetAllocMemCount(), before + 2); // the vector and its elements
    HeapScope_DeleteVector(v);
    EXPECT_EQ(GetAllocMemCount(), before);
}

TEST(HeapScope, TheProgramThatLinksTheModuleKeepsItsOwnAllocator)
{
    const uint64_t before = GetAllocMemCount();
    auto v = std::make_unique<std::vector<char>>(100, 'p');
    auto s = std::make_unique<std::string>(200, 'q');
    EXPECT_EQ(GetAllocMemCount(), before);
}

TEST(HeapScope, NoAllocationOperatorIsExported)
{
    vellplatform::ModuleHandle module = vellplatform::LoadModule(HEAP_SCOPE_LIB);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(vellplatform::ModuleExport(module, "HeapScope_NewVector"), nullptr);
    for (const char* name : {"_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t", "_ZnamRKSt9nothrow_t", "_ZnwmSt11align_val_t",
                             "_ZnamSt11align_val_t", "_ZnwmSt11align_val_tRKSt9nothrow_t",
                             "_ZnamSt11align_val_tRKSt9nothrow_t", "_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZdaPvm",
                             "_ZdlPvRKSt9nothrow_t", "_ZdaPvRKSt9nothrow_t", "_ZdlPvSt11align_val_t",
                             "_ZdaPvSt11align_val_t", "_ZdlPvmSt11align_val_t", "_ZdaPvmSt11align_val_t",
                             "_ZdlPvSt11align_val_tRKSt9nothrow_t", "_ZdaPvSt11align_val_tRKSt9nothrow_t"})
        EXPECT_EQ(vellplatform::ModuleExport(module, name), nullptr) << name;
    vellplatform::FreeModule(module);
}
