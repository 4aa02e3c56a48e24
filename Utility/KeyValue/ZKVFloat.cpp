/*
 * Holds an array of doubles together with its display settings. The constructors for one to four
 * values and for a pointer each build a vector and delegate to the vector constructor, which alone
 * sets the fields. Cloning goes through the copy constructor, so the copy has its own elements.
 */
#include "Utility/KeyValue/ZKVFloat.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"

namespace {

// Fixed source name and position of the count check of value().
constexpr const char* kSource = "ZKVFloat";
constexpr int kValueCountLine = 164;

}  // namespace

ZKVFloat::ZKVFloat(const ZString& name, double v0, int32_t mode, int32_t precision)
    : ZKVFloat(name, std::vector<double>{v0}, mode, precision)
{
}

ZKVFloat::ZKVFloat(const ZString& name, double v0, double v1, int32_t mode, int32_t precision)
    : ZKVFloat(name, std::vector<double>{v0, v1}, mode, precision)
{
}

ZKVFloat::ZKVFloat(const ZString& name, double v0, double v1, double v2, int32_t mode, int32_t precision)
    : ZKVFloat(name, std::vector<double>{v0, v1, v2}, mode, precision)
{
}

ZKVFloat::ZKVFloat(const ZString& name, double v0, double v1, double v2, double v3, int32_t mode,
                   int32_t precision)
    : ZKVFloat(name, std::vector<double>{v0, v1, v2, v3}, mode, precision)
{
}

// A count of zero or less gives an entry with no elements; the pointer is then not read and may be
// null.
ZKVFloat::ZKVFloat(const ZString& name, const double* values, int32_t n, int32_t mode, int32_t precision)
    : ZKVFloat(name, n > 0 ? std::vector<double>(values, values + n) : std::vector<double>(), mode, precision)
{
}

ZKVFloat::ZKVFloat(const ZString& name, std::vector<double> values, int32_t mode, int32_t precision)
    : ZKV(TYPE_FLOAT, name), mode(mode), precision(precision), elements(std::move(values))
{
}

ZKVFloat::ZKVFloat(const ZKVFloat& other) = default;

ZKVFloat::~ZKVFloat() = default;

std::unique_ptr<ZKV> ZKVFloat::clone() const
{
    return std::make_unique<ZKVFloat>(*this);
}

int32_t ZKVFloat::count() const
{
    return static_cast<int32_t>(elements.size());
}

double ZKVFloat::value() const
{
    if (elements.size() != 1)
        report_program_error(ZUString(), kSource, kValueCountLine);
    // The report does not change the result: for {2.5, 7.0} the count 2 is reported and 2.5 is
    // still returned.
    return elements.empty() ? 0.0 : elements[0];
}
