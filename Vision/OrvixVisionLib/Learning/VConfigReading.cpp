/*
 * Reads configuration attributes into fields that already hold a usable value. Each numeric
 * overload reads a double, tests it against its limits and only then writes the field, so a failed
 * read leaves the old value. False covers both an absent and a refused attribute; only the refusal
 * is reported.
 */
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// The attribute's text as a number (the truncation to an integer comes after
// the range check).
bool read_number(const VXmlNode& node, const char* key, double& value)
{
    return node.inq_prop_val(key, value);
}

} // namespace

bool read_config_value(const VXmlNode& node, const char* who, const char* key, double& field, double low, double high)
{
    double value = field;
    if (!read_number(node, key, value))
        return false;
    // The finite test is needed because NaN compares false with both limits and would pass them.
    if (!std::isfinite(value) || value < low || value > high) {
        report_diagnostic("%s -- %s of %g refused (allowed %g to %g); %g kept\n", who, key, value, low, high, field);
        return false;
    }
    field = value;
    return true;
}

bool read_config_value(const VXmlNode& node, const char* who, const char* key, int& field, int low, int high)
{
    double value = field;
    if (!read_number(node, key, value))
        return false;
    // The truncated value is tested, so with limits 1 to 10 a text of 10.9 is accepted as 10 and
    // 0.7 is refused as 0.
    if (!std::isfinite(value) || std::trunc(value) < low || std::trunc(value) > high) {
        report_diagnostic("%s -- %s of %g refused (allowed %d to %d); %d kept\n", who, key, value, low, high, field);
        return false;
    }
    field = static_cast<int>(value);
    return true;
}

bool read_config_value(const VXmlNode& node, const char* who, const char* key, unsigned int& field,
                       unsigned int low, unsigned int high)
{
    double value = field;
    if (!read_number(node, key, value))
        return false;
    // A value such as -0.5 truncates to zero and passes a low limit of 0.
    if (!std::isfinite(value) || std::trunc(value) < low || std::trunc(value) > high) {
        report_diagnostic("%s -- %s of %g refused (allowed %u to %u); %u kept\n", who, key, value, low, high, field);
        return false;
    }
    field = static_cast<unsigned int>(value);
    return true;
}

bool truncate_to_int(double value, int& out)
{
    // Must precede the cast, because converting an out-of-range double to int is undefined.
    // 2147483647.9 still fits, as its fraction is dropped.
    if (!std::isfinite(value) || std::trunc(value) < -2147483648.0 || std::trunc(value) > 2147483647.0)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool truncate_to_unsigned(double value, unsigned int& out)
{
    if (!std::isfinite(value) || std::trunc(value) < 0.0 || std::trunc(value) > 4294967295.0)
        return false;
    out = static_cast<unsigned int>(value);
    return true;
}

bool read_config_value(const VXmlNode& node, const char* key, bool& field)
{
    return node.inq_prop_val(key, field);
}

} // namespace OrvixVisionLib
