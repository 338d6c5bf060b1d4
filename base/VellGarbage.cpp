#include "base/VellGarbage.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
struct Entry {
    void* object;
    TGarbageFree freeObject;
};

// Held by pointer and never destroyed, so an object freed during the process's
// own static teardown can still remove itself safely.
std::vector<Entry>& List()
{
    static auto* list = new std::vector<Entry>();
    return *list;
}
} // namespace

void GarbageAddRaw(void* object, TGarbageFree freeObject)
{
    if (object && freeObject)
        List().push_back({ object, freeObject });
}

void GarbageRemove(const void* object)
{
    auto& list = List();
    list.erase(
        std::remove_if(list.begin(), list.end(), [object](const Entry& e) { return e.object == object; }), list.end());
}

bool GarbageContains(const void* object)
{
    const auto& list = List();
    return std::any_of(list.begin(), list.end(), [object](const Entry& e) { return e.object == object; });
}

int GarbageCount()
{
    return static_cast<int>(List().size());
}

void GarbageCollect()
{
    auto& list = List();
    while (!list.empty()) {
        const Entry first = list.front();
        first.freeObject(first.object);
        // A self-registering object has already left the list in its
        // destructor; anything else listed under this address goes now, so a
        // doubly listed object is freed only once.
        GarbageRemove(first.object);
    }
    list.shrink_to_fit();
}
