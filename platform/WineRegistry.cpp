/*
 * Finds a game's install folder from a Wine prefix without running Wine. The prefix's system.reg
 * is read into memory, scanned line by line for a key and a value, and the escapes in the text are
 * undone. The Windows path found there is then turned into a Linux path through the prefix's drive
 * links. The parsing works on text alone, apart from the file reading, and a missing entry or an
 * unusable file gives nullopt or an empty string.
 */
#include "platform/WineRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/StringList.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"

namespace vellplatform {

namespace {

    // A real system.reg is a few megabytes; far larger is not a registry file.
    constexpr off_t kMaxRegistrySize = 256 * 1024 * 1024;

    // Folds ASCII letters only, so the result does not depend on the locale and bytes of UTF-8
    // sequences pass unchanged.
    char Fold(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }


    // Three bytes are enough because the escapes decoded below give at most four hex digits,
    // 0xFFFF. For example 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    void AppendUtf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // The -1 for any other character is what ends a run of hex digits in ReadEscaped.
    int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = Fold(c);
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Reads an escaped text from line[pos] up to the unescaped delimiter; pos
    // ends just after it. False when the line ends first.
    bool ReadEscaped(const std::string& line, size_t& pos, char delimiter, std::string& out)
    {
        out.clear();
        while (pos < line.size()) {
            const char c = line[pos++];
            if (c == delimiter)
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character has nothing to escape, so the text counts as
            // unterminated.
            if (pos >= line.size())
                return false;
            const char e = line[pos++];
            switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'e':
                out += '\x1b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                uint32_t cp = 0;
                int digits = 0;
                // Takes as many digits as follow, up to four: "\x20acb" reads 20ac and leaves the
                // "b" as ordinary text. With no digit at all, the "x" stands for itself.
                while (digits < 4 && pos < line.size() && HexValue(line[pos]) >= 0) {
                    cp = cp * 16 + static_cast<uint32_t>(HexValue(line[pos++]));
                    ++digits;
                }
                if (digits == 0)
                    out += 'x';
                else
                    AppendUtf8(out, cp);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Octal escapes take up to three digits, the first already in e: "\101" gives
                    // 1, then 8, then 65, the letter A.
                    uint32_t cp = static_cast<uint32_t>(e - '0');
                    for (int digits = 1; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                         ++digits)
                        cp = cp * 8 + static_cast<uint32_t>(line[pos++] - '0');
                    AppendUtf8(out, cp);
                } else {
                    out += e; // "\\", "\"", "\]" and anything else stand for themselves
                }
            }
        }
        return false;
    }

    // Turns "\A\\B\" into "A\B". An empty key stays empty.
    std::string NormaliseKey(const std::string& key)
    {
        // Compare paths with single separators and no leading or trailing ones.
        std::string out;
        for (char c : key) {
            // The test on the empty output drops leading separators, the one on its last character
            // drops repeated ones.
            if (c == '\\' && (out.empty() || out.back() == '\\'))
                continue;
            out += c;
        }
        while (!out.empty() && out.back() == '\\')
            out.pop_back();
        return out;
    }

    std::optional<std::string> ReadFileBounded(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        struct stat st { };
        // Checking the opened descriptor, not the path, ensures that the file examined is the one
        // read.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxRegistrySize) {
            ::close(fd);
            return std::nullopt;
        }
        std::string bytes;
        bytes.reserve(static_cast<size_t>(st.st_size));
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            bytes.append(buf.data(), static_cast<size_t>(n));
            // The file can grow after fstat, so the limit is applied again to the bytes really
            // read.
            if (static_cast<off_t>(bytes.size()) > kMaxRegistrySize) {
                ::close(fd);
                return std::nullopt;
            }
        }
        ::close(fd);
        return bytes;
    }

} // namespace

std::string WinePrefix()
{
    const char* v = std::getenv("WINEPREFIX");
    // A relative WINEPREFIX is ignored. Without an absolute HOME either, the result is "/.wine/".
    if (v && v[0] == '/')
        return WithTrailingSlash(v);
    const char* home = std::getenv("HOME");
    return WithTrailingSlash(home && home[0] == '/' ? home : "/") + ".wine/";
}

// Keeps one piece of state between lines, whether the current section is the wanted key. The first
// matching value decides the result, even when it turns out not to be a string, and a key that
// appears in several sections is searched in each of them.
std::optional<std::string> ReadRegistryString(
    const std::string& regText, const std::string& keyPath, const std::string& valueName)
{
    const std::string wantedKey = NormaliseKey(keyPath);
    // The key's default value is written as a line starting with an unquoted @, so asking for it
    // skips all quoted names.
    const bool wantDefault = valueName.empty() || valueName == "@";
    bool inKey = false;
    size_t start = 0;
    while (start < regText.size()) {
        size_t end = regText.find('\n', start);
        if (end == std::string::npos)
            end = regText.size();
        std::string line = regText.substr(start, end - start);
        // For a last line without a newline this goes past the end of the text, which ends the
        // loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        size_t pos = 0;
        if (line[0] == '[') {
            pos = 1;
            std::string key;
            // The file doubles the backslashes in key names, so they are unescaped before being
            // normalised. Anything after the closing bracket is ignored, and a header that never
            // closes leaves inKey false, so the values below it are skipped.
            inKey = ReadEscaped(line, pos, ']', key) && SameTextAscii(NormaliseKey(key), wantedKey);
            continue;
        }
        if (!inKey)
            continue;
        std::string name;
        if (line[0] == '@') {
            if (!wantDefault)
                continue;
            pos = 1;
        } else if (line[0] == '"') {
            pos = 1;
            // ReadEscaped also moves pos just past the closing quote, where the equals sign is
            // expected.
            if (!ReadEscaped(line, pos, '"', name) || wantDefault || !SameTextAscii(name, valueName))
                continue;
        } else {
            continue;
        }
        if (pos >= line.size() || line[pos] != '=')
            continue;
        ++pos;
        // REG_SZ is written as a quoted text, REG_EXPAND_SZ as str(2):"..."
        if (line.compare(pos, 7, "str(2):") == 0)
            pos += 7;
        if (pos >= line.size() || line[pos] != '"')
            return std::nullopt; // a number, binary data or a list: not a string
        ++pos;
        std::string value;
        if (!ReadEscaped(line, pos, '"', value))
            return std::nullopt;
        // An escape can produce a zero character inside the value; the text ends there, as it
        // would for a C string.
        const size_t nul = value.find('\0');
        if (nul != std::string::npos)
            value.resize(nul);
        return value;
    }
    return std::nullopt;
}

// Reads the whole file for each call; to look up several values, read the text once and use
// ReadRegistryString.
std::optional<std::string> ReadMachineRegistryString(
    const std::string& keyPath, const std::string& valueName, const std::string& prefix)
{
    const std::optional<std::string> text = ReadFileBounded(WithTrailingSlash(prefix) + "system.reg");
    if (!text)
        return std::nullopt;
    return ReadRegistryString(*text, keyPath, valueName);
}

// For "D:\Games\X" the drive letter selects the entry "d:" in dosdevices, its target replaces
// "D:", and the rest is resolved below that folder. Returns an empty string when the path has no
// drive letter or the drive does not lead to an existing folder.
std::string MapWineDrivePath(const std::string& windowsPath, const std::string& prefix)
{
    if (windowsPath.size() < 2 || windowsPath[1] != ':')
        return std::string();
    const char letter = Fold(windowsPath[0]);
    if (letter < 'a' || letter > 'z')
        return std::string();
    const std::string devices = WithTrailingSlash(prefix) + "dosdevices/";
    const std::string link = FindNameNoCase(devices, std::string(1, letter) + ":");
    if (link.empty())
        return std::string();
    char resolved[PATH_MAX];
    // realpath follows the drive link to its real target and fails if the link is broken; the
    // buffer must hold PATH_MAX bytes.
    if (!::realpath((devices + link).c_str(), resolved) || !FolderExists(resolved))
        return std::string();
    std::string rest = windowsPath.substr(2);
    const bool trailing = !rest.empty() && (rest.back() == '\\' || rest.back() == '/');
    std::string path = ResolvePathNoCase(WithTrailingSlash(resolved) + rest);
    // A closing separator in the input is kept as "/". A drive root, "C:" or "C:\", gets one too,
    // because nothing but separators follows the colon.
    if (trailing || rest.find_first_not_of("\\/") == std::string::npos)
        path = WithTrailingSlash(path);
    return path;
}

std::string GameFolderFromRegistry(const std::string& prefix)
{
    try {
        static const char* const kKeys[] = { "Software\\Square Soft, Inc.\\Final Fantasy VII",
            "Software\\Wow6432Node\\Square Soft, Inc.\\Final Fantasy VII" };
        // Read once here, since both keys are looked up in the same text.
        const std::optional<std::string> text = ReadFileBounded(WithTrailingSlash(prefix) + "system.reg");
        if (!text)
            return std::string();
        for (const char* key : kKeys) {
            const std::optional<std::string> value = ReadRegistryString(*text, key, "AppPath");
            if (!value)
                continue;
            // A value whose drive cannot be mapped does not end the search; the next key still
            // gets its turn.
            const std::string folder = MapWineDrivePath(*value, prefix);
            if (!folder.empty())
                return WithTrailingSlash(folder);
        }
    } catch (...) {
        // Out of memory on a huge file is the only failure; treat it as no entry.
    }
    return std::string();
}

} // namespace vellplatform
