/*
 * Describes pixels by histograms of gradient direction over a grid of sub-blocks. compute turns an
 * image into two maps, one of gradient magnitude and one of direction bins, and histogram reads
 * both to build one descriptor. inq_descriptor serves a single pixel, while inq_all_descriptors
 * runs the same routine over the whole image. The half width and descriptor length follow from the
 * settings, so derive must run after each change to them.
 */
#include "Vision/OrvixVisionLib/Features/VTopoSIFT.h"

#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

constexpr double pi = 3.14159265358979323846;
const double x_derivative[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
const double y_derivative[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
// Upper limit for both block settings; with at most 255 orientations the descriptor length reaches
// 256 * 256 * 255 = 16711680, which fits an int.
constexpr int max_size = 256;
// Below this many pixels inq_all_descriptors stays on the calling thread.
constexpr long long parallel_threshold = 4096;

// Scaled to unit length (a zero vector stays zero).
void unit_length(double* h, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += h[i] * h[i];
    if (s <= 0.0)
        return;
    const double norm = std::sqrt(s);
    for (int i = 0; i < n; ++i)
        h[i] /= norm;
}

} // namespace

VTopoSIFT::VTopoSIFT()
{
    derive();
}

VTopoSIFT::~VTopoSIFT() = default;

void VTopoSIFT::derive()
{
    // The halving is a whole-number division: 4 sub-blocks of 4 pixels give 8, but 3 give 4, so an
    // odd grid reaches further right and down than left and up.
    half_width = (no_sub_blocks / 2) * no_pixels_per_sub_block;
    descriptor_length = no_sub_blocks * no_sub_blocks * no_orientations;
}

VXmlNode VTopoSIFT::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptionSIFTParams");
    node.add_property("no_pixels_per_sub_block", no_pixels_per_sub_block);
    node.add_property("no_orientations", no_orientations);
    node.add_property("no_sub_blocks", no_sub_blocks);
    return node;
}

bool VTopoSIFT::read_config_from_xml(const VXmlNode& node)
{
    const struct
    {
        const char* key;
        int* field;
        int high;
    } settings[] = {{"no_pixels_per_sub_block", &no_pixels_per_sub_block, max_size},
                    {"no_orientations", &no_orientations, 255},
                    {"no_sub_blocks", &no_sub_blocks, max_size}};
    for (const auto& s : settings) {
        int value = *s.field;
        if (!node.inq_prop_val(s.key, value))
            continue;
        if (value < 1 || value > s.high)
            report_diagnostic("VTopoSIFT::read_config_from_xml -- %s of %d refused (allowed 1 to %d); %d kept\n", s.key,
                              value, s.high, *s.field);
        else
            *s.field = value;
    }
    derive();
    return true;
}

int VTopoSIFT::inq_parameter(int index) const
{
    switch (index) {
    case 0:
        return no_pixels_per_sub_block;
    case 1:
        return no_sub_blocks;
    case 2:
        return no_orientations;
    default:
        return -1;
    }
}

int VTopoSIFT::set_parameter(int index, int value)
{
    int* field = index == 0 ? &no_pixels_per_sub_block : index == 1 ? &no_sub_blocks : index == 2 ? &no_orientations
                                                                                                  : nullptr;
    // Direction bins are stored in one byte, and the unwrapped value can equal the number of
    // orientations, hence 255 at most.
    const int high = index == 2 ? 255 : max_size;
    if (field) {
        if (value < 1 || value > high)
            report_diagnostic("VTopoSIFT::set_parameter -- %d refused for setting %d (allowed 1 to %d)\n", value, index,
                              high);
        else
            *field = value;
    }
    derive();
    return half_width;
}

bool VTopoSIFT::compute(const VArray& image)
{
    const VArray grey = image.inq_rgb_to_gray();
    magnitudes = VArray();
    orientations = VImage();
    const int rows = grey.inq_no_rows();
    const int cols = grey.inq_no_cols();
    // Cleared before the check, so that after a refused image every query finds an empty map.
    map_width = 0;
    map_height = 0;
    if (grey.is_empty()) {
        report_diagnostic("VTopoSIFT::compute -- the image has no grey form\n");
        return false;
    }
    VArray gx(rows, cols);
    VArray gy(rows, cols);
    VPreProcConvolver::convolve(grey, gx, VPreProcConvolver::make_kernel(x_derivative, 3, 3));
    VPreProcConvolver::convolve(grey, gy, VPreProcConvolver::make_kernel(y_derivative, 3, 3));
    magnitudes = VArray(rows, cols);
    orientations = VImage(rows, cols);
    orientations.fill(0);
    for (int y = 1; y < rows - 1; ++y)
        for (int x = 1; x < cols - 1; ++x) {
            const double dx = gx(y, x);
            const double dy = gy(y, x);
            // For a zero gradient the small offsets give a definite angle of pi / 4; the bin does
            // not matter then, as the magnitude of 0 adds nothing.
            const double angle = std::atan2(dy + 1e-10, dx + 1e-10);
            // Maps -pi to pi onto 0 to no_orientations, as the constant is 1 / (2 pi). With 8
            // orientations angle 0 gives bin 4, and angles near pi round to 8, which is the same
            // direction as bin 0.
            const int b = round_to_int(no_orientations * (angle + pi) * 0.15915494309189535);
            unsigned char bin = static_cast<unsigned char>(b);
            if (bin == no_orientations)
                bin = 0;
            *orientations.inq_ptr(y, x) = bin;
            magnitudes(y, x) = std::sqrt(dx * dx + dy * dy);
        }
    map_height = image.inq_no_rows();
    map_width = image.inq_no_cols();
    return true;
}

// Adds into h, which must hold descriptor_length zeros on entry.
void VTopoSIFT::histogram(int x, int y, double* h) const
{
    const int x0 = x - half_width;
    const int y0 = y - half_width;
    const int n = no_sub_blocks;
    const int p = no_pixels_per_sub_block;
    for (int f = 0; f < n; ++f) {
        const int cs = x0 + f * p;
        // At x = 0 with the default sizes the sub-blocks start at -8, -4, 0 and 4, so the first
        // two are skipped and their bins stay 0.
        if (cs < 0 || cs >= map_width)
            continue;
        const int ce = std::min(x0 + (f + 1) * p, map_width);
        for (int m = 0; m < n; ++m) {
            const int rs = y0 + m * p;
            if (rs < 0 || rs >= map_height)
                continue;
            const int re = std::min(y0 + (m + 1) * p, map_height);
            // Sub-blocks lie row by row in h: with 4 per side and 8 orientations, column 1 of row
            // 2 starts at (1 + 2 * 4) * 8 = 72.
            double* hb = h + static_cast<std::size_t>(f + m * n) * no_orientations;
            for (int c = cs; c < ce; ++c)
                for (int r = rs; r < re; ++r) {
                    const int bin = *orientations.inq_ptr(r, c);
                    // Bins of a map computed with more orientations than now
                    // set have no place in the histogram.
                    if (bin < no_orientations)
                        hb[bin] += magnitudes(r, c);
                }
        }
    }
    // Clipping keeps a few strong edges from outweighing the rest. The last scaling can lift
    // values above 0.2 again: a lone bin goes from 1 to 0.2 and back to 1.
    unit_length(h, descriptor_length);
    for (int i = 0; i < descriptor_length; ++i)
        if (h[i] > 0.2)
            h[i] = 0.2;
    unit_length(h, descriptor_length);
}

VArray VTopoSIFT::inq_descriptor(int x, int y) const
{
    if (x < 0 || x >= map_width || y < 0 || y >= map_height) {
        report_diagnostic("VTopoSIFT::inq_descriptor -- (x,y) outside image range\n");
        return VArray();
    }
    VArray h(descriptor_length, 1);
    histogram(x, y, h.inq_data_ptr());
    return h;
}

VArray VTopoSIFT::inq_all_descriptors() const
{
    if (map_width <= 0 || map_height <= 0)
        return VArray();
    const long long pixels = static_cast<long long>(map_width) * map_height;
    VArray all(descriptor_length, static_cast<int>(pixels));
    double* out = all.inq_data_ptr();
    const int length = descriptor_length;
    const int w = map_width;
    // An exception may not leave an OpenMP loop body, so failures are held here and thrown again
    // after the loop.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static) if (pixels >= parallel_threshold)
    for (int y = 0; y < map_height; ++y)
        failure.run([&] {
            std::vector<double> h(static_cast<std::size_t>(length));
            for (int x = 0; x < w; ++x) {
                std::fill(h.begin(), h.end(), 0.0);
                histogram(x, y, h.data());
                // Row i of column x + y w.
                const std::size_t column = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * w;
                // One descriptor is spread over the rows of the matrix: in a 10 x 10 image, value
                // 1 of pixel (3, 2) goes to 23 + 1 * 100 = 123.
                for (int i = 0; i < length; ++i)
                    out[column + static_cast<std::size_t>(i) * pixels] = h[static_cast<std::size_t>(i)];
            }
        });
    failure.rethrow_if_failed();
    return all;
}

} // namespace OrvixVisionLib
