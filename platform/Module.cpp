/*
 * Wraps the dynamic loader behind an opaque handle: a library is opened by path or by
 * Windows-style name, its own exports are looked up, and the handle is given back. The resource
 * lookup builds on the export lookup, which rejects symbols that belong to a dependency. Failures
 * come back as null, false or an empty string, and the functions that take a handle accept a null
 * one.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>

#include "platform/ProgramInfo.h"

namespace vellplatform {

std::string LinuxModuleFileName(const std::string& windowsName)
{
    std::string lower = windowsName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The length test leaves a bare ".dll" as it is, since no name would remain.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0)
        return "lib" + lower.substr(0, lower.size() - 4) + ".so";
    return windowsName;
}

ModuleHandle LoadModule(const std::string& pathOrBareName)
{
    std::string path = pathOrBareName;
    if (path.find('/') == std::string::npos)
        path = ProgramFolder() + LinuxModuleFileName(path);
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

ModuleHandle ProgramModule()
{
    return ::dlopen(nullptr, RTLD_NOW);
}

void FreeModule(ModuleHandle module)
{
    if (module)
        ::dlclose(module);
}

void* ModuleExport(ModuleHandle module, const std::string& name)
{
    if (!module)
        return nullptr;
    void* sym = ::dlsym(module, name.c_str());
    if (!sym)
        return nullptr;
    // dlsym also finds the symbols of the module's dependencies; only the
    // module's own exports count.
    link_map* own = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || !own)
        return nullptr;
    Dl_info info{};
    link_map* symMap = nullptr;
    // Both link maps are the loader's own records, so comparing the pointers tells whether the
    // symbol lies in this module.
    if (!::dladdr1(sym, &info, reinterpret_cast<void**>(&symMap), RTLD_DL_LINKMAP) || symMap != own)
        return nullptr;
    return sym;
}

std::string ModulePath(ModuleHandle module)
{
    link_map* map = nullptr;
    if (!module || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return std::string();
    // The loader records the main program under an empty name.
    if (!map->l_name || !map->l_name[0])
        return ProgramPath();
    return map->l_name;
}

bool FindModuleResource(ModuleHandle module, const std::string& name, const void** data, size_t* size)
{
    using FindFn = bool (*)(const char*, const void**, size_t*);
    auto fn = reinterpret_cast<FindFn>(ModuleExport(module, "Vell_FindResource"));
    if (!fn)
        return false;
    // Locals keep the caller's outputs unchanged when the lookup fails.
    const void* d = nullptr;
    size_t s = 0;
    if (!fn(name.c_str(), &d, &s))
        return false;
    *data = d;
    *size = s;
    return true;
}

}  // namespace vellplatform
