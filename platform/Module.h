// Loading modules (shared libraries) and finding what they export.
// Nothing outside platform/ calls dlopen/dlsym directly.
#pragma once

#include <cstddef>
#include <string>

namespace vellplatform {

using ModuleHandle = void*;

// Loads a library by full path (RTLD_NOW | RTLD_LOCAL); nullptr when it does not
// load (executables never load). A bare name ("VELLAMOR.DLL") means the file
// libvellamor.so in the program folder.
ModuleHandle LoadModule(const std::string& pathOrBareName);
// The running program itself (dlopen(nullptr)).
ModuleHandle ProgramModule();
// Releases one load of the module.
void FreeModule(ModuleHandle module);
// The address of an export of exactly this name that lies in the module itself
// (not in one of its dependencies); nullptr otherwise.
void* ModuleExport(ModuleHandle module, const std::string& name);
// The module's full path as the loader knows it ("" when unknown).
std::string ModulePath(ModuleHandle module);
// Maps a Windows-style module name ("VELLAMOR.DLL") to its Linux file name
// ("libvellamor.so"); other names are returned unchanged.
std::string LinuxModuleFileName(const std::string& windowsName);

// A module's embedded resource (data and size) by name, compared without regard
// to case, through the module's own exported Vell_FindResource. False when the
// module has no resources or no such resource.
bool FindModuleResource(ModuleHandle module, const std::string& name, const void** data, size_t* size);

}  // namespace vellplatform
