#include "Vision/OrvixVisionLib/Core/VCLocale.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace OrvixVisionLib {

namespace {

locale_t c_locale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

int vsnprintf_c_locale(char* buffer, std::size_t size, const char* format, va_list args)
{
    // uselocale changes only the calling thread's locale, so concurrent
    // reports on other threads are not affected.
    const locale_t previous = uselocale(c_locale());
    const int n = std::vsnprintf(buffer, size, format, args);
    uselocale(previous);
    if (n < 0 && size > 0)
        buffer[0] = '\0';
    return n;
}

} // namespace OrvixVisionLib
