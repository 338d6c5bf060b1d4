// Turning a name taken from an archive (or any other outside file) into a
// path inside a folder the user chose. A hostile archive may carry entry names
// such as "../../.bashrc" or "/etc/passwd"; such a name must never become a
// path outside that folder.
#pragma once

#include <string>
#include <string_view>

namespace vellplatform {

// True when name can stand as one file name inside a folder: not empty, not
// "." or "..", and holding neither "/", "\" nor a zero byte. Nothing else is
// judged (letter case, length, characters the file system may refuse).
bool IsSafeEntryName(std::string_view name);

// The path of the file called name inside folder ("/" is put between them when
// folder does not end with one; an empty folder means the current folder).
// Returns "" when IsSafeEntryName(name) is false. Never touches the disk.
std::string EntryPathInFolder(const std::string& folder, std::string_view name);

} // namespace vellplatform
