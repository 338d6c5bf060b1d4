/*
 * Finds, lists, matches and replaces files through POSIX calls. Lookups that ignore case split a
 * path into components and walk down the disk, swapping each for the spelling found there.
 * Rewrites go through ReplacementFile: the constructor makes a tagged temporary file beside the
 * target, Write fills it, Commit syncs it and renames it over the target, and the destructor
 * removes it when that did not happen. The tag is followed by a process id, which lets later
 * rewrites in the same folder clear what a dead process left behind.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

#include "base/VellExceptions.h"
#include "base/StringList.h"
#include "platform/ProgramInfo.h"

namespace vellplatform {

namespace {

    char FoldAscii(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }


    // Bytes compare unsigned after folding, and a name that is the start of another sorts first:
    // "ab" comes before "ABC".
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

    // Names equal but for case fall back to their exact bytes, so "README" and "readme" have a
    // fixed order however the folder returned them.
    bool LessByName(const std::string& a, const std::string& b)
    {
        const int c = CompareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    }

    // A relative value counts as unset; otherwise the folder would change with the current
    // directory.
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
            // Searching from pos + 1 steps over the slash found last: "/a/b" yields "/a", then
            // "/a/b".
            const size_t slash = path.find('/', pos + 1);
            partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
            pos = slash == std::string::npos ? path.size() : slash;
            if (partial.empty() || partial == "/")
                continue;
            // EEXIST also comes back when a plain file has the name, so the FolderExists test at
            // the end decides whether the path really is a folder.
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
        // The mask 077 covers all group and other bits: mode 0700 passes, 0750 does not.
        return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    }

    // On a mismatch the last "*" takes one more character and matching resumes after it. With name
    // "abcbd" and mask "a*bd", the star first takes nothing, "b" matches and "c" fails against
    // "d"; it then grows to "c" and "bc" in turn until "bd" fits.
    bool MatchFrom(const char* n, const char* m, bool caseSensitive)
    {
        // Iterative match with one backtrack point for the last "*": linear in
        // practice and no recursion depth to exhaust on long names.
        const char* starM = nullptr;
        const char* starN = nullptr;
        while (*n) {
            // Tested before the plain comparison, since a name may itself contain "*" and would
            // otherwise use up the wildcard as a literal.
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
        // The name is used up here, so what remains of the mask may only be stars, which match
        // nothing: "ab" fits "ab**" but not "ab?".
        while (*m == '*')
            ++m;
        return *m == '\0';
    }

    // Both kinds of slash separate, and empty components are dropped, so "a//b" and "a\b" give the
    // same two parts.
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
        // After the first component that is not on disk, the rest is appended as given, as nothing
        // below it can exist. With only "data" present, "Data/Field/new.lgp" becomes
        // "data/Field/new.lgp".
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

// The folder is made on the way, but the outcome is not reported: the returned path may not exist
// if it could not be created.
std::string ConfigFolder()
{
    std::string base = EnvAbsolute("XDG_CONFIG_HOME");
    if (base.empty())
        base = WithTrailingSlash(HomeFolder()) + ".config";
    const std::string folder = WithTrailingSlash(base) + "vellamor/";
    MakeFolders(folder.substr(0, folder.size() - 1), 0700);
    return folder;
}

// Only names the folder; MakeDataFolder is the one that creates it.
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
    // The earlier choice is reused only while it lies under the present temporary folder and still
    // passes the privacy test; if TMPDIR changed or the folder was removed, the choice is made
    // again.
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
    // mkdtemp replaces the six X characters inside pattern itself and creates the folder with mode
    // 0700.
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

// A folder that cannot be opened gives an empty list, the same as one with no matching entries.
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
        // stat follows links: a link to a folder is listed as a folder, and a link to nothing is
        // skipped.
        if (::stat((prefix + name).c_str(), &st) != 0)
            continue;
        e.isFolder = S_ISDIR(st.st_mode);
        // Devices, sockets and pipes are neither folder nor regular file, so they are left out
        // under every option.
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
    // A NUL would cut the name short in the C calls below, and "abc" would then be tested in place
    // of the whole name.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::string();
    const std::string dirPath = folder.empty() ? std::string(".") : folder;
    struct stat st { };
    // The exact spelling wins over any other. lstat makes a link count even when its target is
    // missing.
    if (::lstat((WithTrailingSlash(dirPath) + name).c_str(), &st) == 0)
        return name;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return std::string();
    std::string best;
    while (const dirent* d = ::readdir(dir)) {
        const std::string entry = d->d_name;
        // Among several spellings the lowest in byte order is taken, so "ABC" is chosen over "Abc"
        // whatever order readdir gives.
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

// Joins a relative path to a base folder, ignoring case. A leading slash, a NUL or a ".."
// component returns an empty string, whereas a path that merely does not exist comes back spelled
// as given. Only whole components count, so "a..b" is accepted here, though IsBareName refuses it.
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
    // The length 3 is given explicitly because the third character is a NUL, at which a plain
    // literal would end.
    return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos
        && name.find("..") == std::string::npos;
}

namespace {

    constexpr const char* kTempTag = ".vell-tmp-";

    bool AllDigits(const std::string& s)
    {
        // At most ten digits, which std::stol can hold in a 64-bit long without raising.
        return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // The process id a temporary file name of ours carries, or nothing for
    // any other name. Only our own hidden, tagged names count: a file that
    // merely looks like a temporary one ("notes.tmp~99999") is somebody's data.
    std::optional<long> TempFileOwner(const std::string& name)
    {
        // The last tag counts, in case the target's own name contains one. From
        // ".flevel.lgp.vell-tmp-4711-123456" the tail is "4711-123456" and the owner 4711.
        const size_t at = name.rfind(kTempTag);
        if (name.empty() || name[0] != '.' || at == std::string::npos || at == 0)
            return std::nullopt;
        const std::string tail = name.substr(at + std::strlen(kTempTag));
        const size_t dash = tail.find('-');
        if (dash == std::string::npos || !AllDigits(tail.substr(0, dash)) || !AllDigits(tail.substr(dash + 1)))
            return std::nullopt;
        return std::stol(tail.substr(0, dash));
    }

    bool ProcessRuns(long pid)
    {
        if (pid <= 0)
            return true; // not ours to judge
        // Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists
        // but belongs to another user.
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }

    // The slash is kept, so a file name can be appended directly; a bare name gives "./".
    std::string ParentOf(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }

    std::string LastName(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    // The file a rewrite must replace: the file a symbolic link points at, so
    // that the link stays and the real file is the one rewritten.
    std::string ResolveTarget(const std::string& path)
    {
        struct stat st { };
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // When realpath fails, as for a link to nothing, the link's own path is returned and a
            // later rename replaces the link itself.
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                std::string r(real);
                std::free(real);
                return r;
            }
        }
        return path;
    }

} // namespace

bool IsTemporaryFileName(const std::string& name)
{
    return TempFileOwner(name).has_value();
}

void RemoveStaleTemporaryFiles(const std::string& folder)
{
    const std::string dirPath = folder.empty() ? std::string(".") : folder;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return;
    // Names are gathered first and removed after closedir, because deleting entries during a
    // readdir scan leaves it open what the scan still returns.
    std::vector<std::string> stale;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        const auto owner = TempFileOwner(name);
        if (owner && *owner != static_cast<long>(::getpid()) && !ProcessRuns(*owner))
            stale.push_back(name);
    }
    ::closedir(dir);
    const std::string prefix = WithTrailingSlash(dirPath);
    for (const std::string& name : stale) {
        struct stat st { };
        // Only plain files and links of our own; never a folder.
        if (::lstat((prefix + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            ::unlink((prefix + name).c_str());
    }
}

ReplacementFile::ReplacementFile(const std::string& target)
    : target_(ResolveTarget(target))
{
    // The temporary file goes beside the resolved target because rename cannot move a file across
    // file systems.
    const std::string folder = ParentOf(target_);
    RemoveStaleTemporaryFiles(folder);
    // Room for the tag in a 255-byte file name.
    std::string stem = ".";
    // At its longest the name has 1 + 160 + 10 bytes up to the end of the tag, 10 for the process
    // id, 1 for the dash and 9 for the random number: 191.
    stem += LastName(target_).substr(0, 160);
    stem += kTempTag;
    stem += std::to_string(::getpid());
    stem += '-';
    std::random_device rd;
    int err = 0;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        tmp_ = folder + stem + std::to_string(rd() % 1000000000u);
        // O_EXCL makes open fail if the name exists in any form, links included, so no existing
        // file is written to. A taken name leads to another number, up to 16 tries; any other
        // error ends the loop at once.
        fd_ = ::open(tmp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        err = errno;
        if (fd_ < 0 && err != EEXIST)
            break;
    }
    if (fd_ < 0)
        throw EFCreateError("Cannot create file \"" + target + "\". " + std::strerror(err));
}

ReplacementFile::~ReplacementFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Also covers an exception from Write or Commit: the unfinished file goes and the target stays
    // as it was.
    if (!committed_)
        ::unlink(tmp_.c_str());
}

void ReplacementFile::Write(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 would loop forever, so it is raised as a full disk; errno is not set in
        // that case.
        if (n <= 0)
            throw EWriteError("Cannot write file \"" + target_ + "\". " + std::strerror(n < 0 ? errno : ENOSPC));
        done += static_cast<size_t>(n);
    }
}

void ReplacementFile::Commit()
{
    // Commit clears fd_ even when it fails, so an object can be committed once only.
    if (fd_ < 0)
        throw EWriteError("Cannot write file \"" + target_ + "\". The file was already written");
    // Keep the permissions of a file being replaced.
    struct stat st { };
    // With no target yet, the file keeps the 0644 it was opened with, less the umask.
    if (::stat(target_.c_str(), &st) == 0)
        ::fchmod(fd_, st.st_mode & 07777);
    // The data must reach the disk before the rename; in the other order a crash could leave the
    // target's name on an incomplete file.
    bool ok = ::fsync(fd_) == 0;
    int err = errno;
    // close may report a delayed write error. An fsync error that came first is kept as the cause.
    if (::close(fd_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // Cleared even if close failed, so the destructor does not close a number that may by then
    // belong to another file.
    fd_ = -1;
    // rename swaps the name in one step: another process opening the target gets the whole old
    // file or the whole new one.
    if (ok && ::rename(tmp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok)
        throw EWriteError("Cannot write file \"" + target_ + "\". " + std::strerror(err));
    // Set last, so that after any failure above the destructor still removes the temporary file.
    committed_ = true;
}

void WriteFileReplacing(const std::string& fileName, const void* data, size_t size)
{
    ReplacementFile f(fileName);
    f.Write(data, size);
    f.Commit();
}

} // namespace vellplatform
