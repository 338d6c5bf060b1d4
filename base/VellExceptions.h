// The exception hierarchy of the whole system. Class names are what the debug
// log prints ("EXCEPTION: " + ClassName() + " " + Message()), so every class
// reports its own name. The classes are exported so that an exception thrown in
// one module can be caught by its base class in another.
#pragma once

#include <exception>
#include <string>

#include "base/VellExport.h"

class VELL_EXPORT Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    ~Exception() override;
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

#define VELL_DECLARE_EXCEPTION(Name, Base)                                   \
    class VELL_EXPORT Name : public Base {                                   \
    public:                                                                  \
        using Base::Base;                                                    \
        const char* ClassName() const noexcept override { return #Name; }    \
    };

VELL_DECLARE_EXCEPTION(EStreamError, Exception)
VELL_DECLARE_EXCEPTION(EReadError, EStreamError)
VELL_DECLARE_EXCEPTION(EWriteError, EStreamError)
VELL_DECLARE_EXCEPTION(EFilerError, EStreamError)
VELL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
VELL_DECLARE_EXCEPTION(EFCreateError, EStreamError)
VELL_DECLARE_EXCEPTION(EResNotFound, Exception)
VELL_DECLARE_EXCEPTION(EListError, Exception)
VELL_DECLARE_EXCEPTION(EStringListError, EListError)
VELL_DECLARE_EXCEPTION(EConvertError, Exception)
// A picture file that cannot be read (format, size or damage).
VELL_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
VELL_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VELL_DECLARE_EXCEPTION(EOutOfMemory, Exception)
VELL_DECLARE_EXCEPTION(EAbort, Exception)
VELL_DECLARE_EXCEPTION(EIniFileException, Exception)
// A utility or editing function that no listed library exports.
VELL_DECLARE_EXCEPTION(EMissingFunction, Exception)
// Format errors in game files and archives.
VELL_DECLARE_EXCEPTION(EFF7Error, Exception)
VELL_DECLARE_EXCEPTION(ELGPError, EFF7Error)
VELL_DECLARE_EXCEPTION(ELZSError, EFF7Error)

// The line the log and the application handler write for an exception.
std::string ExceptionLogLine(const std::exception& e);
