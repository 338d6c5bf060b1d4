// The application's exception handler: every exception that reaches a slot,
// a handler or an entry routine ends that command there and is written to
// the debug log; nothing is shown and the program goes on with the next
// event. An exception must never unwind through Qt's event loop.
#pragma once

#include <exception>
#include <utility>

class QObject;

// Appends "EXCEPTION: " + class name + " " + message to the debug log.
// sender names the object whose command failed (may be null); it is not
// logged, as the design's handler does not log it either.
void LogApplicationException(QObject* sender, const std::exception& e);
// The same for an exception that is not a std::exception.
void LogUnknownApplicationException(QObject* sender);

// Runs body; any exception it raises is handed to LogApplicationException and
// swallowed. Returns true when body ended normally.
template <typename Body>
bool GuardedCall(QObject* sender, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        LogApplicationException(sender, e);
    } catch (...) {
        LogUnknownApplicationException(sender);
    }
    return false;
}
