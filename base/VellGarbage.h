// The module's garbage list: objects with no fixed owner (streams and lists a
// console script creates and may never free) are listed here and whatever is
// still listed when the module stops is freed. Each module that compiles this
// unit has its own list. Used from the user-interface thread only.
#pragma once

// How a listed object is freed; receives the pointer given to GarbageAdd.
using TGarbageFree = void (*)(void* object);

// Appends the object to the list with the routine that frees it (the same
// object may be listed more than once; it is still freed once). Never throws
// except for lack of memory.
void GarbageAddRaw(void* object, TGarbageFree freeObject);

// Appends an object that is freed with delete as a T.
template <class T> void GarbageAdd(T* object)
{
    GarbageAddRaw(object, [](void* p) { delete static_cast<T*>(p); });
}

// Removes every entry of the object; an object not in the list is ignored.
void GarbageRemove(const void* object);

// True when the object is listed at least once.
bool GarbageContains(const void* object);

// The number of entries (an object listed twice counts twice).
int GarbageCount();

// The unit's stop: frees every listed object once, first entry first, then
// empties the list. An object whose destructor lists new objects has those
// freed too. Objects listed after this form a new list.
void GarbageCollect();
