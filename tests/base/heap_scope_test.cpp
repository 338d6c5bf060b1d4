// The heap binding serves the whole process: its operators are exported, so
// the dynamic linker resolves every module's calls (the program's, the C++
// run time's, Qt's) to the first definition in the process. Here that is the
// linked module's; under the sanitizers it is the sanitizer's allocator,
// which comes first, and the module's binding stands aside. Either way one
// allocator makes and releases every object, and the counts never drift.
#include <gtest/gtest.h>

#include <vector>

#include "base/VellExport.h"
#include "platform/Module.h"
#include "vellamor/VellamorApi.h"

VELL_API std::vector<char>* HeapScope_NewVector(size_t size);
VELL_API void HeapScope_DeleteVector(std::vector<char>* v);

namespace {

#ifdef VELL_SANITIZED
constexpr uint64_t kVectorBlocks = 0; // the sanitizer's operators come first
#else
constexpr uint64_t kVectorBlocks = 2; // the vector and its elements
#endif

} // namespace

TEST(HeapScope, TheProgramAndTheModuleShareOneAllocator)
{
    const uint64_t before = GetAllocMemCount();
    std::vector<char>* theirs = HeapScope_NewVector(100);
    EXPECT_EQ(GetAllocMemCount(), before + kVectorBlocks);
    auto* ours = new std::vector<char>(100, 'p');
    EXPECT_EQ(GetAllocMemCount(), before + 2 * kVectorBlocks);
    // Each released by the other side.
    delete theirs;
    HeapScope_DeleteVector(ours);
    EXPECT_EQ(GetAllocMemCount(), before);
}

TEST(HeapScope, TheOperatorsAreExported)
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
        EXPECT_NE(vellplatform::ModuleExport(module, name), nullptr) << name;
    vellplatform::FreeModule(module);
}
