#include "Utility/Core/ZWin32ErrorException.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// strerror_r comes in two forms; both are accepted so the text is found either way.
[[maybe_unused]] const char* error_text(int (*)(int, char*, size_t), int rc, const char* buffer)
{
    return rc == 0 ? buffer : "";
}

[[maybe_unused]] const char* error_text(char* (*)(int, char*, size_t), const char* result, const char*)
{
    return result != nullptr ? result : "";
}

// The C library's text for an error code, in UTF-8.
ZUString system_text(int code)
{
    char buffer[256] = {0};
    const char* text = error_text(&strerror_r, strerror_r(code, buffer, sizeof(buffer)), buffer);
    return ZUString::from_utf8(text);
}

} // namespace

ZWin32ErrorException::ZWin32ErrorException() : ZException("WIN32ERROR", errno) {}

ZWin32ErrorException::ZWin32ErrorException(const ZFilePath& path) : ZException("WIN32ERROR", errno), path(path) {}

ZWin32ErrorException::ZWin32ErrorException(const ZFilePath& path, int error_code)
    : ZException("WIN32ERROR", error_code), path(path)
{
}

void ZWin32ErrorException::raise() const { throw *this; }

ZUString ZWin32ErrorException::message() const
{
    // The code is widened as a signed number: negative codes print as 16 hexadecimal digits.
    char hex[32];
    std::snprintf(hex, sizeof(hex), "0x%08" PRIX64, uint64_t(int64_t(code)));
    ZUString m("ZWin32ErrorException: Error ");
    m.append(hex);
    if (!path.is_empty()) {
        m.append(" with file '");
        m.append(path.inq_full_path());
        m.append("'");
    }
    m.append(", ");
    m.append(system_text(code));
    return m;
}
