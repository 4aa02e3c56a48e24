/*
 * Computes three-patch binary codes by comparing the patch around each pixel with patches on a
 * ring about it. The ring radius and the patch width together fix a border in which no code is
 * computed, so a change to either must be followed by update_border before compute_codes runs.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorTPLBP.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VRegionDescriptorTPLBP::VRegionDescriptorTPLBP() : VRegionDescriptorPatchLBP(5, 20)
{
    // A virtual call made while the base is being constructed cannot reach this class's override,
    // and radius is not yet initialised then, so the border is worked out here.
    update_border();
}

VRegionDescriptorTPLBP::~VRegionDescriptorTPLBP() = default;

void VRegionDescriptorTPLBP::update_border()
{
    // With a patch width of 5 and a radius of 2 this is 3 + 2 = 5.
    patch_border = round_up(patch_width * 0.5) + round_up(radius);
}

bool VRegionDescriptorTPLBP::set_radius(double value)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(value >= 0.0 && value <= max_radius)) {
        report_diagnostic("VRegionDescriptorTPLBP::set_radius -- %f refused (0 to %g)\n", value, max_radius);
        return false;
    }
    radius = value;
    update_border();
    derive_block_counts();
    return true;
}

VXmlNode VRegionDescriptorTPLBP::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorTPLBP");
    write_shared_config(node);
    node.add_property("radius", radius);
    node.add_property("diff_threshold", diff_threshold);
    node.add_property("no_patches", static_cast<unsigned int>(no_patches));
    node.add_property("flip_x", flip_x_flag);
    node.add_property("fixed_size", fixed_size);
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    return node;
}

bool VRegionDescriptorTPLBP::read_config_from_xml(const VXmlNode& node)
{
    read_shared_config(node, "VRegionDescriptorTPLBP::read_config_from_xml");
    double r = radius;
    if (node.inq_prop_val("radius", r))
        set_radius(r);
    // Needed even when the radius is absent or refused, because the border also depends on
    // patch_width.
    update_border();
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorTPLBP::clone() const
{
    return std::make_shared<VRegionDescriptorTPLBP>(*this);
}

VArray VRegionDescriptorTPLBP::compute_codes(const VArray& image) const
{
    const int W = image.inq_no_cols(), H = image.inq_no_rows();
    VArray out = VArray::zeros_array(H, W, 1);
    const int w = static_cast<int>(patch_width), hw = round_up(w * 0.5), half = w / 2;
    const int s = no_patches, alpha = static_cast<int>(patch_offset % static_cast<uint32_t>(s));
    const auto points = ring(radius);
    // The squared distance sums over w x w pixels, so the limit grows with w squared: a
    // diff_threshold of 0.01 and w = 5 give 0.01 x 7225 x 25 = 1806.25.
    const double limit = diff_threshold * 7225.0 * static_cast<double>(w) * w;
    const double* v = image.inq_data_ptr();
    const int border = patch_border;
    std::vector<double> dist(static_cast<std::size_t>(s));
    // Pixels in the border keep code 0, and an image no larger than twice the border gives an
    // all-zero map.
    for (int y = border; y < H - border; ++y)
        for (int x = border; x < W - border; ++x) {
            for (int m = 0; m < s; ++m) {
                const auto& p = points[static_cast<std::size_t>(m)];
                // With w = 5 a ring patch starts 3 pixels before its ring point; at offset -2 it
                // reaches x - 5, exactly the border.
                dist[static_cast<std::size_t>(m)] =
                    patch_distance(v, W, x - half, y - half, x + p.first - hw, y + p.second - hw, w);
            }
            int code = 0;
            // Each distance serves twice, once for its own bit and once as the partner of another.
            // The partner index wraps: with 8 patches and alpha 2, bit 7 compares patch 7 with
            // patch 1.
            for (int k = 0; k < s; ++k)
                if (limit < dist[static_cast<std::size_t>(k)] - dist[static_cast<std::size_t>((k + alpha) % s)])
                    code |= 1 << k;
            out(y, x) = code;
        }
    return out;
}

} // namespace OrvixVisionLib
