#include "editor/AppException.h"

#include "base/DebugLog.h"
#include "base/VellExceptions.h"

void LogApplicationException(QObject*, const std::exception& e)
{
    try {
        DebugLogWrite(ExceptionLogLine(e));
    } catch (...) {
        // Logging is the last resort; nothing is left to report a failure to.
    }
}

void LogUnknownApplicationException(QObject*)
{
    try {
        DebugLogWrite("EXCEPTION: unknown exception");
    } catch (...) {
    }
}
