/*
 * Turns per-pixel code images into one column of block histograms and keeps the settings that its
 * derived descriptors share. compute() asks the derived class for the codes through compute_codes
 * and hands them to compute_block_histograms, which counts, normalises, thresholds and normalises
 * again block by block. The block counts are derived state: they follow from the region size, the
 * block sizes and patch_border, so the setters of those values and train() end by deriving them
 * again. The descriptor length depends on these counts and on no_patches, and a length of 0 makes
 * compute() return an empty array.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorPatchLBP.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

// The border and the block counts keep their in-class values here. update_border is pure virtual
// and cannot be dispatched to the derived class from a base constructor.
VRegionDescriptorPatchLBP::VRegionDescriptorPatchLBP(uint32_t patch_offset_in, uint32_t block_size)
    : patch_offset(patch_offset_in), block_x_size(block_size), block_y_size(block_size)
{
}

VRegionDescriptorPatchLBP::~VRegionDescriptorPatchLBP() = default;

bool VRegionDescriptorPatchLBP::set_no_patches(int value)
{
    // no_patches is also the number of bits in a code, so it sets the histogram size: 8 gives 256
    // bins and 16 gives 65536. The upper limit also keeps 1 << no_patches within an int.
    if (value < 1 || value > max_patches) {
        report_diagnostic("%s::set_no_patches -- %d refused (1 to %d)\n", inq_component_sub_type().c_str(), value,
                          max_patches);
        return false;
    }
    no_patches = value;
    return true;
}

bool VRegionDescriptorPatchLBP::set_patch_width(unsigned int value)
{
    if (value < 1 || value > max_patch_width) {
        report_diagnostic("%s::set_patch_width -- %u refused (1 to %u)\n", inq_component_sub_type().c_str(), value,
                          max_patch_width);
        return false;
    }
    patch_width = value;
    // The border comes first, because derive_block_counts subtracts it from both sides of the
    // region.
    update_border();
    derive_block_counts();
    return true;
}

bool VRegionDescriptorPatchLBP::set_patch_offset(unsigned int value)
{
    // The offset moves the start of the grid but does not enter the block counts. With a side of
    // 68, a border of 4 and blocks of 20 there are 3 blocks; an offset of 10 puts the end of the
    // last at 70, so that block stays 0.
    if (value > static_cast<unsigned int>(max_region_side)) {
        report_diagnostic("%s::set_patch_offset -- %u refused\n", inq_component_sub_type().c_str(), value);
        return false;
    }
    patch_offset = value;
    return true;
}

bool VRegionDescriptorPatchLBP::set_block_size(unsigned int x, unsigned int y)
{
    const unsigned int side = static_cast<unsigned int>(max_region_side);
    // Both sizes are checked before either is stored, so a refusal leaves the old pair intact.
    if (x < 1 || y < 1 || x > side || y > side) {
        report_diagnostic("%s::set_block_size -- %u x %u refused (1 to %d)\n", inq_component_sub_type().c_str(), x, y,
                          max_region_side);
        return false;
    }
    block_x_size = x;
    block_y_size = y;
    derive_block_counts();
    return true;
}

bool VRegionDescriptorPatchLBP::set_diff_threshold(double value)
{
    // NaN and infinities are refused; negative thresholds are accepted.
    if (!std::isfinite(value)) {
        report_diagnostic("%s::set_diff_threshold -- the threshold must be finite\n", inq_component_sub_type().c_str());
        return false;
    }
    diff_threshold = value;
    return true;
}

bool VRegionDescriptorPatchLBP::set_hist_threshold(double value)
{
    if (!std::isfinite(value)) {
        report_diagnostic("%s::set_hist_threshold -- the threshold must be finite\n", inq_component_sub_type().c_str());
        return false;
    }
    hist_threshold = value;
    return true;
}

void VRegionDescriptorPatchLBP::derive_block_counts()
{
    // Signed 64-bit arithmetic lets a border wider than the region show up as a negative inner
    // side instead of wrapping round. A side of 60 with a border of 4 and blocks of 20 gives 52 /
    // 20 = 2 blocks; a block size of 0 gives 0 without dividing.
    auto count = [this](int side, uint32_t block) {
        const long long inner = static_cast<long long>(side) - 2LL * patch_border;
        return block == 0 || inner < 0 ? 0 : static_cast<int32_t>(inner / block);
    };
    no_blocks_x = count(region_width, block_x_size);
    no_blocks_y = count(region_height, block_y_size);
}

void VRegionDescriptorPatchLBP::set_region_size(int height, int width, bool fixed)
{
    VRegionDescriptorBase::set_region_size(height, width, fixed);
    derive_block_counts();
}

int VRegionDescriptorPatchLBP::inq_descriptor_length() const
{
    // The product is formed in 64 bits, so a length beyond the int range is noticed and becomes 0.
    // The default 3 x 3 blocks with 8 patches give 9 * 256 = 2304.
    const long long n = static_cast<long long>(no_blocks_y) * (1LL << no_patches) * no_blocks_x;
    return n > 0x7FFFFFFF ? 0 : static_cast<int>(n);
}

std::pair<int, int> VRegionDescriptorPatchLBP::ring_point(double rho, int m) const
{
    const double a = (m * M_PI) * 2.0 * (1.0 / no_patches);
    // Offsets are whole pixels: with 8 points and rho 2, point 1 lies at (1.41, 1.41) and becomes
    // (1, 1), while point 2 becomes (0, 2).
    return {round_to_int(rho * std::cos(a)), round_to_int(rho * std::sin(a))};
}

std::vector<std::pair<int, int>> VRegionDescriptorPatchLBP::ring(double rho) const
{
    std::vector<std::pair<int, int>> points;
    for (int m = 0; m < no_patches; ++m)
        points.push_back(ring_point(rho, m));
    return points;
}

double VRegionDescriptorPatchLBP::patch_distance(const double* image, int cols, int ax, int ay, int bx, int by, int w)
{
    // The sum is left without a root. Nothing is checked against the image bounds, so the caller
    // must keep both w x w squares inside an image stored row by row with cols values per row.
    double d = 0.0;
    for (int j = 0; j < w; ++j) {
        const double* a = image + static_cast<std::ptrdiff_t>(ay + j) * cols + ax;
        const double* b = image + static_cast<std::ptrdiff_t>(by + j) * cols + bx;
        for (int i = 0; i < w; ++i)
            d += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return d;
}

VArray VRegionDescriptorPatchLBP::compute_block_histograms(const VArray& codes) const
{
    const int length = inq_descriptor_length();
    VArray d = VArray::zeros_array(length, 1, 1);
    const int bins = 1 << no_patches;
    const long long o = patch_offset, bx = block_x_size, by = block_y_size;
    const int W = codes.inq_no_cols(), H = codes.inq_no_rows();
    std::vector<double> h(static_cast<std::size_t>(bins));
    bool outside = false;
    for (int b = 0; b < no_blocks_y; ++b)
        for (int i = 0; i < no_blocks_x; ++i) {
            // Half-open pixel ranges of the block, in 64 bits so that large offsets and sizes do
            // not overflow. With offset 5 and blocks of 20, the second block row covers rows 25 to
            // 44.
            const long long r0 = o + by * b, r1 = o + by * (b + 1), c0 = o + bx * i, c1 = o + bx * (i + 1);
            // A block that does not lie inside the code image stays 0.
            if (r1 > H || c1 > W) {
                outside = true;
                continue;
            }
            std::fill(h.begin(), h.end(), 0.0);
            for (long long r = r0; r < r1; ++r)
                for (long long c = c0; c < c1; ++c) {
                    const double v = codes(static_cast<int>(r), static_cast<int>(c));
                    // Codes outside the histogram are skipped, and so is NaN, which fails the
                    // first comparison.
                    if (v >= 0 && v < bins)
                        h[static_cast<std::size_t>(v)] += 1.0;
                }
            double norm = 0.0;
            for (double v : h)
                norm += v * v;
            norm = std::sqrt(norm);
            double kept = 0.0;
            // The threshold applies to unit-length values, not to counts. Counts of 10, 10 and 1
            // have norm 14.18 and become 0.705, 0.705 and 0.071; at a threshold of 0.2 the last is
            // dropped and the other two are scaled up to 0.707. The negated comparison also drops
            // NaN.
            for (double& v : h) {
                v = norm > 0.0 ? v / norm : 0.0;
                if (!(v > hist_threshold))
                    v = 0.0;
                kept += v * v;
            }
            // A block with no bin left stays 0.
            const double scale = kept > 0.0 ? 1.0 / std::sqrt(kept) : 0.0;
            // Block columns vary fastest: with 3 block columns and 256 bins, row 1, column 2
            // starts at 256 * (3 + 2) = 1280.
            double* out = d.inq_data_ptr() + static_cast<std::size_t>(bins) * (static_cast<std::size_t>(b) * no_blocks_x + i);
            for (int k = 0; k < bins; ++k)
                out[k] = h[static_cast<std::size_t>(k)] * scale;
        }
    // Reported once per image, however many blocks fall outside.
    if (outside)
        report_diagnostic("%s::compute -- blocks beyond the %d x %d input are left 0\n", inq_component_sub_type().c_str(),
                          W, H);
    return d;
}

VArray VRegionDescriptorPatchLBP::compute(const VArray& image)
{
    // Tested before the codes are computed, so no work is done when there are no blocks or the
    // length exceeds an int.
    if (inq_descriptor_length() == 0)
        return VArray();
    return compute_block_histograms(compute_codes(image));
}

bool VRegionDescriptorPatchLBP::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("%s::train -- training data is empty\n", inq_component_sub_type().c_str());
        return false;
    }
    const VArray& first = examples.front();
    // One side of 0 is enough to replace both from the first example, and the same holds for the
    // block sizes below. Later examples are not looked at.
    if (region_width == 0 || region_height == 0) {
        region_width = first.inq_no_cols();
        region_height = first.inq_no_rows();
    }
    if (block_x_size == 0 || block_y_size == 0) {
        block_x_size = static_cast<uint32_t>(first.inq_no_cols());
        block_y_size = static_cast<uint32_t>(first.inq_no_rows());
    }
    derive_block_counts();
    return true;
}

VXmlNode VRegionDescriptorPatchLBP::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    // Any sub type other than VRegionDescriptorTPLBP gets the FPLBP root name.
    VXmlNode node(doc, inq_component_sub_type() == "VRegionDescriptorTPLBP" ? "VRegionDescriptionTPLBPParams"
                                                                            : "VRegionDescriptionFPLBPParams");
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("no_blocks_x", static_cast<unsigned int>(no_blocks_x));
    node.add_property("no_blocks_y", static_cast<unsigned int>(no_blocks_y));
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    return node;
}

bool VRegionDescriptorPatchLBP::read_params_from_xml(const VXmlNode& node)
{
    const VString who = inq_component_sub_type() + "::read_params_from_xml";
    read_region_size(node, who.c_str());
    // Starting from the current sizes lets a missing key keep its value. set_block_size then takes
    // or refuses the two as a pair.
    unsigned int bx = block_x_size, by = block_y_size;
    node.inq_prop_val("block_x_size", bx);
    node.inq_prop_val("block_y_size", by);
    set_block_size(bx, by);
    // The stored block counts are derived again from the sizes.
    update_border();
    // Needed even if set_block_size refused the sizes, because the region size may have changed
    // above.
    derive_block_counts();
    return true;
}

void VRegionDescriptorPatchLBP::write_shared_config(VXmlNode& node) const
{
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    node.add_property("patch_width", patch_width);
    node.add_property("patch_offset", patch_offset);
}

void VRegionDescriptorPatchLBP::read_shared_config(const VXmlNode& node, const char* who)
{
    unsigned int bx = block_x_size, by = block_y_size, w = patch_width, o = patch_offset;
    node.inq_prop_val("block_x_size", bx);
    node.inq_prop_val("block_y_size", by);
    // Sizes that did not change skip the setter; otherwise sizes still at 0 would be reported as
    // refused although the node names none.
    if (bx != block_x_size || by != block_y_size)
        set_block_size(bx, by);
    if (node.inq_prop_val("patch_width", w))
        set_patch_width(w);
    if (node.inq_prop_val("patch_offset", o))
        set_patch_offset(o);
    // The remaining numbers pass through their setters too, so a value out of range is reported
    // and the current one stays.
    double t = diff_threshold;
    if (node.inq_prop_val("diff_threshold", t))
        set_diff_threshold(t);
    int p = no_patches;
    if (node.inq_prop_val("no_patches", p))
        set_no_patches(p);
    node.inq_prop_val("flip_x", flip_x_flag);
    node.inq_prop_val("fixed_size", fixed_size);
    read_region_size(node, who);
}

} // namespace OrvixVisionLib
