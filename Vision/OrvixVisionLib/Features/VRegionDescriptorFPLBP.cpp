/*
 * Computes a binary code for each pixel by comparing patches placed on two rings around it. The
 * radii and the patch width together fix patch_border, the margin compute_codes leaves untouched,
 * so a change to either must be followed by update_border.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorFPLBP.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VRegionDescriptorFPLBP::VRegionDescriptorFPLBP() : VRegionDescriptorPatchLBP(1, 20)
{
    // During base construction a virtual call cannot reach this class's override, so the border is
    // set here.
    update_border();
}

VRegionDescriptorFPLBP::~VRegionDescriptorFPLBP() = default;

void VRegionDescriptorFPLBP::update_border()
{
    // With patch_width = 3 and radii 4 and 5 this is 2 + 5 = 7.
    patch_border = round_up(patch_width * 0.5) + round_up(std::max(inner_radius, outer_radius));
}

bool VRegionDescriptorFPLBP::set_radii(double inner, double outer)
{
    // The negated tests also refuse NaN, for which every comparison is false.
    if (!(inner >= 0.0 && inner <= max_radius) || !(outer >= 0.0 && outer <= max_radius)) {
        report_diagnostic("VRegionDescriptorFPLBP::set_radii -- %f and %f refused (0 to %g)\n", inner, outer, max_radius);
        return false;
    }
    inner_radius = inner;
    outer_radius = outer;
    // The border is renewed first so that derive_block_counts sees its new value.
    update_border();
    derive_block_counts();
    return true;
}

VXmlNode VRegionDescriptorFPLBP::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorFPLBP");
    write_shared_config(node);
    node.add_property("inner_radius", inner_radius);
    node.add_property("outer_radius", outer_radius);
    node.add_property("diff_threshold", diff_threshold);
    node.add_property("no_patches", static_cast<unsigned int>(no_patches));
    node.add_property("flip_x", flip_x_flag);
    node.add_property("fixed_size", fixed_size);
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    return node;
}

bool VRegionDescriptorFPLBP::read_config_from_xml(const VXmlNode& node)
{
    read_shared_config(node, "VRegionDescriptorFPLBP::read_config_from_xml");
    // Starting from the current radii lets a node that has only one key change that one alone.
    double inner = inner_radius, outer = outer_radius;
    const bool has_inner = node.inq_prop_val("inner_radius", inner);
    const bool has_outer = node.inq_prop_val("outer_radius", outer);
    if (has_inner || has_outer)
        set_radii(inner, outer);
    // Needed even when no radius was read, because the shared settings may have changed the patch
    // width.
    update_border();
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorFPLBP::clone() const
{
    return std::make_shared<VRegionDescriptorFPLBP>(*this);
}

VArray VRegionDescriptorFPLBP::compute_codes(const VArray& image) const
{
    const int W = image.inq_no_cols(), H = image.inq_no_rows();
    // Pixels within the border keep code 0.
    VArray out = VArray::zeros_array(H, W, 1);
    const int w = static_cast<int>(patch_width), hw = round_up(w * 0.5);
    const int s = no_patches, half_ring = s / 2, alpha = static_cast<int>(patch_offset % static_cast<uint32_t>(s));
    const auto inner = ring(inner_radius);
    const auto outer = ring(outer_radius);
    const double limit = diff_threshold * 7225.0 * static_cast<double>(w) * w;
    const double* v = image.inq_data_ptr();
    const int border = patch_border;
    for (int y = border; y < H - border; ++y)
        for (int x = border; x < W - border; ++x) {
            auto d = [&](int m) {
                const auto& a = inner[static_cast<std::size_t>(m % s)];
                // Ring indices wrap around. With s = 8, m = 6 pairs inner point 6 with outer point
                // (6 + 4) % 8 = 2.
                const auto& b = outer[static_cast<std::size_t>((m + half_ring) % s)];
                return patch_distance(v, W, x + a.first - hw, y + a.second - hw, x + b.first - hw, y + b.second - hw, w);
            };
            int code = 0;
            // If only the tests for k = 0 and k = 3 succeed, the code is 1 + 8 = 9.
            for (int k = 0; k < s; ++k)
                if (limit < d(k) - d(k + alpha))
                    code |= 1 << k;
            out(y, x) = code;
        }
    return out;
}

} // namespace OrvixVisionLib
