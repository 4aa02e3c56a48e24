/*
 * Splits a colour image into compact superpixels by a local form of k-means. segment converts the
 * image, lets init_centres place seeds on a regular grid, alternates assign_pixels and
 * update_centres, then turns the labels into connected segments and merges the small ones.
 * init_centres stores grid_step, which assign_pixels needs for its search window and its position
 * weight, so it has to run first. Colours are divided by 255 beforehand, and compactness is
 * weighed against that scale.
 */
#include "Vision/OrvixVisionLib/Segmentation/VSegmentSLIC.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Colour/VColourConvert.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"
#include "Vision/OrvixVisionLib/Segmentation/VSegmentation.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace OrvixVisionLib {

namespace {

constexpr int rgb_to_lab = 13;

} // namespace

void SLICCentre::from_pixel(int px, int py, const VArray& image)
{
    // Zeroing first leaves c1 and c2 at 0 for an image without three layers, where distance does
    // not read them.
    zero();
    c0 = image(py, px, 0);
    if (image.inq_no_layers() == 3) {
        c1 = image(py, px, 1);
        c2 = image(py, px, 2);
    }
    x = px;
    y = py;
}

void SLICCentre::add_pixel(int px, int py, const VArray& image)
{
    c0 += image(py, px, 0);
    if (image.inq_no_layers() == 3) {
        c1 += image(py, px, 1);
        c2 += image(py, px, 2);
    }
    x += px;
    y += py;
}

void SLICCentre::divide(double n)
{
    // A centre without pixels skips the division; 0 / 0 would give NaN, which assign_pixels would
    // then cast to int.
    if (n > 0) {
        c0 /= n, c1 /= n, c2 /= n;
        x /= n, y /= n;
    }
}

double SLICCentre::distance(int px, int py, const VArray& image, double w) const
{
    const double d0 = image(py, px, 0) - c0;
    double colour = d0 * d0;
    if (image.inq_no_layers() == 3) {
        const double d1 = image(py, px, 1) - c1;
        const double d2 = image(py, px, 2) - c2;
        colour += d1 * d1 + d2 * d2;
    }
    return colour + w * ((py - y) * (py - y) + (px - x) * (px - x));
}

VSegmentSLIC::~VSegmentSLIC() = default;

bool VSegmentSLIC::init_opt_parameters()
{
    if (opt_parameters.size() < 2)
        opt_parameters.resize(2);
    // update_fom_opt_parameters reads the parameters by these indices, so the order must match.
    // no_superpixels and compactness keep their values until it is called.
    opt_parameters[0].SetPossibleValues("no_superpixels", VArray(std::vector<double>{250.0}));
    opt_parameters[1].SetPossibleValues("compactness", VArray(std::vector<double>{0.001}));
    return true;
}

bool VSegmentSLIC::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 2) {
        report_diagnostic("VSegmentSLIC::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    int superpixels = 0;
    opt_parameters[0].GetValue(superpixels);
    no_superpixels = superpixels;
    opt_parameters[1].GetValue(compactness);
    return true;
}

VXmlNode VSegmentSLIC::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VSegmentSLIC");
    node.add_property("no_superpixels", static_cast<int>(no_superpixels));
    node.add_property("compactness", compactness);
    node.add_property("no_iterations", static_cast<int>(no_iterations));
    return node;
}

bool VSegmentSLIC::read_config_from_xml(const VXmlNode& node)
{
    // The range is not checked here: init_centres and inq_min_segment_size take a count below 1 as
    // 1, and segment makes at least one pass.
    int superpixels = no_superpixels;
    node.inq_prop_val("no_superpixels", superpixels);
    no_superpixels = superpixels;
    node.inq_prop_val("compactness", compactness);
    int iterations = no_iterations;
    node.inq_prop_val("no_iterations", iterations);
    no_iterations = iterations;
    return true;
}

int VSegmentSLIC::inq_min_segment_size(int rows, int cols) const
{
    // The product is formed in double, so a large image cannot overflow int. 640 x 480 pixels with
    // 350 superpixels give 153600 / 350 = 438.86, cut to 438.
    return static_cast<int>(static_cast<double>(cols) * rows * 0.5 / std::max(1, no_superpixels));
}

std::vector<SLICCentre> VSegmentSLIC::init_centres(const VArray& converted)
{
    const int rows = converted.inq_no_rows();
    const int cols = converted.inq_no_cols();
    // The step is at least 1: an image of fewer pixels than superpixels (or
    // a count of 0 or below) would otherwise loop without end.
    const auto pixels = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
    const auto wanted = static_cast<std::uint64_t>(std::max(1, no_superpixels));
    // For 640 x 480 pixels and 350 superpixels, 307200 / 350 is cut to 877 and its root to a step
    // of 29.
    grid_step = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(pixels / wanted))));
    const int s = grid_step;
    // Half the remainder centres the grid; if that is 0, half a step is used. With a step of 29,
    // 640 % 29 = 2 starts x at 1 and 480 % 29 = 16 starts y at 8. That makes 23 x 17 = 391 seeds,
    // so the requested count is only approximated.
    const int x0 = (cols % s) / 2 >= 1 ? (cols % s) / 2 : s / 2;
    const int y0 = (rows % s) / 2 >= 1 ? (rows % s) / 2 : s / 2;
    std::vector<SLICCentre> centres;
    for (int y = y0; y < rows; y += s)
        for (int x = x0; x < cols; x += s)
            centres.push_back(move_to_lowest_gradient(x, y, converted));
    return centres;
}

SLICCentre VSegmentSLIC::move_to_lowest_gradient(int x, int y, const VArray& converted) const
{
    const int rows = converted.inq_no_rows();
    const int cols = converted.inq_no_cols();
    const int layers = converted.inq_no_layers();
    int best_x = x, best_y = y;
    double best = std::numeric_limits<double>::infinity();
    // The gradient compares a pixel with its right and lower neighbours, hence the limits rows - 2
    // and cols - 2. In an image one pixel wide or high the loops find no candidate and the seed
    // stays put. On a tie the first candidate in row order wins.
    for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, rows - 2); ++yy)
        for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, cols - 2); ++xx) {
            double g = 0.0;
            for (int l = 0; l < layers; ++l) {
                const double v = converted(yy, xx, l);
                g += std::abs(v - converted(yy, xx + 1, l)) + std::abs(v - converted(yy + 1, xx, l));
            }
            if (g < best) {
                best = g;
                best_x = xx;
                best_y = yy;
            }
        }
    SLICCentre centre;
    centre.from_pixel(best_x, best_y, converted);
    return centre;
}

VArrayInt VSegmentSLIC::assign_pixels(const std::vector<SLICCentre>& centres, const VArray& converted) const
{
    const int rows = converted.inq_no_rows();
    const int cols = converted.inq_no_cols();
    VArrayInt labels(rows, cols);
    std::vector<double> distances(static_cast<std::size_t>(rows) * cols, std::numeric_limits<double>::max());
    const int s = std::max(1, grid_step);
    // Makes a shift of one grid step cost compactness squared: with compactness 0.1 and s = 10, w
    // is 0.0001, and 10 pixels of distance add 0.0001 x 100 = 0.01.
    const double w = compactness * compactness / (static_cast<double>(s) * s);
    for (std::size_t k = 0; k < centres.size(); ++k) {
        const SLICCentre& c = centres[k];
        const int xk = static_cast<int>(c.x);
        const int yk = static_cast<int>(c.y);
        // A centre competes just for pixels within about s of it, which keeps a pass cheap when
        // there are many centres. A pixel outside all windows keeps its initial label 0, and on
        // equal distances the lower centre index stays.
        for (int y = std::max(yk - s, 0); y < std::min(rows, yk + s); ++y)
            for (int x = std::max(xk - s, 0); x < std::min(cols, xk + s); ++x) {
                const double d = c.distance(x, y, converted, w);
                double& stored = distances[static_cast<std::size_t>(y) * cols + x];
                if (d < stored) {
                    stored = d;
                    labels.set(y, x, static_cast<int>(k));
                }
            }
    }
    return labels;
}

void VSegmentSLIC::update_centres(const VArrayInt& labels, const VArray& converted,
                                  std::vector<SLICCentre>& centres) const
{
    std::vector<int> counts(centres.size(), 0);
    // The centres double as accumulators: zeroed, summed, then divided by their pixel counts,
    // which gives a mean colour and a fractional mean position.
    for (auto& c : centres)
        c.zero();
    const int rows = converted.inq_no_rows();
    const int cols = converted.inq_no_cols();
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int k = labels.inq(y, x);
            if (k < 0 || k >= static_cast<int>(centres.size()))
                continue;
            centres[k].add_pixel(x, y, converted);
            ++counts[k];
        }
    for (std::size_t k = 0; k < centres.size(); ++k)
        centres[k].divide(counts[k]);
}

VSegmentation VSegmentSLIC::segment(const VArray& image)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    if (image.inq_no_layers() != 3 || image.is_empty()) {
        report_diagnostic("VSegmentSLIC::segment -- input image should have 3 layers\n");
        return VSegmentation(VArrayInt(rows, cols));
    }
    VArray converted = VColourConvert::convert(image, rgb_to_lab);
    if (converted.inq_no_rows() != rows || converted.inq_no_cols() != cols || converted.inq_no_layers() != 3) {
        report_diagnostic("VSegmentSLIC::segment -- the colour conversion failed\n");
        return VSegmentation(VArrayInt(rows, cols));
    }
    converted /= 255.0;
    std::vector<SLICCentre> centres = init_centres(converted);
    VArrayInt labels;
    // Zero iterations still assign the pixels once, so there is a map.
    const int passes = std::max(1, static_cast<int>(no_iterations));
    for (int i = 0; i < passes; ++i) {
        labels = assign_pixels(centres, converted);
        update_centres(labels, converted, centres);
    }
    VSegmentation result(labels);
    // A cluster can consist of separate patches, so these get their own numbers first; otherwise
    // merging would measure the whole cluster and overlook a tiny patch.
    result.relabel_connected_components();
    result.merge_small_segments(inq_min_segment_size(rows, cols));
    return result;
}

} // namespace OrvixVisionLib
