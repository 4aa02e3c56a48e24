#pragma once

#include "Vision/OrvixVisionLib/Features/VRegionDescriptorPatchLBP.h"

namespace OrvixVisionLib {

// Four-patch LBP: with P1(m) the patch at point m of the inner ring, P2(m)
// that of the outer ring and h = no_patches / 2, bit k of a pixel's code is
// set when diff_threshold 7225 w^2 < d(P1(k), P2(k + h)) - d(P1(k + a),
// P2(k + h + a)), a = patch_offset, d the squared distance. patch_border =
// round_up(w / 2) + round_up(max(inner_radius, outer_radius)).
class VRegionDescriptorFPLBP : public VRegionDescriptorPatchLBP
{
public:
    VRegionDescriptorFPLBP();
    VRegionDescriptorFPLBP(const VRegionDescriptorFPLBP& other) = default;
    ~VRegionDescriptorFPLBP() override;

    VString inq_component_sub_type() const override { return "VRegionDescriptorFPLBP"; }
    VXmlNode write_config_to_xml() const override;
    bool read_config_from_xml(const VXmlNode& node) override;
    std::shared_ptr<VRegionDescriptorBase> clone() const override;
    VArray compute_codes(const VArray& image) const override;

    // Refused (reported, kept) outside 0 ... max_radius.
    bool set_radii(double inner, double outer);

protected:
    void update_border() override;

private:
    double inner_radius = 4.0;
    double outer_radius = 5.0;
};

} // namespace OrvixVisionLib
