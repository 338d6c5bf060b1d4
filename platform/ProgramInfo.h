// Where the running program lives. The program folder is the folder of
// /proc/self/exe, ending in "/"; tests may point it elsewhere.
#pragma once

#include <string>

namespace vellplatform {

// Full path of the running program's file.
std::string ProgramPath();
// Folder of the running program (or the test override), ending in "/".
std::string ProgramFolder();
// Points ProgramFolder() elsewhere; an empty folder restores the real one.
void SetProgramFolderOverride(const std::string& folder);
// True while ProgramFolder() points at a test's folder.
bool ProgramFolderOverridden();
// Full path of the module (library or program) that holds the given address.
std::string ModulePathOf(const void* address);
// The folder part of a path, ending in "/" (empty when the path has none).
std::string FolderOf(const std::string& path);
// The file name part of a path.
std::string FileNameOf(const std::string& path);
// Appends "/" unless the text already ends with one (or is empty).
std::string WithTrailingSlash(std::string folder);

} // namespace vellplatform
