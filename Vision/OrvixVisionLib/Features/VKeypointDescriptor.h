#pragma once

#include "Vision/OrvixVisionLib/Features/VKeypoint.h"

#include <memory>

namespace OrvixVisionLib {

class VArrayBase;

// A keypoint with its descriptor: a byte column (VImage) for the binary
// descriptors, compared by Hamming distance, or a double array (VArray),
// compared by the sum of absolute differences. Each record owns its
// descriptor; copies are deep.
class VKeypointDescriptor : public VKeypoint
{
public:
    VKeypointDescriptor();
    // The keypoint's fields (valid) and a copy of the array when it is a
    // double array or a byte image; other element types leave no descriptor.
    // Not binary; the binary descriptors set the flag after construction.
    VKeypointDescriptor(const VKeypoint& keypoint, const VArrayBase& array);
    // The keypoint fields as the keypoint's copy (valid), the descriptor deep.
    VKeypointDescriptor(const VKeypointDescriptor& other);
    // Every field, the flag included; the descriptor deep.
    VKeypointDescriptor& operator=(const VKeypointDescriptor& other);
    ~VKeypointDescriptor() override;

    // The descriptor, or null when there is none.
    const VArrayBase* inq_descriptor() const { return descriptor.get(); }

    std::unique_ptr<VArrayBase> descriptor;
    bool is_binary = false;
};

} // namespace OrvixVisionLib
