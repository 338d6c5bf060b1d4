// The game's registry entry as a Linux install has it: the text file
// "system.reg" of a Wine prefix (the keys of HKEY_LOCAL_MACHINE), and the
// prefix's drive letters, which are links in its "dosdevices" folder.
//
// The registry file is outside input: any content is tolerated and only
// complete, well-formed string values are ever returned.
#pragma once

#include <optional>
#include <string>

namespace vellplatform {

// The Wine prefix: "$WINEPREFIX" when set and absolute, else "~/.wine";
// ends in "/".
std::string WinePrefix();

// The string value (REG_SZ or REG_EXPAND_SZ, unexpanded) named valueName
// ("" or "@" for the key's default value) of the key keyPath ("\" separated,
// a leading "\" ignored) in the text of a Wine registry file. Keys and value
// names compare without regard to ASCII case. Escapes are undone ("\\", "\"",
// "\n" and the other letter escapes, "\x" with up to four hexadecimal digits,
// octal digits); characters beyond ASCII come back as UTF-8, and the text
// ends at its first NUL. nullopt when the key or value is missing or is not
// a string.
std::optional<std::string> ReadRegistryString(
    const std::string& regText, const std::string& keyPath, const std::string& valueName);

// The same, read from the prefix's "system.reg" (nullopt when the file is
// missing, unreadable or unreasonably large).
std::optional<std::string> ReadMachineRegistryString(
    const std::string& keyPath, const std::string& valueName, const std::string& prefix = WinePrefix());

// Maps a Windows path with a drive letter ("C:\Games\FF7\") to the Linux path
// it names in the prefix, through the link "dosdevices/c:" (the letter
// matched without regard to case); the rest of the path is resolved without
// regard to case (ResolvePathNoCase), and a trailing "\" becomes "/". "" when
// the path has no drive letter or the prefix has no such drive.
std::string MapWineDrivePath(const std::string& windowsPath, const std::string& prefix = WinePrefix());

// The game's install folder from the value "AppPath" under
// "Software\Square Soft, Inc.\Final Fantasy VII" (or, when that is missing,
// "Software\Wow6432Node\Square Soft, Inc.\Final Fantasy VII"), mapped to a
// Linux path ending in "/". "" when there is no such value or it does not
// map. Never throws.
std::string GameFolderFromRegistry(const std::string& prefix = WinePrefix());

} // namespace vellplatform
