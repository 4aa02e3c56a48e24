#pragma once

#include <cstdarg>
#include <cstddef>

namespace OrvixVisionLib {

// Bounded vsnprintf that formats numbers in the C locale whatever locale the
// process runs in, so "%f" always writes a '.' as the decimal point. The
// result is cut to the buffer and always terminated; returns the length the
// full text would have had, as vsnprintf does.
int vsnprintf_c_locale(char* buffer, std::size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

} // namespace OrvixVisionLib
