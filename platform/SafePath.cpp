#include "platform/SafePath.h"

namespace vellplatform {

bool IsSafeEntryName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // "\" is refused too: archives come from Windows, where it separates folders,
    // and a name holding it would mean a folder there even if not here.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string EntryPathInFolder(const std::string& folder, std::string_view name)
{
    if (!IsSafeEntryName(name))
        return std::string();
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

} // namespace vellplatform
