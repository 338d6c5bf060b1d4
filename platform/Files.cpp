#include "platform/Files.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/VellExceptions.h"
#include "base/StringList.h"
#include "platform/ProgramInfo.h"

namespace vellplatform {

namespace {

    char FoldAscii(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }


    int CompareNoCase(const std::string& a, const std::string& b)
    {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
            const auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

    bool LessByName(const std::string& a, const std::string& b)
    {
        const int c = CompareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    }

    std::string EnvAbsolute(const char* name)
    {
        const char* v = std::getenv(name);
        return (v && v[0] == '/') ? std::string(v) : std::string();
    }

    std::string HomeFolder()
    {
        std::string home = EnvAbsolute("HOME");
        if (!home.empty())
            return home;
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            return pw->pw_dir;
        return "/";
    }

    // Creates every missing folder of the path with the given mode; true when
    // the path is a folder afterwards.
    bool MakeFolders(const std::string& path, mode_t mode)
    {
        std::string partial;
        size_t pos = 0;
        while (pos < path.size()) {
            const size_t slash = path.find('/', pos + 1);
            partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
            pos = slash == std::string::npos ? path.size() : slash;
            if (partial.empty() || partial == "/")
                continue;
            if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
        return FolderExists(path);
    }

    // A folder we may keep fixed-name temporary files in: a real folder (not a
    // link), ours, reachable by nobody else.
    bool IsPrivateFolder(const std::string& path)
    {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    }

    bool MatchFrom(const char* n, const char* m, bool caseSensitive)
    {
        // Iterative match with one backtrack point for the last "*": linear in
        // practice and no recursion depth to exhaust on long names.
        const char* starM = nullptr;
        const char* starN = nullptr;
        while (*n) {
            if (*m == '*') {
                starM = ++m;
                starN = n;
                continue;
            }
            const bool same = caseSensitive ? *m == *n : FoldAscii(*m) == FoldAscii(*n);
            if (*m && (*m == '?' || same)) {
                ++m;
                ++n;
                continue;
            }
            if (!starM)
                return false;
            m = starM;
            n = ++starN;
        }
        while (*m == '*')
            ++m;
        return *m == '\0';
    }

    std::vector<std::string> SplitComponents(const std::string& path)
    {
        std::vector<std::string> parts;
        std::string cur;
        for (char c : path) {
            if (c == '/' || c == '\\') {
                if (!cur.empty())
                    parts.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty())
            parts.push_back(cur);
        return parts;
    }

    // Walks the components from start ("/" or a folder ending in "/").
    std::string WalkNoCase(std::string result, const std::vector<std::string>& parts, bool trailingSlash)
    {
        bool resolving = true;
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string& part = parts[i];
            std::string name = part;
            if (resolving && part != "." && part != "..") {
                const std::string found = FindNameNoCase(result.empty() ? "./" : result, part);
                if (found.empty())
                    resolving = false;
                else
                    name = found;
            }
            result += name;
            if (i + 1 < parts.size() || trailingSlash)
                result += '/';
        }
        return result;
    }

} // namespace

std::string ConfigFolder()
{
    std::string base = EnvAbsolute("XDG_CONFIG_HOME");
    if (base.empty())
        base = WithTrailingSlash(HomeFolder()) + ".config";
    const std::string folder = WithTrailingSlash(base) + "vellamor/";
    MakeFolders(folder.substr(0, folder.size() - 1), 0700);
    return folder;
}

std::string DataFolder()
{
    std::string base = EnvAbsolute("XDG_DATA_HOME");
    if (base.empty())
        base = WithTrailingSlash(HomeFolder()) + ".local/share";
    return WithTrailingSlash(base) + "vellamor/";
}

std::string MakeDataFolder()
{
    const std::string folder = DataFolder();
    MakeFolders(folder.substr(0, folder.size() - 1), 0700);
    return folder;
}

std::string TempFolder()
{
    std::string t = EnvAbsolute("TMPDIR");
    if (t.empty())
        t = "/tmp";
    return WithTrailingSlash(t);
}

std::string PrivateTempFolder()
{
    static std::mutex lock;
    static std::string chosen;
    std::lock_guard<std::mutex> guard(lock);
    const std::string temp = TempFolder();
    if (!chosen.empty() && chosen.compare(0, temp.size(), temp) == 0 && IsPrivateFolder(chosen))
        return chosen + "/";
    const std::string usual = temp + "vellamor-" + std::to_string(::getuid());
    if (::mkdir(usual.c_str(), 0700) == 0 || errno == EEXIST) {
        if (IsPrivateFolder(usual)) {
            chosen = usual;
            return chosen + "/";
        }
    }
    // The usual name is missing and cannot be made, or someone else holds it
    // (another user, a link planted to catch our files): use a fresh one.
    std::string pattern = usual + "-XXXXXX";
    if (::mkdtemp(pattern.data()) && IsPrivateFolder(pattern)) {
        chosen = pattern;
        return chosen + "/";
    }
    throw EFCreateError("Cannot create folder \"" + usual + "\". " + std::strerror(errno));
}

bool MatchMask(const std::string& name, const std::string& mask, bool caseSensitive)
{
    // Names may hold NUL only by mistake; treat the text up to it as the name.
    return MatchFrom(name.c_str(), mask.c_str(), caseSensitive);
}

std::vector<FolderEntry> ListFolder(const std::string& folder, const std::string& mask, const ListOptions& options)
{
    std::vector<FolderEntry> entries;
    const std::string dirPath = folder.empty() ? std::string(".") : folder;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return entries;
    const std::string prefix = WithTrailingSlash(dirPath);
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry e;
        e.name = name;
        e.isHidden = name[0] == '.';
        if (e.isHidden && !options.includeHidden)
            continue;
        if (!MatchMask(name, mask))
            continue;
        struct stat st { };
        if (::stat((prefix + name).c_str(), &st) != 0)
            continue;
        e.isFolder = S_ISDIR(st.st_mode);
        if (e.isFolder ? !options.includeFolders : (!options.includeFiles || !S_ISREG(st.st_mode)))
            continue;
        e.size = e.isFolder ? 0 : static_cast<int64_t>(st.st_size);
        e.modified = static_cast<int64_t>(st.st_mtime);
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
        [](const FolderEntry& a, const FolderEntry& b) { return LessByName(a.name, b.name); });
    return entries;
}

bool FileExists(const std::string& path)
{
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path)
{
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FindNameNoCase(const std::string& folder, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::string();
    const std::string dirPath = folder.empty() ? std::string(".") : folder;
    struct stat st { };
    if (::lstat((WithTrailingSlash(dirPath) + name).c_str(), &st) == 0)
        return name;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return std::string();
    std::string best;
    while (const dirent* d = ::readdir(dir)) {
        const std::string entry = d->d_name;
        if (SameTextAscii(entry, name) && (best.empty() || entry < best))
            best = entry;
    }
    ::closedir(dir);
    return best;
}

std::string ResolvePathNoCase(const std::string& path)
{
    if (path.empty())
        return std::string();
    const bool absolute = path[0] == '/' || path[0] == '\\';
    const bool trailing = path.back() == '/' || path.back() == '\\';
    const std::vector<std::string> parts = SplitComponents(path);
    return WalkNoCase(absolute ? "/" : "", parts, trailing && !parts.empty());
}

std::string ResolvePathNoCase(const std::string& baseFolder, const std::string& relativePath)
{
    if (!relativePath.empty() && (relativePath[0] == '/' || relativePath[0] == '\\'))
        return std::string();
    if (relativePath.find('\0') != std::string::npos)
        return std::string();
    const std::vector<std::string> parts = SplitComponents(relativePath);
    for (const std::string& p : parts)
        if (p == "..")
            return std::string();
    std::vector<std::string> kept;
    for (const std::string& p : parts)
        if (p != ".")
            kept.push_back(p);
    const bool trailing = !relativePath.empty() && (relativePath.back() == '/' || relativePath.back() == '\\');
    const std::string base = baseFolder.empty() ? std::string("./") : WithTrailingSlash(baseFolder);
    return WalkNoCase(base, kept, trailing && !kept.empty());
}

bool IsBareName(const std::string& name)
{
    return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos
        && name.find("..") == std::string::npos;
}

} // namespace vellplatform
