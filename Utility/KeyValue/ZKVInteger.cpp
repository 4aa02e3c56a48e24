/*
 * Keeps integers of several widths in one int32_t vector, with a flag that tells whether the bits
 * are meant as unsigned. The pointer constructors set the flag from the source type and widen the
 * elements through assign_elements; single values reach them as arrays of one. The accessors
 * compare the flag, and for single values also the count, with what the caller asked for, report a
 * mismatch and then still hand out the stored bits. The conversions to vectors make no such check.
 */
#include "Utility/KeyValue/ZKVInteger.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Maths/ZShortVector.h"

namespace {

// Source name and positions under which the element accessors report misuse. They are
// fixed identifiers of each check, kept stable so reports can be told apart in the field.
constexpr const char* kSource = "ZKVInteger";
constexpr int kValueCountLine = 308;
constexpr int kValueSignLine = 312;
constexpr int kUnsignedValueCountLine = 327;
constexpr int kUnsignedValueSignLine = 331;
// The const and non-const overloads share one position, so a report does not tell which of the two
// was called.
constexpr int kSignedValuesLine = 344;
constexpr int kUnsignedValuesLine = 357;

constexpr const char* kUnsignedAsSigned = "Unexpected cast from unsigned to signed.\n";
constexpr const char* kSignedAsUnsigned = "Unexpected cast from signed to unsigned.\n";

}  // namespace

// Leaves the elements empty; the constructors that delegate here fill them in their own bodies.
ZKVInteger::ZKVInteger(const ZString& name, int32_t mode, bool is_unsigned)
    : ZKV(TYPE_INTEGER, name), mode(mode), unsigned_elements(is_unsigned)
{
}

// A count of zero or less leaves no elements, and source is not read. For example, int8_t -1 is
// stored as -1 and uint8_t 255 as 255, while uint32_t 4294967295 is stored with the bits of -1,
// which unsigned_value turns back into 4294967295.
template <typename T>
void ZKVInteger::assign_elements(const T* source, int32_t n)
{
    // Each element goes through the usual conversion to int32_t: signed sources are
    // sign-extended, unsigned 8- and 16-bit sources zero-extended, and uint32 keeps its bits.
    values.resize(static_cast<size_t>(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i)
        values[static_cast<size_t>(i)] = static_cast<int32_t>(source[i]);
}

// A single value is an array of one.
ZKVInteger::ZKVInteger(const ZString& name, int8_t value, int32_t mode) : ZKVInteger(name, &value, 1, mode) {}
// The address of a uint8_t picks the const uint8_t* overload, which sets the unsigned flag; so the
// argument's type alone decides the signedness, even for a small positive value.
ZKVInteger::ZKVInteger(const ZString& name, uint8_t value, int32_t mode) : ZKVInteger(name, &value, 1, mode) {}
ZKVInteger::ZKVInteger(const ZString& name, int16_t value, int32_t mode) : ZKVInteger(name, &value, 1, mode) {}
ZKVInteger::ZKVInteger(const ZString& name, uint16_t value, int32_t mode) : ZKVInteger(name, &value, 1, mode) {}
ZKVInteger::ZKVInteger(const ZString& name, int32_t value, int32_t mode) : ZKVInteger(name, &value, 1, mode) {}
ZKVInteger::ZKVInteger(const ZString& name, uint32_t value, int32_t mode) : ZKVInteger(name, &value, 1, mode) {}

ZKVInteger::ZKVInteger(const ZString& name, const int8_t* values, int32_t n, int32_t mode)
    : ZKVInteger(name, mode, false)
{
    // In this body values means the parameter, which hides the member of the same name that
    // assign_elements fills.
    assign_elements(values, n);
}

ZKVInteger::ZKVInteger(const ZString& name, const uint8_t* values, int32_t n, int32_t mode)
    : ZKVInteger(name, mode, true)
{
    assign_elements(values, n);
}

ZKVInteger::ZKVInteger(const ZString& name, const int16_t* values, int32_t n, int32_t mode)
    : ZKVInteger(name, mode, false)
{
    assign_elements(values, n);
}

ZKVInteger::ZKVInteger(const ZString& name, const uint16_t* values, int32_t n, int32_t mode)
    : ZKVInteger(name, mode, true)
{
    assign_elements(values, n);
}

ZKVInteger::ZKVInteger(const ZString& name, const int32_t* values, int32_t n, int32_t mode)
    : ZKVInteger(name, mode, false)
{
    assign_elements(values, n);
}

ZKVInteger::ZKVInteger(const ZString& name, const uint32_t* values, int32_t n, int32_t mode)
    : ZKVInteger(name, mode, true)
{
    assign_elements(values, n);
}

// Takes over the vector's storage by move when the caller passes an rvalue, without converting
// element by element.
ZKVInteger::ZKVInteger(const ZString& name, std::vector<int32_t> values, int32_t mode)
    : ZKV(TYPE_INTEGER, name), mode(mode), unsigned_elements(false), values(std::move(values))
{
}

ZKVInteger::ZKVInteger(const ZString& name, const ZShortVector& values, int32_t mode)
    : ZKVInteger(name, mode, false)
{
    assign_elements(values.data(), values.count);
}

ZKVInteger::ZKVInteger(const ZKVInteger& other) = default;

ZKVInteger::~ZKVInteger() = default;

std::unique_ptr<ZKV> ZKVInteger::clone() const
{
    return std::make_unique<ZKVInteger>(*this);
}

int32_t ZKVInteger::count() const
{
    return static_cast<int32_t>(values.size());
}

// The pointer leads into the entry's own vector: writes through it change the entry, and it must
// not be used after the entry is destroyed. With no elements it must not be dereferenced.
int32_t* ZKVInteger::signed_values()
{
    if (unsigned_elements)
        report_program_error(kUnsignedAsSigned, kSource, kSignedValuesLine);
    return values.data();
}

const int32_t* ZKVInteger::signed_values() const
{
    if (unsigned_elements)
        report_program_error(kUnsignedAsSigned, kSource, kSignedValuesLine);
    return values.data();
}

// uint32_t may alias the int32_t storage: they are the signed and unsigned forms of one type.
uint32_t* ZKVInteger::unsigned_values()
{
    if (!unsigned_elements)
        report_program_error(kSignedAsUnsigned, kSource, kUnsignedValuesLine);
    return reinterpret_cast<uint32_t*>(values.data());
}

const uint32_t* ZKVInteger::unsigned_values() const
{
    if (!unsigned_elements)
        report_program_error(kSignedAsUnsigned, kSource, kUnsignedValuesLine);
    return reinterpret_cast<const uint32_t*>(values.data());
}

int32_t ZKVInteger::value() const
{
    if (values.size() != 1)
        report_program_error(ZUString(), kSource, kValueCountLine);
    // This check does not depend on the count check, so an empty unsigned entry makes two reports
    // before 0 is returned.
    if (unsigned_elements)
        report_program_error(kUnsignedAsSigned, kSource, kValueSignLine);
    return values.empty() ? 0 : values[0];
}

uint32_t ZKVInteger::unsigned_value() const
{
    if (values.size() != 1)
        report_program_error("Program error.\n", kSource, kUnsignedValueCountLine);
    if (!unsigned_elements)
        report_program_error(kSignedAsUnsigned, kSource, kUnsignedValueSignLine);
    // The cast only reads the same bits as unsigned: a stored -1 gives 4294967295.
    return values.empty() ? 0u : static_cast<uint32_t>(values[0]);
}

void ZKVInteger::to_vector(std::vector<int32_t>& out) const
{
    out = values;
}

void ZKVInteger::to_short_vector(ZShortVector& out) const
{
    const int32_t n = count();
    out.resize(n);
    // Larger values wrap without a report: 70000 becomes 4464 and 65535 becomes -1.
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(values[static_cast<size_t>(i)]);
}
