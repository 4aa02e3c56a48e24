#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VSegmentation;

// The family of image segmenters: learnable components that turn an image
// (rows x cols x 3, RGB 0 ... 255) into a VSegmentation.
class VSegmentBase : public VPipelineComponentBase
{
public:
    VSegmentBase() = default;
    ~VSegmentBase() override;

    VString inq_component_name() const override { return "VSegmentBase"; }
    virtual VSegmentation segment(const VArray& image) = 0;

    // "VSegmentSLIC".
    static const std::vector<VString>& inq_valid_types();
    // A new default segmenter of the class named exactly (letter case
    // included) by sub_type; another name is reported and gives null.
    static std::shared_ptr<VSegmentBase> new_instance(const VString& sub_type);
};

} // namespace OrvixVisionLib
