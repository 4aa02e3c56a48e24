/*
 * Computes a texture descriptor: pixels are turned into pattern codes, the codes are counted per
 * block, and the block histograms are normalised and laid end to end. set_descriptor_parameters is
 * the central step, since it checks the settings and then rebuilds the block counts, sample
 * offsets, margin and bin table that the computation reads. The XML readers go through it too,
 * while set_region_size and train refresh only the block counts. A region size and non-zero block
 * sizes must be in place before compute can give a filled descriptor; train supplies them when
 * they are still 0.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorLBP.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

// Going through the setter, not just the member defaults, fills the sample offsets and the bin
// table that compute_codes indexes. With 8 samples this gives 8 * 7 + 3 = 59 bins.
VRegionDescriptorLBP::VRegionDescriptorLBP()
{
    // Block sizes of 0 stand for "one block over the region" until training.
    set_descriptor_parameters(1.0, 8, 0, 0, 0.0, 0.0, 0.2);
}

VRegionDescriptorLBP::~VRegionDescriptorLBP() = default;

void VRegionDescriptorLBP::build_uniform_table()
{
    const int p = n_sample;
    // The table has one entry per possible code and so doubles with each sample: 256 entries for 8
    // samples, 16777216 for the permitted maximum of 24.
    table_size = 1 << p;
    // There are p (p - 1) + 2 patterns with at most two transitions, plus one shared bin for the
    // rest. For p = 8 the former take bins 0 to 57 and the shared bin is 58.
    no_bins = p * (p - 1) + 3;
    uniform_table.assign(static_cast<std::size_t>(table_size), 0);
    const uint32_t mask = static_cast<uint32_t>(table_size) - 1u;
    int32_t next = 0;
    for (uint32_t c = 0; c < static_cast<uint32_t>(table_size); ++c) {
        // Rotates the p-bit code left by one, the mask dropping the bit that moved out, so that
        // the XOR marks each place where circular neighbours differ. For p = 8, 00000111 becomes
        // 00001110, which differs in 2 bits and gets its own bin; 00000101 becomes 00001010, which
        // differs in 4 and goes to the last bin.
        const uint32_t rotated = ((c << 1) | (c >> (p - 1))) & mask;
        const int transitions = __builtin_popcount(c ^ rotated);
        uniform_table[c] = transitions > 2 ? no_bins - 1 : next++;
    }
}

// The counts depend on the region size, block sizes and overlaps, so this has to run again after a
// change to one of them.
void VRegionDescriptorLBP::derive_block_counts()
{
    no_blocks_x = derive_block_count(region_width, block_x_size, block_overlap_prop_x);
    no_blocks_y = derive_block_count(region_height, block_y_size, block_overlap_prop_y);
}

bool VRegionDescriptorLBP::set_descriptor_parameters(double radius_in, int n_sample_in, unsigned int block_x,
                                                     unsigned int block_y, double overlap_x, double overlap_y,
                                                     double max_hist_value_in)
{
    const unsigned int side = static_cast<unsigned int>(max_region_side);
    // The radius and clip tests are written as negated ranges so that a NaN, which fails every
    // comparison, is refused too. All tests come before the first assignment, which is what lets a
    // refusal leave the object as it was.
    if (!(radius_in > 0.0 && radius_in <= max_radius) || n_sample_in < 1 || n_sample_in > max_samples ||
        block_x > side || block_y > side || !is_valid_overlap(overlap_x) || !is_valid_overlap(overlap_y) ||
        !(max_hist_value_in > 0.0 && max_hist_value_in <= 1.0)) {
        report_diagnostic("VRegionDescriptorLBP::set_descriptor_parameters -- radius %f (0 to %g), n_sample %d (1 to %d), "
                          "blocks %u x %u (0 to %d), overlaps %f, %f (0 to below 1) or clip value %f (above 0 "
                          "to 1) refused; nothing changed\n",
                          radius_in, max_radius, n_sample_in, max_samples, block_x, block_y, max_region_side, overlap_x,
                          overlap_y, max_hist_value_in);
        return false;
    }
    radius = radius_in;
    n_sample = n_sample_in;
    block_x_size = block_x;
    block_y_size = block_y;
    block_overlap_prop_x = overlap_x;
    block_overlap_prop_y = overlap_y;
    max_hist_value = max_hist_value_in;
    derive_block_counts();
    sample_dx.resize(static_cast<std::size_t>(n_sample));
    sample_dy.resize(static_cast<std::size_t>(n_sample));
    for (int k = 0; k < n_sample; ++k) {
        const double angle = (2.0 * M_PI / n_sample) * k;
        // Point 0 lies straight below the centre at (0, radius), as rows grow downwards. The order
        // of the points fixes which bit each one sets, so changing it changes the codes.
        sample_dx[static_cast<std::size_t>(k)] = -radius * std::sin(angle);
        sample_dy[static_cast<std::size_t>(k)] = radius * std::cos(angle);
    }
    margin = static_cast<int32_t>(std::ceil(radius));
    // Needs the new n_sample, and sets no_bins, on which the descriptor length depends.
    build_uniform_table();
    return true;
}

VXmlNode VRegionDescriptorLBP::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorLBP");
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    node.add_property("block_overlap_prop_x", block_overlap_prop_x);
    node.add_property("block_overlap_prop_y", block_overlap_prop_y);
    node.add_property("radius", radius);
    node.add_property("n_sample", static_cast<unsigned int>(n_sample));
    node.add_property("flip_x", flip_x_flag);
    node.add_property("fixed_size", fixed_size);
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("max_hist_value", max_hist_value);
    return node;
}

VXmlNode VRegionDescriptorLBP::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptionLBPParams");
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("no_blocks_x", static_cast<unsigned int>(no_blocks_x));
    node.add_property("no_blocks_y", static_cast<unsigned int>(no_blocks_y));
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    return node;
}

bool VRegionDescriptorLBP::read_config_from_xml(const VXmlNode& node)
{
    // The locals start from the current settings, so a value that is not read goes back through
    // the setter unchanged.
    unsigned int bx = block_x_size, by = block_y_size;
    double ox = block_overlap_prop_x, oy = block_overlap_prop_y, r = radius;
    int p = n_sample;
    node.inq_prop_val("block_x_size", bx);
    node.inq_prop_val("block_y_size", by);
    node.inq_prop_val("block_overlap_prop_x", ox);
    node.inq_prop_val("block_overlap_prop_y", oy);
    node.inq_prop_val("radius", r);
    node.inq_prop_val("n_sample", p);
    node.inq_prop_val("flip_x", flip_x_flag);
    node.inq_prop_val("fixed_size", fixed_size);
    // Must come before the setter, which derives the block counts from the region size.
    read_region_size(node, "VRegionDescriptorLBP::read_config_from_xml");
    // "max_hist_value" is written for information; the clip value is 0.2.
    set_descriptor_parameters(r, p, bx, by, ox, oy, 0.2);
    return true;
}

bool VRegionDescriptorLBP::read_params_from_xml(const VXmlNode& node)
{
    // Read first because the setter below derives the block counts from this size.
    read_region_size(node, "VRegionDescriptorLBP::read_params_from_xml");
    unsigned int bx = block_x_size, by = block_y_size;
    node.inq_prop_val("block_x_size", bx);
    node.inq_prop_val("block_y_size", by);
    // The stored block counts are derived again from the sizes.
    set_descriptor_parameters(radius, n_sample, bx, by, block_overlap_prop_x, block_overlap_prop_y, 0.2);
    return true;
}

void VRegionDescriptorLBP::set_region_size(int height, int width, bool fixed)
{
    // The base call comes first, as the counts are derived from the region size.
    VRegionDescriptorBase::set_region_size(height, width, fixed);
    derive_block_counts();
}

int VRegionDescriptorLBP::inq_descriptor_length() const
{
    // Multiplied in 64 bits so that a product too large for an int is noticed. It then gives
    // length 0, which compute answers with an empty array.
    const long long n = static_cast<long long>(no_blocks_y) * no_blocks_x * no_bins;
    return n > 0x7FFFFFFF || n < 0 ? 0 : static_cast<int>(n);
}

std::vector<int32_t> VRegionDescriptorLBP::compute_codes(const VArray& region) const
{
    const int W = region.inq_no_cols(), H = region.inq_no_rows();
    // Pixels the loops below do not reach keep -1, which is not a bin; callers must skip the
    // margin before using a code as an index.
    std::vector<int32_t> codes(static_cast<std::size_t>(W) * H, -1);
    const int r = margin;
    const double* v = region.inq_data_ptr();
    const int p = n_sample;
    const double* dx = sample_dx.data();
    const double* dy = sample_dy.data();
    const int32_t* table = uniform_table.data();
    // Threads are used from 65536 pixels on, for example 256 x 256. Each row writes its own part
    // of codes, so the threads need no locking.
    const bool parallel = static_cast<long long>(W) * H >= 65536;
    // Row by row (each code depends on its own pixel only), so that the
    // samples run along memory.
#pragma omp parallel for schedule(static) if (parallel)
    for (int y = r; y < H - r; ++y) {
        for (int x = r; x < W - r; ++x) {
            const double centre = v[static_cast<std::size_t>(y) * W + x];
            uint32_t code = 0;
            for (int k = 0; k < p; ++k) {
                const double X = x + dx[k], Y = y + dy[k];
                // The margin is at least the radius, so the coordinates are not negative and the
                // cast rounds down to the upper-left corner of the sample's pixel square.
                const int ix = static_cast<int>(X), iy = static_cast<int>(Y);
                const double fx = X - ix, fy = Y - iy;
                const double* a = v + static_cast<std::size_t>(iy) * W + ix;
                // The bilinear value as the corner plus weighted differences:
                // where the neighbours equal the corner the sample is exactly
                // the corner, so a flat neighbourhood sets no bit (weights
                // that sum to 1 only up to rounding would).
                double s;
                // The zero-fraction cases also keep the reads inside the region: with a whole
                // radius a sample can fall exactly on the last row or column, where a[W] or a[1]
                // would lie beyond it.
                if (fx == 0.0 && fy == 0.0)
                    s = a[0];
                else if (fx == 0.0)
                    s = a[0] + fy * (a[W] - a[0]);
                else if (fy == 0.0)
                    s = a[0] + fx * (a[1] - a[0]);
                else
                    s = a[0] + fx * (a[1] - a[0]) + fy * ((a[W] - a[0]) + fx * ((a[W + 1] - a[W]) - (a[1] - a[0])));
                // Without a branch: the comparisons of a textured region are
                // unpredictable.
                code |= static_cast<uint32_t>(s > centre) << k;
            }
            // Only the low n_sample bits can be set, so the code stays below table_size.
            codes[static_cast<std::size_t>(y) * W + x] = table[code];
        }
    }
    return codes;
}

VArray VRegionDescriptorLBP::compute(const VArray& image)
{
    if ((fixed_size && image.inq_no_cols() != region_width) || image.inq_no_rows() != region_height) {
        report_diagnostic("VRegionDescriptor:LBP -- incoming image is incorrect size\n");
        return VArray::zeros_array(inq_descriptor_length(), 1, 1);
    }
    const VArray p = prepare_region_image(image);
    const int W = p.inq_no_cols(), H = p.inq_no_rows();
    const int bx = static_cast<int>(block_x_size), by = static_cast<int>(block_y_size);
    // Blocks that are unset or larger than the prepared region give an empty array, unlike the
    // wrong-size case above, which gives zeros of the full length.
    if (p.is_empty() || bx == 0 || by == 0 || W < bx || H < by || inq_descriptor_length() == 0)
        return VArray();
    const std::vector<int32_t> codes = compute_codes(p);
    const double ox = block_overlap_prop_x, oy = block_overlap_prop_y;
    // The span is the extent of the whole grid, and half of what is left over becomes the offset
    // of the first block. With by = 16, oy = 0.5 and 3 blocks the span is 16 + 16 = 32; for H = 36
    // the offset is 2 and the blocks start at rows 2, 10 and 18.
    const long long span_y = by + static_cast<long long>((1.0 - oy) * by * (no_blocks_y - 1));
    const long long span_x = bx + static_cast<long long>((1.0 - ox) * bx * (no_blocks_x - 1));
    const long long margin_y = std::max(0LL, (H - span_y) / 2);
    const long long margin_x = std::max(0LL, (W - span_x) / 2);
    const int r = margin;
    VArray d = VArray::zeros_array(inq_descriptor_length(), 1, 1);
    std::vector<double> h(static_cast<std::size_t>(no_bins));
    for (int i = 0; i < no_blocks_x; ++i)
        for (int k = 0; k < no_blocks_y; ++k) {
            std::fill(h.begin(), h.end(), 0.0);
            const long long x0 = margin_x + static_cast<long long>((1.0 - ox) * bx * i);
            const long long y0 = margin_y + static_cast<long long>((1.0 - oy) * by * k);
            // Clamped to the coded interior: a margin pixel holds -1, which as an unsigned index
            // would point far outside h. Blocks at the border therefore count fewer pixels, which
            // the normalisation evens out.
            for (long long y = std::max<long long>(y0, r); y < std::min<long long>(H - r, y0 + by); ++y)
                for (long long x = std::max<long long>(x0, r); x < std::min<long long>(W - r, x0 + bx); ++x)
                    h[static_cast<std::size_t>(codes[static_cast<std::size_t>(y * W + x)])] += 1.0;
            double sum = 0.0;
            for (double b : h)
                sum += b * b;
            if (sum == 0.0) {
                // No coded pixel: every bin clipped, then scaled to unit length.
                std::fill(h.begin(), h.end(), 1.0 / std::sqrt(static_cast<double>(no_bins)));
            } else {
                const double scale = 1.0 / std::sqrt(sum);
                double clipped = 0.0;
                for (double& b : h) {
                    // Clipping limits the weight of a dominant pattern. Counts 3 and 4 scale to
                    // 0.6 and 0.8, both clip to 0.2, and the rescaling makes each about 0.707, so
                    // final values may exceed max_hist_value. The clipped sum stays above 0
                    // because some bin is filled and the clip value is positive.
                    b = std::min(b * scale, max_hist_value);
                    clipped += b * b;
                }
                const double rescale = 1.0 / std::sqrt(clipped);
                for (double& b : h)
                    b *= rescale;
            }
            // The place depends on the block's indices, not on the loop order. With 59 bins and 3
            // block columns, block (1, 2) starts at 59 * (1 + 2 * 3) = 413.
            std::copy(h.begin(), h.end(), d.inq_data_ptr() + static_cast<std::size_t>(no_bins) * (i + k * no_blocks_x));
        }
    return d;
}

bool VRegionDescriptorLBP::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorLBP::train -- training data is empty\n");
        return false;
    }
    const VArray& first = examples.front();
    // One missing side replaces both, even if the other was set. Only the first example is
    // consulted.
    if (region_width == 0 || region_height == 0) {
        region_width = first.inq_no_cols();
        region_height = first.inq_no_rows();
    }
    // Again both are replaced together: a 0 x 16 block with a 64 x 32 first example becomes 64 x
    // 32, a single block over the example.
    if (block_x_size == 0 || block_y_size == 0) {
        block_x_size = static_cast<uint32_t>(first.inq_no_cols());
        block_y_size = static_cast<uint32_t>(first.inq_no_rows());
    }
    // Last, since both the region and the block sizes may just have changed.
    derive_block_counts();
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorLBP::clone() const
{
    // The copy takes the offsets, bin table and trained sizes along, so it can compute without
    // being set up again.
    return std::make_shared<VRegionDescriptorLBP>(*this);
}

} // namespace OrvixVisionLib
