/*
 * Describes a region by histograms of gradient directions over a grid of possibly overlapping
 * blocks, each split into sub-blocks. compute() checks the settings, prepares the region, turns it
 * into a magnitude map and a direction map, and passes both to one of two summing methods, chosen
 * by sum_normalised. The two share one output layout: block columns vary fastest, then block rows,
 * and within a block eight directions per sub-block. Block counts are derived from the region
 * size, block sizes and overlaps, so they must be derived again after those change; stored
 * parameters may instead supply the counts, provided the blocks fit.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorSIFT.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

constexpr double pi = 3.14159265358979323846;
// Sobel kernels written row by row; the y kernel is the transpose of the x kernel.
const double x_derivative[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
const double y_derivative[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
constexpr int max_sub_blocks = 1024;

int block_count(int region, unsigned int block, double overlap)
{
    // Blocks start block * (1 - overlap) apart, so n of them span block * overlap + n * block * (1
    // - overlap), which is solved here for n. A region of 60 with blocks of 20 and overlap 0.5
    // gives (60 - 10) / 10 = 5, the last running from 40 to 60. Part of the work is in float,
    // which can decide on which side of a whole number the quotient falls; changing the precision
    // can change the descriptor length.
    const float numerator = static_cast<float>(region) - static_cast<float>(block) * static_cast<float>(overlap);
    const double denominator = static_cast<double>(1.0f - static_cast<float>(overlap)) * static_cast<double>(block);
    const double n = static_cast<double>(numerator) / denominator;
    // Catches a block size of 0 or an overlap of 1, where the denominator is 0 and the quotient
    // infinite or NaN, as well as blocks too large to leave a positive quotient.
    if (!(n > 0.0) || !std::isfinite(n))
        return 0;
    // Capped before the cast, since converting a double beyond the int range is undefined. The
    // cast drops the fraction, so a partly fitting block is not counted.
    return n > 1e6 ? 1000000 : static_cast<int>(n);
}

} // namespace

VRegionDescriptorSIFT::~VRegionDescriptorSIFT() = default;

void VRegionDescriptorSIFT::derive_block_counts()
{
    no_blocks_x = block_count(region_width, block_x_size, block_overlap_prop_x);
    no_blocks_y = block_count(region_height, block_y_size, block_overlap_prop_y);
}

bool VRegionDescriptorSIFT::blocks_fit() const
{
    if (no_blocks_x < 0 || no_blocks_y < 0)
        return false;
    // Without blocks in one direction there is nothing to place, so any region will do.
    if (no_blocks_x == 0 || no_blocks_y == 0)
        return true;
    // The start of the last block is truncated in the same way as in the summing methods. Three
    // blocks of 20 without overlap end at 40 + 20 = 60, which fits a width of 60 but not 59.
    const double last_x = std::trunc((no_blocks_x - 1) * static_cast<double>(block_x_size) * (1.0 - block_overlap_prop_x));
    const double last_y = std::trunc((no_blocks_y - 1) * static_cast<double>(block_y_size) * (1.0 - block_overlap_prop_y));
    return last_x + block_x_size <= region_width && last_y + block_y_size <= region_height;
}

bool VRegionDescriptorSIFT::update_fom_opt_parameters()
{
    // Entries are read by position, so their order must match the one set in init_opt_parameters.
    if (opt_parameters.size() < 6)
        return false;
    int value = 0;
    opt_parameters[0].GetValue(value);
    // Counts of 0 or less are passed over, because the sub-block counts are divisors when a block
    // is split.
    if (value > 0)
        no_sub_blocks_x = value;
    opt_parameters[1].GetValue(value);
    if (value > 0)
        no_sub_blocks_y = value;
    opt_parameters[2].GetValue(block_x_size);
    opt_parameters[3].GetValue(block_y_size);
    opt_parameters[4].GetValue(block_overlap_prop_x);
    opt_parameters[5].GetValue(block_overlap_prop_y);
    // Runs after all the sizes and overlaps are in, so the counts match the new combination.
    derive_block_counts();
    return true;
}

bool VRegionDescriptorSIFT::init_opt_parameters()
{
    // Only grows the list, so further entries beyond the six used here are kept.
    if (opt_parameters.size() < 6)
        opt_parameters.resize(6);
    const std::vector<double> sub = {4, 6, 8, 10};
    const std::vector<double> block = {20, 40, 60, 80};
    const std::vector<double> overlap = {0, 0.125, 0.25, 0.5};
    opt_parameters[0].SetPossibleValues("no_sub_blocks_x", VArray(sub));
    opt_parameters[1].SetPossibleValues("no_sub_blocks_y", VArray(sub));
    opt_parameters[2].SetPossibleValues("block_x_size", VArray(block));
    opt_parameters[3].SetPossibleValues("block_y_size", VArray(block));
    opt_parameters[4].SetPossibleValues("block_overlap_prop_x", VArray(overlap));
    opt_parameters[5].SetPossibleValues("block_overlap_prop_y", VArray(overlap));
    return true;
}

VXmlNode VRegionDescriptorSIFT::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorSIFT");
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    node.add_property("block_overlap_prop_x", block_overlap_prop_x);
    node.add_property("block_overlap_prop_y", block_overlap_prop_y);
    node.add_property("no_sub_blocks_x", static_cast<unsigned int>(no_sub_blocks_x));
    node.add_property("no_sub_blocks_y", static_cast<unsigned int>(no_sub_blocks_y));
    node.add_property("orientation_quantisation", static_cast<unsigned int>(orientation_quantisation));
    node.add_property("flip_x", flip_x_flag);
    node.add_property("fixed_size", fixed_size);
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    return node;
}

VXmlNode VRegionDescriptorSIFT::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptionSIFTParams");
    node.add_property("region_width", static_cast<int>(region_width));
    node.add_property("region_height", static_cast<int>(region_height));
    // The counts are stored although they can be derived, because read_params_from_xml uses them
    // as they stand when the blocks fit.
    node.add_property("no_blocks_x", no_blocks_x);
    node.add_property("no_blocks_y", no_blocks_y);
    node.add_property("block_x_size", block_x_size);
    node.add_property("block_y_size", block_y_size);
    return node;
}

bool VRegionDescriptorSIFT::read_config_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorSIFT::read_config_from_xml";
    read_bounded(node, "block_x_size", block_x_size, 1u, static_cast<unsigned int>(max_region_side), who);
    read_bounded(node, "block_y_size", block_y_size, 1u, static_cast<unsigned int>(max_region_side), who);
    for (auto [key, field] : {std::pair{"block_overlap_prop_x", &block_overlap_prop_x},
                              std::pair{"block_overlap_prop_y", &block_overlap_prop_y}}) {
        double value = *field;
        if (!node.inq_prop_val(key, value))
            continue;
        // The negated test refuses NaN too. An overlap of 1 is excluded because it would put all
        // blocks at the same start and make the denominator in block_count 0.
        if (!(value >= 0.0 && value < 1.0))
            report_diagnostic("%s -- %s of %f refused (allowed 0 to below 1); %f kept\n", who, key, value, *field);
        else
            *field = value;
    }
    read_bounded(node, "no_sub_blocks_x", no_sub_blocks_x, 1, max_sub_blocks, who);
    read_bounded(node, "no_sub_blocks_y", no_sub_blocks_y, 1, max_sub_blocks, who);
    // The range holds the single value 8, the number of directions the gradient maps distinguish.
    read_bounded(node, "orientation_quantisation", orientation_quantisation, 8, 8, who);
    node.inq_prop_val("flip_x", flip_x_flag);
    node.inq_prop_val("fixed_size", fixed_size);
    read_region_size(node, who);
    return true;
}

bool VRegionDescriptorSIFT::read_params_from_xml(const VXmlNode& node)
{
    const char* who = "VRegionDescriptorSIFT::read_params_from_xml";
    read_bounded(node, "block_x_size", block_x_size, 1u, static_cast<unsigned int>(max_region_side), who);
    read_bounded(node, "block_y_size", block_y_size, 1u, static_cast<unsigned int>(max_region_side), who);
    read_region_size(node, who);
    // Read after the sizes, which blocks_fit needs. Counts that fit are kept even where
    // block_count would give others, so the descriptor length follows the stored values.
    node.inq_prop_val("no_blocks_x", no_blocks_x);
    node.inq_prop_val("no_blocks_y", no_blocks_y);
    if (!blocks_fit()) {
        // Saved for the report, since derive_block_counts overwrites the fields.
        const int read_x = no_blocks_x;
        const int read_y = no_blocks_y;
        derive_block_counts();
        report_diagnostic("%s -- %d x %d blocks do not fit the region of %d x %d; %d x %d used\n", who, read_x, read_y,
                          static_cast<int>(region_width), static_cast<int>(region_height), no_blocks_x, no_blocks_y);
    }
    return true;
}

int VRegionDescriptorSIFT::inq_descriptor_length() const
{
    // Blocks of 4 x 4 sub-blocks hold 8 * 16 = 128 values, so 3 x 3 blocks give 1152. A negative
    // product or one above 2^26 counts as length 0.
    const long long n = static_cast<long long>(orientation_quantisation) * no_sub_blocks_y * no_sub_blocks_x *
                        no_blocks_y * no_blocks_x;
    return (n < 0 || n > (1LL << 26)) ? 0 : static_cast<int>(n);
}

void VRegionDescriptorSIFT::set_region_size(int height, int width, bool fixed)
{
    // The base call goes first because the counts are derived from the stored region size.
    VRegionDescriptorBase::set_region_size(height, width, fixed);
    derive_block_counts();
}

void VRegionDescriptorSIFT::set_block_size(int height, int width)
{
    // The arguments come as height, then width, while the fields are x, then y. Negative sizes
    // become 0, which gives no blocks until train() fills in a size.
    block_x_size = static_cast<unsigned int>(std::max(width, 0));
    block_y_size = static_cast<unsigned int>(std::max(height, 0));
    derive_block_counts();
}

void VRegionDescriptorSIFT::set_no_sub_blocks(int x, int y)
{
    // Stored unchecked; compute() refuses counts below 1. The block counts do not depend on them.
    no_sub_blocks_x = x;
    no_sub_blocks_y = y;
}

void VRegionDescriptorSIFT::configure_blocks(unsigned int block_x, unsigned int block_y, double overlap_x,
                                             double overlap_y, int sub_x, int sub_y, int orientation_quantisation_in)
{
    block_x_size = block_x;
    block_y_size = block_y;
    block_overlap_prop_x = overlap_x;
    block_overlap_prop_y = overlap_y;
    no_sub_blocks_x = sub_x;
    no_sub_blocks_y = sub_y;
    orientation_quantisation = orientation_quantisation_in;
    // With a block size of 0 the old counts stay for now; train() replaces the sizes from its
    // first example and then derives the counts.
    if (block_x_size != 0 && block_y_size != 0)
        derive_block_counts();
}

void VRegionDescriptorSIFT::compute_sift_gradient_maps(const VArray& region, VArray& magnitude, VArray& bins)
{
    const int rows = region.inq_no_rows();
    const int cols = region.inq_no_cols();
    VArray gx(rows, cols);
    VArray gy(rows, cols);
    VPreProcConvolver::convolve(region, gx, VPreProcConvolver::make_kernel(x_derivative, 3, 3));
    VPreProcConvolver::convolve(region, gy, VPreProcConvolver::make_kernel(y_derivative, 3, 3));
    magnitude = VArray(rows, cols);
    bins = VArray(rows, cols);
    // The outermost pixels are left out because a 3 x 3 kernel has no full neighbourhood there;
    // the maps keep their initial values in that frame.
    for (int y = 1; y < rows - 1; ++y)
        for (int x = 1; x < cols - 1; ++x) {
            const double dx = gx(y, x);
            const double dy = gy(y, x);
            // The tiny shift gives flat pixels a definite angle of 45 degrees instead of atan2 of
            // two zeros. Their magnitude is 0, so the resulting bin does not matter to the sums.
            const double angle = std::atan2(dy + 1e-10, dx + 1e-10);
            // The factor is 4 / pi, which maps -pi ... pi to 0 ... 8. Rounding centres the bins on
            // multiples of 45 degrees: dx = 1, dy = 0 has angle 0 and falls in bin 4.
            int bin = round_to_int((angle + pi) * 1.2732395447351628);
            // Angles near pi round to 8, the same direction as those near -pi, which round to 0.
            // For dx = -1, dy = 0 the bin is therefore 0.
            if (bin == 8)
                bin = 0;
            // NaN samples give no usable angle: bin 0.
            if (bin < 0 || bin > 7)
                bin = 0;
            bins(y, x) = bin;
            magnitude(y, x) = std::sqrt(dx * dx + dy * dy);
        }
}

VArray VRegionDescriptorSIFT::compute(const VArray& image)
{
    const int length = inq_descriptor_length();
    // The size is compared only with fixed_size; a mismatch returns a column of the usual length,
    // not an empty array.
    if (fixed_size && (image.inq_no_cols() != region_width || image.inq_no_rows() != region_height)) {
        report_diagnostic("VRegionDescriptorSIFT -- incoming image is incorrect size\n");
        return VArray(length, 1);
    }
    // Both summing methods divide by these counts, so they must be positive from here on.
    if (no_sub_blocks_x <= 0 || no_sub_blocks_y <= 0) {
        report_diagnostic("VRegionDescriptorSIFT::compute -- %d x %d sub-blocks cannot describe a block\n",
                          no_sub_blocks_x, no_sub_blocks_y);
        return VArray(length, 1);
    }
    // The maps and the histograms work in groups of eight, while the descriptor length uses
    // orientation_quantisation; the two agree only at 8.
    if (orientation_quantisation != 8) {
        report_diagnostic("VRegionDescriptorSIFT::compute -- an orientation quantisation of %d is not supported\n",
                          orientation_quantisation);
        return VArray(length, 1);
    }
    const VArray region = prepare_region_image(image);
    // A region narrower than one block yields an empty array, unlike the refusals above.
    if (region.is_empty() || region.inq_no_cols() < static_cast<long long>(block_x_size))
        return VArray();
    VArray magnitude, bins;
    compute_sift_gradient_maps(region, magnitude, bins);
    return sum_normalised ? compute_sum_normalised(magnitude, bins) : compute_standard(magnitude, bins);
}

VArray VRegionDescriptorSIFT::compute_standard(const VArray& magnitude, const VArray& bins) const
{
    const int w = magnitude.inq_no_cols();
    const int h = magnitude.inq_no_rows();
    const int nsx = no_sub_blocks_x;
    const int nsy = no_sub_blocks_y;
    // Values per block: eight directions for each sub-block.
    const int n = 8 * nsx * nsy;
    VArray out(inq_descriptor_length(), 1);
    std::vector<double> hist(static_cast<std::size_t>(n));
    const long long bxs = block_x_size;
    const long long bys = block_y_size;
    for (int bx = 0; bx < no_blocks_x; ++bx)
        for (int by = 0; by < no_blocks_y; ++by) {
            std::fill(hist.begin(), hist.end(), 0.0);
            // Fractional starts are cut to whole pixels: blocks of 20 with overlap 0.125 step by
            // 17.5 and start at 0, 17, 35.
            const int x0 = static_cast<int>(std::trunc(bx * static_cast<double>(block_x_size) * (1.0 - block_overlap_prop_x)));
            const int y0 = static_cast<int>(std::trunc(by * static_cast<double>(block_y_size) * (1.0 - block_overlap_prop_y)));
            for (int u = 0; u < nsx; ++u) {
                // Sub-block ranges are kept inside the region.
                const int c0 = std::max(0, static_cast<int>(x0 + (u * bxs) / nsx));
                // Multiplying before dividing spreads the remainder, and each end equals the next
                // start, so no pixel inside the block is missed or counted twice. A width of 20 in
                // 6 sub-blocks has edges 0, 3, 6, 10, 13, 16, 20.
                const int c1 = std::min<long long>(w, x0 + (bxs * (u + 1)) / nsx);
                for (int v = 0; v < nsy; ++v) {
                    const int r0 = std::max(0, static_cast<int>(y0 + (v * bys) / nsy));
                    const int r1 = std::min<long long>(h, y0 + (bys * (v + 1)) / nsy);
                    // Sub-block columns vary fastest, with eight directions each; every pixel adds
                    // its magnitude to its direction's entry.
                    double* hb = hist.data() + 8 * (v * nsx + u);
                    for (int r = r0; r < r1; ++r)
                        for (int c = c0; c < c1; ++c)
                            hb[static_cast<int>(bins(r, c))] += magnitude(r, c);
                }
            }
            // The first pass scales to unit length and cuts entries at 0.2, so a few strong edges
            // cannot dominate; the second restores the length. Sums of 3 and 4 become 0.6 and 0.8,
            // are both cut to 0.2 and end near 0.707.
            for (int pass = 0; pass < 2; ++pass) {
                // The small start value keeps the root above 0, so a flat block stays 0 instead of
                // dividing by 0.
                double s = 0.00001;
                for (double v : hist)
                    s += v * v;
                const double root = std::sqrt(s);
                for (double& v : hist) {
                    v = v / root;
                    if (pass == 0 && v > 0.2)
                        v = 0.2;
                }
            }
            // The loops run down the block columns, but the output goes row by row, so the start
            // is computed. With 128 values per block and 3 block columns, bx = 1, by = 2 starts at
            // 128 * 7 = 896.
            const std::size_t start = static_cast<std::size_t>(n) * (bx + static_cast<std::size_t>(by) * no_blocks_x);
            std::copy(hist.begin(), hist.end(), out.inq_data_ptr() + start);
        }
    return out;
}

VArray VRegionDescriptorSIFT::compute_sum_normalised(const VArray& magnitude, const VArray& bins) const
{
    const int w = magnitude.inq_no_cols();
    const int h = magnitude.inq_no_rows();
    const int nsx = no_sub_blocks_x;
    const int nsy = no_sub_blocks_y;
    const int n = 8 * nsx * nsy;
    VArray out(inq_descriptor_length(), 1);
    std::vector<double> hist(static_cast<std::size_t>(n));
    for (int bx = 0; bx < no_blocks_x; ++bx)
        for (int by = 0; by < no_blocks_y; ++by) {
            std::fill(hist.begin(), hist.end(), 0.0);
            const int mx = static_cast<int>(std::trunc(bx * static_cast<double>(block_x_size) * (1.0 - block_overlap_prop_x)));
            const int my = static_cast<int>(std::trunc(by * static_cast<double>(block_y_size) * (1.0 - block_overlap_prop_y)));
            // Starts at 1 or later, because the gradient loop does not fill row 0 and column 0.
            const int x0 = mx < 2 ? 1 : mx;
            const int y0 = my < 2 ? 1 : my;
            // The end stops short of the last column, which has no gradient either. In a width of
            // 60, a block of 20 starting at 40 ends at 59 and is 19 wide.
            const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(block_x_size) + x0, w - 1));
            const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(block_y_size) + y0, h - 1));
            const long long bw = x1 - x0;
            const long long bh = y1 - y0;
            double total = 0.0001;
            for (int u = 0; u < nsx; ++u) {
                // The clipped width is what gets divided, so the sub-blocks shrink with the block:
                // 19 pixels in 4 parts have edges at 0, 4, 9, 14, 19 from the block start.
                const long long c0 = x0 + (u * bw) / nsx;
                const long long c1 = x0 + ((u + 1) * bw) / nsx;
                for (int v = 0; v < nsy; ++v) {
                    const long long r0 = y0 + (v * bh) / nsy;
                    const long long r1 = y0 + ((v + 1) * bh) / nsy;
                    double* hb = hist.data() + 8 * (v * nsx + u);
                    for (long long r = std::max(0LL, r0); r < r1; ++r)
                        for (long long c = std::max(0LL, c0); c < c1; ++c) {
                            const double m = magnitude(static_cast<int>(r), static_cast<int>(c));
                            hb[static_cast<int>(bins(static_cast<int>(r), static_cast<int>(c)))] += m;
                            total += m;
                        }
                }
            }
            // Division by the sum of magnitudes, without the cut at 0.2 used in compute_standard.
            // The entries add up to slightly less than 1, because total started at 0.0001; that
            // start also keeps a flat block from dividing by 0.
            const double scale = 1.0 / total;
            const std::size_t start = static_cast<std::size_t>(n) * (bx + static_cast<std::size_t>(by) * no_blocks_x);
            for (int i = 0; i < n; ++i)
                out(static_cast<int>(start) + i) = hist[static_cast<std::size_t>(i)] * scale;
        }
    return out;
}

bool VRegionDescriptorSIFT::train(const std::vector<VArray>& examples)
{
    if (examples.empty()) {
        report_diagnostic("VRegionDescriptorSIFT::train -- training data is empty\n");
        return false;
    }
    const VArray& first = examples.front();
    // One side of 0 replaces both, here and for the block sizes. Only the first example is used.
    if (region_width == 0 || region_height == 0) {
        region_width = first.inq_no_cols();
        region_height = first.inq_no_rows();
    }
    if (block_x_size == 0 || block_y_size == 0) {
        block_x_size = static_cast<unsigned int>(first.inq_no_cols());
        block_y_size = static_cast<unsigned int>(first.inq_no_rows());
    }
    // With region and block both taken from the same image and no overlap, this gives one block in
    // each direction.
    derive_block_counts();
    return true;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorSIFT::clone() const
{
    // Copies the current settings and block counts, so the clone needs no training of its own.
    return std::make_shared<VRegionDescriptorSIFT>(*this);
}

} // namespace OrvixVisionLib
