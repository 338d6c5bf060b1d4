// A module that carries the heap binding with its allocator in force (also in
// a sanitizer build), for the test that the binding serves this module only.
#include <cstddef>
#include <vector>

#include "base/VellExport.h"

VELL_API std::vector<char>* HeapScope_NewVector(size_t size)
{
    return new std::vector<char>(size, 's');
}

VELL_API void HeapScope_DeleteVector(std::vector<char>* v)
{
    delete v;
}
