// Files and folders as the rest of the system needs them on Linux: the
// settings folder, the temporary folders, folder listing with a wildcard
// mask, and finding names without regard to case (game files may be spelt in
// any case on a Linux install).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellplatform {

// The settings folder (the Windows folder of the original system):
// "$XDG_CONFIG_HOME/vellamor/", or "~/.config/vellamor/" when XDG_CONFIG_HOME
// is unset or not absolute. Created (mode 0700) when missing; a folder that
// cannot be created is still returned, and writes into it fail later.
std::string ConfigFolder();

// The user's data folder: "$XDG_DATA_HOME/vellamor/", or
// "~/.local/share/vellamor/" when XDG_DATA_HOME is unset or not absolute.
// Files the program writes for itself go here when the program folder is
// read-only; named streams are looked up here after the program folder.
// Not created: callers that write make it with MakeDataFolder().
std::string DataFolder();
// Creates DataFolder() (mode 0700) when missing and returns it.
std::string MakeDataFolder();

// The shared temporary folder: "$TMPDIR" (when set and absolute) or "/tmp",
// ending in "/". Never created or changed.
std::string TempFolder();

// A private per-user folder inside TempFolder() (mode 0700, owned by the
// user, not a symbolic link), for the fixed temporary names the system uses.
// Created on first use; when the usual name is taken by something not safe to
// use, a fresh folder with a unique name is made instead. Ends in "/". Raises
// EFCreateError when no such folder can be made.
std::string PrivateTempFolder();

// Matches a name against a mask of "*" (any run) and "?" (one character),
// without regard to ASCII case unless caseSensitive.
bool MatchMask(const std::string& name, const std::string& mask, bool caseSensitive = false);

struct FolderEntry {
    std::string name;
    bool isFolder = false;
    bool isHidden = false; // the name starts with "."
    int64_t size = 0;
    int64_t modified = 0; // seconds since 1970 (UTC)
};

struct ListOptions {
    bool includeHidden = false;
    bool includeFolders = false;
    bool includeFiles = true;
};

// The entries of a folder whose names match the mask (without regard to case),
// sorted by name without regard to case (ties by exact bytes). "." and ".."
// are never returned. Symbolic links count as what they point to; broken ones
// are skipped. An unreadable or missing folder gives an empty list.
std::vector<FolderEntry> ListFolder(
    const std::string& folder, const std::string& mask, const ListOptions& options = {});

// True when the path names an existing regular file (after links).
bool FileExists(const std::string& path);
// True when the path names an existing folder (after links).
bool FolderExists(const std::string& path);

// The name of an entry of the folder that equals name without regard to ASCII
// case: the exact spelling when it exists, else the first match in sorted
// order; "" when there is none. The name must be a bare name (no "/").
std::string FindNameNoCase(const std::string& folder, const std::string& name);

// Resolves a path component by component without regard to case, as a game
// install on Linux may spell "FLEVEL.LGP" or "data\field" in any case. "\"
// and "/" both separate components. An absolute path is walked from "/", a
// relative one from the current folder; "." and ".." are followed as written.
// Components that exist keep the disk's spelling (the exact spelling wins over
// other matches); from the first missing one on, the rest is kept as given, so
// the result can also name a file about to be created. The result uses "/"
// and keeps a trailing separator. Never throws.
std::string ResolvePathNoCase(const std::string& path);

// Like ResolvePathNoCase for a path taken from outside data, kept inside a
// chosen folder: the relative path may not be absolute or hold "..". Returns
// baseFolder (ending in "/") joined with the resolved parts, or "" when the
// path is refused.
std::string ResolvePathNoCase(const std::string& baseFolder, const std::string& relativePath);

// True when a name is usable as a bare file name inside a chosen folder: not
// empty, no "/", "\" or NUL, and not containing "..".
bool IsBareName(const std::string& name);

// A whole-file rewrite: a new file written beside its target and renamed over
// it only when complete, so that a failure (a full disk, a kill, a vanished
// source) leaves the target as it was. Every whole-file write of the system
// goes through this class (WriteFileReplacing for data already in memory).
//
// The temporary file is created exclusively (O_EXCL | O_NOFOLLOW): a file or
// link that someone planted at its name is never written through. Its name,
// "." + the target's name + ".vell-tmp-" + process id + "-" + a random number,
// is hidden, so a folder listing (an archive made from the folder) skips it,
// and it names the process that wrote it: leftovers of processes that no
// longer run are removed the next time a temporary file is made in that
// folder. When the target is a symbolic link, the file it points at is
// replaced and the link stays.
class ReplacementFile {
public:
    // Creates the temporary file. Raises EFCreateError when it cannot.
    explicit ReplacementFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The open temporary file (read and write); -1 after Commit.
    int Handle() const { return fd_; }
    const std::string& TempPath() const { return tmp_; }
    // The file that Commit replaces (a link at the target resolved).
    const std::string& Target() const { return target_; }
    // Writes all of data at the file's current position; raises EWriteError.
    void Write(const void* data, size_t size);
    // Puts the file in the target's place, keeping the permissions of a target
    // that exists. Raises EWriteError; the target is then unchanged and the
    // temporary file is removed.
    void Commit();

private:
    std::string target_;
    std::string tmp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Replaces fileName's contents with size bytes through a ReplacementFile.
// Raises EFCreateError or EWriteError and leaves the old file as it was.
void WriteFileReplacing(const std::string& fileName, const void* data, size_t size);

// True for a name that ReplacementFile gives its temporary files (hidden,
// tagged ".vell-tmp-" with a process id and a number), and for no other name.
bool IsTemporaryFileName(const std::string& name);

// Removes the temporary files in folder (see IsTemporaryFileName) whose
// writing process no longer runs. Never throws.
void RemoveStaleTemporaryFiles(const std::string& folder);

} // namespace vellplatform
