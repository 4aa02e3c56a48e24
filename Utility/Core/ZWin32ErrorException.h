#pragma once

#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"

// Kind "WIN32ERROR": a failed system call of the library's file streams and helpers.
// The code is the C library's errno, read when the exception is constructed, so the
// exception is made right after the failing call. The path may be empty.
class ZWin32ErrorException : public ZException
{
public:
    ZWin32ErrorException();
    explicit ZWin32ErrorException(const ZFilePath& path);
    // With an explicit error code, for calls that return their error instead of setting errno.
    ZWin32ErrorException(const ZFilePath& path, int error_code);

    [[noreturn]] void raise() const override;
    // "ZWin32ErrorException: Error 0x0000000N[ with file '<path>'], <system text>"
    ZUString message() const override;

    ZFilePath path;
};
