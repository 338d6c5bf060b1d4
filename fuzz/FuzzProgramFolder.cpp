// The program folder of a fuzz target that loads the utility library the
// way the programs do (kept apart from FuzzSupport.cpp so that only the
// targets calling it link the platform layer for it).
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"
#include "platform/ProgramInfo.h"
#include "vellamor/VellamorApi.h"

namespace fuzzsupport {

void UseProgramFolderWithOnlyTheUtilityLibrary()
{
    const std::string folder = ScratchFolder() + "program/";
    ::mkdir(folder.c_str(), 0700);
    const std::string vellamor = vellplatform::ModulePathOf(reinterpret_cast<const void*>(&SysGetMem));
    [[maybe_unused]] const int linked = ::symlink(vellamor.c_str(), (folder + "libvellamor.so").c_str());
    vellplatform::SetProgramFolderOverride(folder);
}

} // namespace fuzzsupport
