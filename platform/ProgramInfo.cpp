/*
 * Answers where the program and its modules are on disk, and splits paths at their last slash. The
 * program's folder comes from the running executable's path unless an override is set. The
 * override is held in one static string and consulted on each call, so a change takes effect at
 * once.
 */
#include "platform/ProgramInfo.h"

#include <dlfcn.h>
#include <unistd.h>

namespace vellplatform {

namespace {
    std::string& Override()
    {
        static std::string folder;
        return folder;
    }
} // namespace

std::string ProgramPath()
{
    static const std::string path = [] {
        std::string buf(4096, '\0');
        // readlink adds no terminator and returns the length, so the buffer is cut to n; a failure
        // is cached as an empty path.
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        if (n <= 0)
            return std::string();
        buf.resize(static_cast<size_t>(n));
        return buf;
    }();
    return path;
}

std::string ProgramFolder()
{
    if (!Override().empty())
        return Override();
    return FolderOf(ProgramPath());
}

void SetProgramFolderOverride(const std::string& folder)
{
    Override() = folder.empty() ? std::string() : WithTrailingSlash(folder);
}

bool ProgramFolderOverridden()
{
    return !Override().empty();
}

std::string ModulePathOf(const void* address)
{
    Dl_info info {};
    if (::dladdr(address, &info) && info.dli_fname && info.dli_fname[0])
        return info.dli_fname;
    return ProgramPath();
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // Keeping the slash makes "/opt/vell/app" give "/opt/vell/", ready for a file name to be
    // appended.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithTrailingSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace vellplatform
