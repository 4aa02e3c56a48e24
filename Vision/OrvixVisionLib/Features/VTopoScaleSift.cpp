/*
 * Describes square regions of any size by sums of gradient magnitude per direction. compute files
 * each pixel's gradient under one of eight channels and then turns the channels into integral
 * images, so a query costs the same for small and large regions. The descriptor queries all end in
 * inq_cell_histograms, which gets each cell through box_sum and normalises the result. The held
 * descriptor object supplies only the default region size for queries that give none.
 */
#include "Vision/OrvixVisionLib/Features/VTopoScaleSift.h"

#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace OrvixVisionLib {

VTopoScaleSift::VTopoScaleSift() = default;

VTopoScaleSift::VTopoScaleSift(const VTopoScaleSift& other, bool mirror)
    : interpolate(other.interpolate), descriptor(other.descriptor)
{
    for (std::size_t k = 0; k < channels.size(); ++k)
        channels[k] = mirror ? other.channels[k].inq_flip_x() : other.channels[k];
    width = other.width;
    height = other.height;
}

VTopoScaleSift::~VTopoScaleSift() = default;

VXmlNode VTopoScaleSift::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "VTopoScaleSift");
}

bool VTopoScaleSift::compute(const VArray& image)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    // Each pixel writes to one channel only, so the other seven and the border must start at zero.
    for (VArray& channel : channels)
        channel.zeros(rows, cols, 1);
    width = cols;
    height = rows;
    if (image.is_empty())
        return false;
    // Only the first of several layers is used; nothing is mixed to grey.
    const VArray grey = image.inq_no_layers() > 1 ? image.inq_layer(0) : image;
    static const double kx[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
    static const double ky[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    VArray gx;
    VArray gy;
    ZParallelFailure failure;
#pragma omp parallel sections
    {
#pragma omp section
        failure.run([&] { gx = VPreProcConvolver::convolve_same_size(grey, kx, 3, 3); });
#pragma omp section
        failure.run([&] { gy = VPreProcConvolver::convolve_same_size(grey, ky, 3, 3); });
    }
    failure.rethrow_if_failed();
    // Eight bins over 2 pi, centred on multiples of 45 degrees: angle 0 gives 4, and angles near
    // pi round to 8 and wrap to 0.
    const double bins_per_radian = 4.0 / std::numbers::pi;
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        // The one-pixel border contributes nothing.
        if (r == 0 || r == rows - 1)
            continue;
        for (int c = 1; c < cols - 1; ++c) {
            const double x = gx(r, c);
            const double y = gy(r, c);
            const double m = std::sqrt(x * x + y * y);
            const double angle = std::atan2(y + 1e-10, x + 1e-10);
            int b = static_cast<int>(std::round((angle + std::numbers::pi) * bins_per_radian));
            if (b >= 8)
                b = 0;
            channels[static_cast<std::size_t>(b)](r, c) = m;
        }
    }
#pragma omp parallel for schedule(static)
    // Runs only once all rows are filed, because integral_image replaces the magnitudes by running
    // sums.
    for (int k = 0; k < 8; ++k)
        failure.run([&] { channels[static_cast<std::size_t>(k)].integral_image(); });
    failure.rethrow_if_failed();
    return true;
}

// Takes top-left plus bottom-right less the other two corners of the integral image, so a box of
// no width or height comes to 0.
double VTopoScaleSift::box_sum(int k, double y0, double x0, double y1, double x1) const
{
    const VArray& i = channels[static_cast<std::size_t>(k)];
    if (interpolate)
        return i.inq_bilinear_clamped(y0, x0, 0) + i.inq_bilinear_clamped(y1, x1, 0) -
               i.inq_bilinear_clamped(y1, x0, 0) - i.inq_bilinear_clamped(y0, x1, 0);
    const int a = static_cast<int>(y0), b = static_cast<int>(x0), c = static_cast<int>(y1), d = static_cast<int>(x1);
    return i(a, b) + i(c, d) - i(c, b) - i(a, d);
}

int VTopoScaleSift::inq_cell_histograms(double x, double y, double size, double* out, int cells_per_side, int stride,
                                        const std::uint8_t* mask) const
{
    (void)stride;
    const int n = cells_per_side;
    const int rows = channels[0].inq_no_rows();
    const int cols = channels[0].inq_no_cols();
    const bool usable = rows >= 2 && cols >= 2;
    const double half = size / 2.0;
    const double cell = size / n;
    double total = 0.0;
    int written = 0;
    for (int g = 0; g < n; ++g) {
        for (int c = 0; c < n; ++c) {
            // For y = 50, size 16 and 4 cells the row edges are 41, 45, 49, 53 and 57, the inner
            // ones shared by neighbours. Clamping to rows - 2 leaves a next row for the bilinear
            // read; a cell wholly outside shrinks to nothing and adds 0.
            const double y0 = std::clamp(y - half - 1 + g * cell, 0.0, rows - 2.0);
            const double y1 = std::clamp(y - half - 1 + g * cell + cell, 0.0, rows - 2.0);
            const double x0 = std::clamp(x - half - 1 + c * cell, 0.0, cols - 2.0);
            const double x1 = std::clamp(x - half - 1 + c * cell + cell, 0.0, cols - 2.0);
            for (int k = 0; k < 8; ++k) {
                const double s = usable ? box_sum(k, y0, x0, y1, x1) : 0.0;
                total += s;
                // Selected values are packed: a mask with only entries 3 and 7 set fills out[0]
                // and out[1].
                if (!mask || mask[(g * n + c) * 8 + k] != 0)
                    out[written++] = s;
            }
        }
    }
    // Without any gradient the values are all 0, and dividing by 1 keeps them so.
    if (total == 0.0)
        total = 1.0;
    const double scale = 1.0 / total;
    for (int i = 0; i < written; ++i)
        out[i] *= scale;
    return written;
}

VArray VTopoScaleSift::inq_scaled_descriptor(double x, double y, double size) const
{
    VArray out(128, 1);
    inq_cell_histograms(x, y, size, out.inq_data_ptr(), 4, 1, nullptr);
    return out;
}

VArray VTopoScaleSift::inq_scaled_descriptor(int x, int y, double size) const
{
    // The casts select the double overload; without them this would call itself without end.
    return inq_scaled_descriptor(static_cast<double>(x), static_cast<double>(y), size);
}

int VTopoScaleSift::inq_default_size() const
{
    return descriptor.inq_region_height();
}

VArray VTopoScaleSift::inq_descriptor(int x, int y) const
{
    return inq_scaled_descriptor(x, y, static_cast<double>(inq_default_size()));
}

VRect VTopoScaleSift::inq_valid_rect(double size) const
{
    const VPoint2D centre = extent.inq_centre();
    return VRect(centre, extent.inq_no_cols() - size, extent.inq_no_rows() - size, 0.0);
}

VArray VTopoScaleSift::inq_descriptor_mirrored(double x, double y, double size, bool mirror) const
{
    VArray out = inq_scaled_descriptor(x, y, size);
    if (mirror)
        mirror_descriptor(out.inq_data_ptr());
    return out;
}

bool VTopoScaleSift::mirror_descriptor(double* values)
{
    double copy[128];
    // Reads come from a copy because cells trade places within the same 128 values.
    std::copy(values, values + 128, copy);
    for (int g = 0; g < 4; ++g) {
        for (int c = 0; c < 4; ++c) {
            const double* from = copy + (g * 4 + (3 - c)) * 8;
            double* to = values + (g * 4 + c) * 8;
            // Mirroring turns angle a into pi - a, so bin b becomes 12 - b modulo 8: bins 0 and 4
            // swap, while 2 and 6 stay.
            for (int b = 0; b < 8; ++b)
                to[b] = from[(12 - b) % 8];
        }
    }
    return true;
}

void VTopoScaleSift::set_descriptor_region(int region_height, int region_width, bool fixed, int sub_x, int sub_y,
                                           bool flip)
{
    descriptor.configure(region_height, region_width, fixed, sub_x, sub_y, flip);
}

void VTopoScaleSift::set_descriptor_size(double size)
{
    // Fractions are dropped, so 40.7 sets a 40 x 40 region.
    descriptor.set_region_size(static_cast<int>(size), static_cast<int>(size), true);
}

} // namespace OrvixVisionLib
