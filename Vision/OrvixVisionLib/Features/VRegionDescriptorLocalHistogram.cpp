/*
 * Describes a region by grey-value histograms over a centred grid of blocks that may overlap, each
 * count divided by the block area. The settings pass through set_descriptor_parameters, which
 * refuses a bad set as a whole and otherwise derives the block counts from the region and block
 * sizes. compute relies on those counts for both the length and the layout of its result, so they
 * must be current before it runs. train fills in sizes that are still 0 from the first example.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorLocalHistogram.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

VRegionDescriptorLocalHistogram::~VRegionDescriptorLocalHistogram() = default;

VXmlNode VRegionDescriptorLocalHistogram::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorLocalHistogram");
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    node.add_property("block_overlap_prop_x", block_overlap_prop_x);
    node.add_property("block_overlap_prop_y", block_overlap_prop_y);
    node.add_property("histogram_min", histogram_min);
    node.add_property("histogram_max", histogram_max);
    node.add_property("histogram_bins", static_cast<int>(histogram_bins));
    node.add_property("flip_x", flip_x_flag);
    node.add_property("fixed_size", fixed_size);
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    return node;
}

VXmlNode VRegionDescriptorLocalHistogram::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptionLocalHistogramParams");
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    node.add_property("no_blocks_x", no_blocks_x);
    node.add_property("no_blocks_y", no_blocks_y);
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    return node;
}

bool VRegionDescriptorLocalHistogram::read_config_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorLocalHistogram::read_config_from_xml";
    const unsigned int side = static_cast<unsigned int>(max_region_side);
    unsigned int bx = block_x_size, by = block_y_size;
    // Zero is allowed here: it marks a block size that train is still to fill in.
    read_bounded(node, "block_x_size", bx, 0u, side, who);
    read_bounded(node, "block_y_size", by, 0u, side, who);
    double ox = block_overlap_prop_x, oy = block_overlap_prop_y, lo = histogram_min, hi = histogram_max;
    node.inq_prop_val("block_overlap_prop_x", ox);
    node.inq_prop_val("block_overlap_prop_y", oy);
    node.inq_prop_val("histogram_min", lo);
    node.inq_prop_val("histogram_max", hi);
    int bins = histogram_bins;
    read_bounded(node, "histogram_bins", bins, 1, max_bins, who);
    node.inq_prop_val("flip_x", flip_x_flag);
    node.inq_prop_val("fixed_size", fixed_size);
    read_region_size(node, who);
    // The block counts keep their values until they are derived again.
    const uint32_t keep_x = no_blocks_x, keep_y = no_blocks_y;
    // The setter also overwrites the block counts, hence the copies saved above. A later
    // read_params_from_xml, set_region_size or train brings the counts in line with the sizes read
    // here.
    set_descriptor_parameters(lo, hi, bins, bx, by, ox, oy);
    no_blocks_x = keep_x;
    no_blocks_y = keep_y;
    return true;
}

bool VRegionDescriptorLocalHistogram::read_params_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorLocalHistogram::read_params_from_xml";
    const unsigned int side = static_cast<unsigned int>(max_region_side);
    // Comes before the setter, which derives the block counts from the region size.
    read_region_size(node, who);
    unsigned int bx = block_x_size, by = block_y_size;
    read_bounded(node, "block_x_size", bx, 0u, side, who);
    read_bounded(node, "block_y_size", by, 0u, side, who);
    // The stored counts are derived again from the sizes.
    set_descriptor_parameters(histogram_min, histogram_max, histogram_bins, bx, by, block_overlap_prop_x,
                              block_overlap_prop_y);
    return true;
}

void VRegionDescriptorLocalHistogram::set_descriptor_parameters(double min, double max, int bins, unsigned int block_x,
                                                                unsigned int block_y, double overlap_x, double overlap_y)
{
    // Written as a negation so that a NaN limit is refused along with equal or reversed ones.
    if (!(min < max)) {
        report_diagnostic("VRegionDescriptorLocalHistogram::set_descriptor_parameters -- max must be greater than min\n");
        return;
    }
    // An infinite limit can pass the order test above but would leave no usable bin width, so it
    // is refused here. Nothing has been stored at this point, which keeps the old set intact.
    if (!std::isfinite(min) || !std::isfinite(max) || bins < 1 || bins > max_bins || !is_valid_overlap(overlap_x) ||
        !is_valid_overlap(overlap_y) || block_x > static_cast<unsigned int>(max_region_side) ||
        block_y > static_cast<unsigned int>(max_region_side)) {
        report_diagnostic("VRegionDescriptorLocalHistogram::set_descriptor_parameters -- limits, bins (1 to %d), block "
                          "sizes or overlaps (0 to below 1) out of range; nothing changed\n",
                          max_bins);
        return;
    }
    histogram_min = min;
    histogram_max = max;
    histogram_bins = bins;
    block_x_size = block_x;
    block_y_size = block_y;
    block_overlap_prop_x = overlap_x;
    block_overlap_prop_y = overlap_y;
    derive_block_counts();
}

// To be run again whenever the region size, a block size or an overlap changes; a stale count
// would give a wrong descriptor length.
void VRegionDescriptorLocalHistogram::derive_block_counts()
{
    no_blocks_x = static_cast<uint32_t>(derive_block_count(region_width, block_x_size, block_overlap_prop_x));
    no_blocks_y = static_cast<uint32_t>(derive_block_count(region_height, block_y_size, block_overlap_prop_y));
}

void VRegionDescriptorLocalHistogram::set_region_size(int height, int width, bool fixed)
{
    // The base call goes first because the counts below are derived from the region size.
    VRegionDescriptorBase::set_region_size(height, width, fixed);
    derive_block_counts();
}

int VRegionDescriptorLocalHistogram::inq_descriptor_length() const
{
    // The product is formed in 64 bits, and a length that does not fit an int is given as 0.
    const long long n = static_cast<long long>(histogram_bins) * no_blocks_y * no_blocks_x;
    return n > 0x7FFFFFFF ? 0 : static_cast<int>(n);
}

VArray VRegionDescriptorLocalHistogram::compute(const VArray& image)
{
    if ((fixed_size && image.inq_no_cols() != region_width) || image.inq_no_rows() != region_height) {
        report_diagnostic("VRegionDescriptorLocalHistogram::compute -- incoming image is incorrect size\n");
        return VArray::zeros_array(inq_descriptor_length(), 1, 1);
    }
    const VArray p = prepare_region_image(image);
    // The sizes come from the prepared region, as the blocks are laid over that and not over the
    // incoming image.
    const int W = p.inq_no_cols(), H = p.inq_no_rows();
    const int bx = static_cast<int>(block_x_size), by = static_cast<int>(block_y_size);
    // Blocks of zero area would divide by zero: no descriptor.
    if (p.is_empty() || bx == 0 || by == 0 || bx > W || by > H)
        return VArray();
    const int n = histogram_bins;
    // The range is widened by half a nominal bin at both ends before it is divided into n equal
    // bins. For limits 0 and 8 with 4 bins, a = 1, lo = -1 and t = (9 + 1) / 4 = 2.5. The value 0
    // then gives b = 0.4 and bin 0, and 8 gives b = 3.6 and bin 3, so both limits fall inside a
    // bin and not on an edge.
    const double a = (histogram_max - histogram_min) * 0.5 * (1.0 / n);
    const double lo = histogram_min - a;
    const double t = ((a + histogram_max) - lo) * (1.0 / n);
    const double inv_t = 1.0 / t;
    const double ox = block_overlap_prop_x, oy = block_overlap_prop_y;
    // Copied to signed integers because nbx - 1 on an unsigned count of 0 would wrap to a huge
    // number.
    const long long nbx = no_blocks_x, nby = no_blocks_y;
    // Extent of the grid from the first block's start to the last block's end. With bx = 8, ox =
    // 0.25 and 3 blocks it is 8 + 12 = 20; for W = 22 the margin is 1 and the blocks start at
    // columns 1, 7 and 13.
    const long long span_x = bx + static_cast<long long>((1.0 - ox) * bx * static_cast<double>(nbx - 1));
    const long long span_y = by + static_cast<long long>((1.0 - oy) * by * static_cast<double>(nby - 1));
    const long long margin_x = std::max(0LL, (W - span_x) / 2);
    const long long margin_y = std::max(0LL, (H - span_y) / 2);
    VArray d = VArray::zeros_array(inq_descriptor_length(), 1, 1);
    double* out = d.inq_data_ptr();
    // q numbers the blocks in loop order, down each block column in turn, so block (i, k) starts
    // at (i * nby + k) * n. With 3 block columns and 2 block rows, block (1, 0) is number 2.
    // Swapping the loops would reorder the descriptor.
    long long q = 0;
    for (long long i = 0; i < nbx; ++i)
        for (long long k = 0; k < nby; ++k, ++q) {
            const long long x0 = margin_x + static_cast<long long>((1.0 - ox) * bx * static_cast<double>(i));
            const long long y0 = margin_y + static_cast<long long>((1.0 - oy) * by * static_cast<double>(k));
            double* h = out + q * n;
            // The grid is derived to fit the region; the clamps only guard
            // counts that were set otherwise.
            for (long long y = y0; y < std::min<long long>(y0 + by, H); ++y)
                for (long long x = x0; x < std::min<long long>(x0 + bx, W); ++x) {
                    const double v = p(static_cast<int>(y), static_cast<int>(x));
                    const double b = (v - lo) * inv_t;
                    // Values outside the range are counted in the end bins, not dropped. The
                    // negated test sends a NaN to bin 0, and both limits are checked before the
                    // cast, since converting a double that does not fit an int is undefined.
                    const int bin = !(b > 0.0) ? 0 : (b >= n ? n - 1 : static_cast<int>(b));
                    h[bin] += 1.0;
                }
        }
    // Divides by the full block area, so the bins of a block that lies wholly inside the region
    // sum to 1. In an 8 x 8 block, 16 pixels in one bin give 0.25.
    d *= 1.0 / (static_cast<double>(bx) * by);
    return d;
}

bool VRegionDescriptorLocalHistogram::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorLocalHistogram::train -- training data is empty\n");
        return false;
    }
    const VArray& first = examples.front();
    // If either side is missing, both are taken from the first example; the other examples are not
    // looked at.
    if (region_width == 0 || region_height == 0) {
        region_width = first.inq_no_cols();
        region_height = first.inq_no_rows();
    }
    // Both block sides are replaced even if just one is 0, which makes the block as large as the
    // first example.
    if (block_x_size == 0 || block_y_size == 0) {
        block_x_size = static_cast<uint32_t>(first.inq_no_cols());
        block_y_size = static_cast<uint32_t>(first.inq_no_rows());
    }
    // Has to follow both steps above, as either may have changed what the counts depend on.
    derive_block_counts();
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorLocalHistogram::clone() const
{
    // Copies the settings together with the sizes and counts set by training, so the copy needs no
    // training of its own.
    return std::make_shared<VRegionDescriptorLocalHistogram>(*this);
}

} // namespace OrvixVisionLib
