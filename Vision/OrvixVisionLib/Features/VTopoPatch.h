#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VTopoBase.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace OrvixVisionLib {

// The grey values of the (2 patch_radius + 1)-square patch around a pixel,
// row after row. Pixels closer than the radius to an edge have none.
class VTopoPatch : public VTopoBase
{
public:
    VTopoPatch() = default;
    ~VTopoPatch() override;

    VString inq_component_sub_type() const override { return "VTopoPatch"; }
    // "VTopoPatchConfig" with "patch_radius".
    VXmlNode write_config_to_xml() const override;
    // A radius above max_patch_radius is reported and kept. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    // Keeps the grey image; false (reported) when the image has no pixel a
    // radius away from every edge.
    bool compute(const VArray& image) override;
    using VTopoBase::inq_descriptor;
    VArray inq_descriptor(int x, int y) const override;
    int inq_descriptor_length() const override;
    VRect inq_valid_region() const override { return valid_region; }

    static constexpr unsigned int max_patch_radius = 1024;

    VArray image;
    unsigned int patch_radius = 5;
    VRect valid_region;
};

} // namespace OrvixVisionLib
