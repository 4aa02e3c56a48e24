/*
 * Copies arrays deeply between any two element types and creates arrays from a type letter or a
 * type name. assign and copy both end in copy_converting, which gets the buffer first, then takes
 * over the shape, then moves the elements: a block copy for equal types, a rounding conversion
 * otherwise. That order matters because allocate leaves the shape alone and copy_dims is what sets
 * len.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstring>
#include <type_traits>

// Deep copies between arrays of any two element types, cloning, and arrays
// created from an element-type name.

namespace OrvixVisionLib {

namespace detail {

std::unique_ptr<VArrayBase> new_array_of_type(char letter)
{
    switch (letter) {
    case 'c': return std::make_unique<VImage>();
    case 'i': return std::make_unique<VArrayInt>();
    case 'f': return std::make_unique<VArrayF>();
    case 'd': return std::make_unique<VArray>();
    default: return nullptr;
    }
}

} // namespace detail

VArrayBase& VArrayBase::assign(const VArrayBase& other)
{
    if (&other != this)
        copy_converting(other);
    return *this;
}

void VArrayBase::copy(const VArrayBase& other)
{
    switch (inq_type()) {
    case 'c':
    case 'i':
    case 'f':
    case 'd': copy_converting(other); break;
    default: report_diagnostic("VArrayBase::copy - Unrecognised type\n");
    }
}

namespace {

// A copy whose buffer cannot be had leaves the empty array.
void report_no_memory(int count)
{
    report_diagnostic("VArrayBase::copy_converting -- no memory for %d elements\n", count);
}

} // namespace

void VArrayBase::copy_converting(const VArrayBase& other)
{
    if (inq_type() == other.inq_type()) {
        // Same type: the buffer is kept when the counts agree, then one block copy.
        if (len != other.len) {
            // Clearing first means a failed allocation leaves a consistent empty array, since
            // allocate itself would keep the old dims. With equal counts, say 4 x 6 into 6 x 4,
            // the 24-element buffer stays and only the dims change.
            clear();
            // allocate also answers false for a count of 0, so the second test separates an empty
            // source from a real failure.
            if (!allocate(other.len) && other.len > 0) {
                report_no_memory(other.len);
                return;
            }
        }
        copy_dims(other);
        // Copying an array onto itself arrives here with equal pointers, and memcpy must not be
        // given overlapping ranges.
        if (len > 0 && inq_data() != other.inq_data())
            std::memcpy(inq_data(), other.inq_data(), static_cast<std::size_t>(len) * inq_element_size());
        return;
    }
    clear();
    if (!allocate(other.len) && other.len > 0) {
        report_no_memory(other.len);
        return;
    }
    copy_dims(other);
    // Read only after copy_dims, because clear has set len to 0.
    const int n = len;
    detail::visit(*this, [&](auto* out) {
        using D = std::remove_pointer_t<decltype(out)>;
        // The nested visit pairs each destination type with each source type. An int destination
        // takes 2.5 as 3 and -2.5 as -3; a byte destination takes 300.7 as 255.
        detail::visit(other, [&](const auto* in) {
            for (int i = 0; i < n; ++i)
                out[i] = detail::convert_rounded<D>(in[i]);
        });
    });
}

// Each constructor receives *this as a VArrayBase, so every subclass needs a constructor from the
// base type.
std::unique_ptr<VArrayBase> VArrayBase::clone() const
{
    switch (inq_type()) {
    case 'c': return std::make_unique<VImage>(*this);
    case 'i': return std::make_unique<VArrayInt>(*this);
    case 'f': return std::make_unique<VArrayF>(*this);
    case 'd': return std::make_unique<VArray>(*this);
    default: report_diagnostic("VArrayBase::clone - Unrecognised type\n"); return nullptr;
    }
}

// Only the case is normalised: "Double" matches, while "unsigned char" with a space gives null,
// without a report.
std::unique_ptr<VArrayBase> VArrayBase::create_array(const VString& type_name)
{
    const VString name = type_name.inq_lower();
    if (name == "double")
        return std::make_unique<VArray>();
    if (name == "float")
        return std::make_unique<VArrayF>();
    if (name == "int")
        return std::make_unique<VArrayInt>();
    if (name == "unsigned_char")
        return std::make_unique<VImage>();
    return nullptr;
}

// A null result means an unknown name. When memory for the elements runs out, the result is a
// non-null but empty array.
std::unique_ptr<VArrayBase> VArrayBase::create_array_copy(const VString& type_name, const VArrayBase& other)
{
    std::unique_ptr<VArrayBase> array = create_array(type_name);
    if (array)
        array->copy(other);
    return array;
}

} // namespace OrvixVisionLib
