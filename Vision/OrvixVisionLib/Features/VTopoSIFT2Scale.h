#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT2Scale.h"
#include "Vision/OrvixVisionLib/Features/VTopoBase.h"

namespace OrvixVisionLib {

// The two-scale SIFT descriptor of the region centred on a pixel: the image
// is kept and each query describes its region (60 x 60 by default).
class VTopoSIFT2Scale : public VTopoBase
{
public:
    VTopoSIFT2Scale() = default;
    ~VTopoSIFT2Scale() override;

    VString inq_component_sub_type() const override { return "VTopoSIFT2Scale"; }
    // "VTopoSIFT2Scale" holding the descriptor's configuration node.
    VXmlNode write_config_to_xml() const override;
    // The first child configures the descriptor.
    bool read_config_from_xml(const VXmlNode& node) override;
    bool compute(const VArray& image) override;
    using VTopoBase::inq_descriptor;
    VArray inq_descriptor(int x, int y) const override;
    int inq_descriptor_length() const override { return descriptor.inq_descriptor_length(); }

    VArray image;
    // Describing reads the descriptor only; it is mutable for its
    // non-const compute.
    mutable VRegionDescriptorSIFT2Scale descriptor;
};

} // namespace OrvixVisionLib
