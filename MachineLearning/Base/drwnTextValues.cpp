/*
 * Reads numbers from C strings in two manners. The lenient pair falls back to 0 and clamps what is
 * too large, while the strict pair reports failure through its result and accepts nothing but
 * blanks after the number. Both begin with the same blank skipping, and the parsing that goes
 * through std::from_chars does not depend on the locale.
 */
#include "MachineLearning/Base/drwnTextValues.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

const char* skipBlanks(const char* p)
{
    while (isBlank(*p)) p++;
    return p;
}

bool onlyBlanks(const char* p, const char* end)
{
    while (p < end && isBlank(*p)) p++;
    return p == end;
}

} // namespace

namespace drwnTextValues {

int atoi(const char* text)
{
    if (text == nullptr) return 0;
    const char* p = skipBlanks(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Stopping here keeps value within 64 bits however many digits follow: 99999999999 stops
        // at 9999999999, which is then clamped to the largest int.
        if (value > (1LL << 32)) break;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}

double atof(const char* text)
{
    if (text == nullptr) return 0.0;
    const char* p = skipBlanks(text);
    const char* end = p + strlen(p);
    if (*p == '+') p++;
    double value = 0.0;
    const auto [next, ec] = std::from_chars(p, end, value);
    // from_chars leaves value untouched in this case, so the sign has to come from the text.
    if (ec == std::errc::result_out_of_range) {
        return (*p == '-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return ec == std::errc() ? value : 0.0;
}

bool parseInt(const char* text, int& value)
{
    if (text == nullptr) return false;
    const char* p = skipBlanks(text);
    const char* end = p + strlen(p);
    // from_chars accepts no leading plus sign.
    if (*p == '+') p++;
    int v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || next == p || !onlyBlanks(next, end)) return false;
    // Written only on success, so a default the caller put there survives a refused text.
    value = v;
    return true;
}

bool parseDouble(const char* text, double& value)
{
    if (text == nullptr) return false;
    const char* p = skipBlanks(text);
    const char* end = p + strlen(p);
    if (*p == '+') p++;
    double v = 0.0;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || next == p || !onlyBlanks(next, end)) return false;
    value = v;
    return true;
}

} // namespace drwnTextValues
