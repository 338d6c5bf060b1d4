/*
 * Formats an exception for the log; one not derived from Exception gets that name and what().
 */
#include "base/VellExceptions.h"

Exception::~Exception() = default;

std::string ExceptionLogLine(const std::exception& e)
{
    if (const auto* ve = dynamic_cast<const Exception*>(&e))
        return std::string("EXCEPTION: ") + ve->ClassName() + " " + ve->Message();
    return std::string("EXCEPTION: Exception ") + e.what();
}
