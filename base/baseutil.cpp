#include "base/baseutil.h"

#include "base/BaseAssert.h"
#include "base/DebugLog.h"
#include "base/StringList.h"
#include "base/Vellstream.h"
#include "platform/Module.h"

// Every variable starts as its first-use stub. These are constant
// initialisations, so they hold before any code of the module runs.
#define VELL_DEFINE_UTILITY_VARIABLE(name) T##name* name = VELL_FIRST_USE_STUB(name);
VELL_UTILITY_FUNCTIONS(VELL_DEFINE_UTILITY_VARIABLE)
#undef VELL_DEFINE_UTILITY_VARIABLE

namespace {

bool baseFunctionsBound = false;

template <typename Routine> void BindOne(Routine*& variable, const char* name, Routine* missing)
{
    void* address = VellProc(name);
    variable = address ? reinterpret_cast<Routine*>(address) : missing;
}

} // namespace

void BindBaseFunctions()
{
    if (baseFunctionsBound)
        return;
    baseFunctionsBound = true;

    if (vellplatform::ModuleHandle module = vellplatform::LoadModule("VELLAMOR.DLL"))
        LibraryList().AddObject("vellamor.dll", module);
    else
        DebugLogWrite("Warning! Fatal error in baseutil: Vellamor.dll not loaded");

        // The whole list is searched, so a library listed before the utility
        // library that exports one of these names supplies it for this module.
#define VELL_BIND_UTILITY_VARIABLE(name) BindOne(name, #name, VELL_MISSING_STUB(name));
    VELL_UTILITY_FUNCTIONS(VELL_BIND_UTILITY_VARIABLE)
#undef VELL_BIND_UTILITY_VARIABLE
}

void UnbindBaseFunctions()
{
#define VELL_UNBIND_UTILITY_VARIABLE(name) name = VELL_FIRST_USE_STUB(name);
    VELL_UTILITY_FUNCTIONS(VELL_UNBIND_UTILITY_VARIABLE)
#undef VELL_UNBIND_UTILITY_VARIABLE
    baseFunctionsBound = false;
}

bool BaseFunctionBound(const std::string& name)
{
#define VELL_CHECK_UTILITY_VARIABLE(n)                                                                                 \
    if (name == #n)                                                                                                    \
        return n != VELL_FIRST_USE_STUB(n) && n != VELL_MISSING_STUB(n);
    VELL_UTILITY_FUNCTIONS(VELL_CHECK_UTILITY_VARIABLE)
#undef VELL_CHECK_UTILITY_VARIABLE
    return false;
}
