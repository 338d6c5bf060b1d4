/*
 * Throws one exception type for both failures of the stub templates, so only the text tells them
 * apart.
 */
#include "base/BaseAssert.h"

#include <string>

#include "base/VellExceptions.h"

void RaiseMissingFunction(const char* name)
{
    // name must not be null, since it is appended as a C string.
    throw EMissingFunction(std::string("Utility function ") + name + " is not available: no loaded library exports it");
}

void RaiseCallDuringBinding(const char* name)
{
    throw EMissingFunction(
        std::string("Utility function ") + name + " was called while the utility functions were being bound");
}
