// Stream and list classes that enter the module's garbage list when they are
// constructed and leave it when destroyed, so their owner may free them at any
// time, or never: whatever is left is freed when the module stops. They add no
// fields and no virtual operations of their own.
#pragma once

#include <string>

#include "base/Streams.h"
#include "base/StringList.h"

// A file stream (same arguments and open errors as TFileStream). A stream
// whose file cannot be opened raises EFOpenError/EFCreateError and is never
// listed.
class TVellFileStream : public TFileStream {
public:
    TVellFileStream(const std::string& fileName, unsigned mode);
    ~TVellFileStream() override;
};

// A read-only stream over a module's embedded resource. Freeing it never
// touches the resource's data, so a leftover stream may be freed after its
// module is gone.
class TVellResourceStream : public TResourceStream {
public:
    // Raises EResNotFound ("Resource <name> not found") when the module holds no
    // resource of that name (compared without regard to case). The type is
    // accepted for the shape of the call; every resource is raw data.
    TVellResourceStream(void* module, const std::string& resourceName, const std::string& resourceType = "RCDATA");
    ~TVellResourceStream() override;

private:
    struct Located {
        const void* data;
        int64_t size;
    };
    explicit TVellResourceStream(Located found);
    static Located Locate(void* module, const std::string& resourceName);
};

class TVellMemoryStream : public TMemoryStream {
public:
    TVellMemoryStream();
    ~TVellMemoryStream() override;
    TVellMemoryStream(const TVellMemoryStream&) = delete;
    TVellMemoryStream& operator=(const TVellMemoryStream&) = delete;
};

class TVellStringList : public TStringList {
public:
    TVellStringList();
    // A copy is a new object and is listed on its own.
    TVellStringList(const TVellStringList& other);
    TVellStringList& operator=(const TVellStringList&) = default;
    ~TVellStringList() override;
};
