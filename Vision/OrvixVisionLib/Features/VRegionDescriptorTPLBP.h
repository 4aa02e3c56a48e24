#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorPatchLBP.h"

namespace OrvixVisionLib {

// Three-patch LBP: bit k of a pixel's code is set when, with C the patch
// centred on the pixel and P(m) the patch at ring point m (radius, no_patches
// points), diff_threshold 7225 w^2 < d(C, P(k)) - d(C, P(k + patch_offset)),
// d the squared distance. patch_border = round_up(w / 2) + round_up(radius).
class VRegionDescriptorTPLBP : public VRegionDescriptorPatchLBP
{
public:
    VRegionDescriptorTPLBP();
    VRegionDescriptorTPLBP(const VRegionDescriptorTPLBP& other) = default;
    ~VRegionDescriptorTPLBP() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorTPLBP"; }
    VXmlNode write_config_to_xml() const override;
    // Settings outside their ranges are reported and keep their values. True.
    bool read_config_from_xml(const VXmlNode& node) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;
    VArray compute_codes(const VArray& image) const override;

    // Refused (reported, kept) outside 0 ... max_radius.
    bool set_radius(double value);

protected:
    void update_border() override;

private:
    double radius = 2.0;
};

} // namespace OrvixVisionLib
