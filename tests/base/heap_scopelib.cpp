// A module that carries the heap binding with its allocator compiled in (also
// in a sanitizer build), for the test that the binding serves the whole
// process that links it.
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
