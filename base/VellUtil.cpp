/*
 * Lists each stream or string list under its own address once its base class is built, and unlists
 * it first thing in its destructor. An owner's delete therefore leaves no entry behind for
 * GarbageCollect to free again.
 */
#include "base/VellUtil.h"

#include "base/VellGarbage.h"
#include "platform/Module.h"

TVellFileStream::TVellFileStream(const std::string& fileName, unsigned mode)
    : TFileStream(fileName, mode)
{
    GarbageAdd(this);
}

TVellFileStream::~TVellFileStream()
{
    GarbageRemove(this);
}

TVellResourceStream::Located TVellResourceStream::Locate(void* module, const std::string& resourceName)
{
    const void* data = nullptr;
    size_t size = 0;
    if (!vellplatform::FindModuleResource(module, resourceName, &data, &size))
        throw EResNotFound("Resource " + resourceName + " not found");
    return { data, static_cast<int64_t>(size) };
}

// Locate runs before any base is built, so a missing resource throws with nothing to unlist. The
// delegated constructor does the one listing, so this body must not add another.
TVellResourceStream::TVellResourceStream(void* module, const std::string& resourceName, const std::string&)
    : TVellResourceStream(Locate(module, resourceName))
{
}

TVellResourceStream::TVellResourceStream(Located found)
    : TResourceStream(found.data, found.size)
{
    GarbageAdd(this);
}

TVellResourceStream::~TVellResourceStream()
{
    GarbageRemove(this);
}

TVellMemoryStream::TVellMemoryStream()
{
    GarbageAdd(this);
}

TVellMemoryStream::~TVellMemoryStream()
{
    GarbageRemove(this);
}

TVellStringList::TVellStringList()
{
    GarbageAdd(this);
}

TVellStringList::TVellStringList(const TVellStringList& other)
    : TStringList(other)
{
    GarbageAdd(this);
}

TVellStringList::~TVellStringList()
{
    GarbageRemove(this);
}
