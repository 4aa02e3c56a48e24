/*
 * Gives a keypoint its own deep copy of a descriptor array, so copies never share descriptor data.
 * Construction and assignment pass through one helper, which decides the element types that are
 * kept.
 */
#include "Vision/OrvixVisionLib/Features/VKeypointDescriptor.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

namespace OrvixVisionLib {

namespace {

// A copy of a double array or a byte image; none for other element types.
std::unique_ptr<VArrayBase> copy_of_descriptor(const VArrayBase* array)
{
    // An array of another type is dropped without a report, leaving a keypoint whose descriptor is
    // null.
    if (array == nullptr || (array->inq_type() != 'd' && array->inq_type() != 'c'))
        return nullptr;
    return array->clone();
}

} // namespace

VKeypointDescriptor::VKeypointDescriptor(const VKeypoint& keypoint, const VArrayBase& array)
    : VKeypoint(keypoint), descriptor(copy_of_descriptor(&array))
{
}

VKeypointDescriptor::VKeypointDescriptor(const VKeypointDescriptor& other)
    : VKeypoint(other), descriptor(copy_of_descriptor(other.descriptor.get())), is_binary(other.is_binary)
{
}

VKeypointDescriptor& VKeypointDescriptor::operator=(const VKeypointDescriptor& other)
{
    if (this != &other) {
        // Assignment carries over the valid flag, whereas the copy constructor above always yields
        // a valid keypoint.
        VKeypoint::operator=(other);
        // The clone is made before the old array is released.
        descriptor = copy_of_descriptor(other.descriptor.get());
        is_binary = other.is_binary;
    }
    return *this;
}

VKeypointDescriptor::VKeypointDescriptor() = default;

VKeypointDescriptor::~VKeypointDescriptor() = default;

} // namespace OrvixVisionLib
