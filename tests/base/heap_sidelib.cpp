// A second module on the shared heap: its allocations go through the heap
// binding like the editor's, so the heap tests can pass blocks and objects
// across a real module boundary.
#include <cstddef>
#include <vector>

#include "base/VellExport.h"
#include "vellamor/VellamorApi.h"

VELL_API void* HeapSide_GetMem(size_t size)
{
    return SysGetMem(size);
}

VELL_API int HeapSide_FreeMem(void* block)
{
    return SysFreeMem(block);
}

VELL_API std::vector<char>* HeapSide_NewVector(size_t size)
{
    return new std::vector<char>(size, 'x');
}

VELL_API void HeapSide_DeleteVector(std::vector<char>* v)
{
    delete v;
}
