// The stubs behind the utility-function variables of base/baseutil.h.
//
// First-use stub: the initial value of every variable, so a utility function
// may be called correctly before the module's binding has run (for example
// from an earlier unit's start). It binds all variables, then forwards the
// call to whatever its variable now holds. Its arguments are the caller's,
// passed through unchanged, so they stay alive for the whole call.
//
// Missing-function stub: what binding leaves in a variable whose name no
// listed library exports. Calling it raises EMissingFunction naming the
// function, so the program never continues with an undefined result.
#pragma once

#include <utility>

#include "base/baseutil.h"

// Raises EMissingFunction: "Utility function <name> is not available: no
// loaded library exports it".
[[noreturn]] void RaiseMissingFunction(const char* name);
// Raises EMissingFunction for a call that reaches a first-use stub while the
// binding itself is running (the variable cannot be bound yet).
[[noreturn]] void RaiseCallDuringBinding(const char* name);

template <typename Signature> struct TBaseStub;

template <typename R, typename... Args> struct TBaseStub<R(Args...)> {
    using Routine = R(Args...);

    // Variable: the routine variable this stub stands in for; Name: its export name.
    template <Routine** Variable, const char* Name> static R FirstUse(Args... args)
    {
        BindBaseFunctions();
        Routine* bound = *Variable;
        if (bound == &FirstUse<Variable, Name>)
            RaiseCallDuringBinding(Name);
        return bound(std::forward<Args>(args)...);
    }

    template <const char* Name> [[noreturn]] static R Missing(Args...) { RaiseMissingFunction(Name); }
};

// The export name of each utility function as a constant with linkage, usable
// as a template argument: kBaseName_Vell_Max is "Vell_Max".
#define VELL_DECLARE_BASE_NAME(name) inline constexpr char kBaseName_##name[] = #name;
VELL_UTILITY_FUNCTIONS(VELL_DECLARE_BASE_NAME)
#undef VELL_DECLARE_BASE_NAME

// The stubs of one utility function, by its name.
#define VELL_FIRST_USE_STUB(name) (&TBaseStub<T##name>::FirstUse<&name, kBaseName_##name>)
#define VELL_MISSING_STUB(name) (&TBaseStub<T##name>::Missing<kBaseName_##name>)
