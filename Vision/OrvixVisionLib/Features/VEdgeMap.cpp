/*
 * Measures how strongly an image changes along a chosen direction. set_image reduces the image to
 * grey, optionally shrinks it and stores two Sobel gradient planes; the strength queries then read
 * these planes and never the image. Point queries take image coordinates and go through the stored
 * transform, while the whole-map query works directly on map cells. Until an image is set the
 * planes are empty and point queries give 0.
 */
#include "Vision/OrvixVisionLib/Features/VEdgeMap.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VPreProcConvolver.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace OrvixVisionLib {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The gradient magnitude weighted by the cosine of the angle between the
// direction and the gradient, folded so that either sign of the gradient
// counts.
double directional_strength(double gx, double gy, double angle)
{
    double phi = std::atan2(gy + 1e-10, gx);
    // Both angles are in radians and are brought into 0 to 2 pi by whole turns, so that their
    // difference can be folded below.
    double theta = angle;
    while (theta < 0.0)
        theta += kTwoPi;
    while (theta >= kTwoPi)
        theta -= kTwoPi;
    while (phi < 0.0)
        phi += kTwoPi;
    while (phi >= kTwoPi)
        phi -= kTwoPi;
    // The first fold takes the shorter way round the circle, the second treats opposite gradients
    // alike. For a direction at 0 and a gradient at 170 degrees, d becomes 10 degrees and the
    // factor is about 0.98 instead of negative.
    double d = std::abs(theta - phi);
    if (d > kPi)
        d = kTwoPi - d;
    if (d > 1.5707963267948966)
        d = kPi - d;
    return std::cos(d) * std::sqrt(gx * gx + gy * gy);
}

double clamped_bilinear(const VArray& a, double row, double col)
{
    const int rows = a.inq_no_rows(), cols = a.inq_no_cols();
    row = std::clamp(row, 0.0, static_cast<double>(rows - 1));
    col = std::clamp(col, 0.0, static_cast<double>(cols - 1));
    const int r0 = static_cast<int>(row), c0 = static_cast<int>(col);
    // On the last row or column the second neighbour is the first one again, which avoids reading
    // past the array.
    const int r1 = std::min(r0 + 1, rows - 1), c1 = std::min(c0 + 1, cols - 1);
    const double fr = row - r0, fc = col - c0;
    return (1 - fr) * ((1 - fc) * a(r0, c0) + fc * a(r0, c1)) + fr * ((1 - fc) * a(r1, c0) + fc * a(r1, c1));
}

} // namespace

VEdgeMapBase::VEdgeMapBase() : x_gradient(0, 0), y_gradient(0, 0), image_to_map(std::make_unique<VTransform2DSim>()) {}

// The transform is owned through a unique_ptr, so a copy needs its own object. The pointer is set
// in both constructors and is dereferenced without a null check.
VEdgeMapBase::VEdgeMapBase(const VEdgeMapBase& other)
    : x_gradient(other.x_gradient), y_gradient(other.y_gradient),
      image_to_map(std::make_unique<VTransform2DSim>(*other.image_to_map))
{
}

VEdgeMapBase& VEdgeMapBase::operator=(const VEdgeMapBase& other)
{
    if (this != &other) {
        x_gradient = other.x_gradient;
        y_gradient = other.y_gradient;
        image_to_map = std::make_unique<VTransform2DSim>(*other.image_to_map);
    }
    return *this;
}

// Defined here because destroying the unique_ptr needs the complete VTransform2DSim, which the
// header only declares.
VEdgeMapBase::~VEdgeMapBase() = default;

double VEdgeMapBase::inq_edge_strength(const VPoint2D& point, double angle) const
{
    const VPoint2D q = image_to_map->apply(point);
    const int rows = x_gradient.inq_no_rows(), cols = x_gradient.inq_no_cols();
    if (!std::isfinite(q.x) || !std::isfinite(q.y))
        return 0.0;
    // Truncation goes towards zero, so a point less than one cell outside the top or left edge,
    // such as x = -0.5, still counts as inside; clamped_bilinear then moves it to the edge.
    const double tr = std::trunc(q.y), tc = std::trunc(q.x);
    if (tr < 0.0 || tc < 0.0 || tr >= rows || tc >= cols)
        return 0.0;
    const double gx = clamped_bilinear(x_gradient, q.y, q.x);
    const double gy = clamped_bilinear(y_gradient, q.y, q.x);
    return directional_strength(gx, gy, angle);
}

double VEdgeMapBase::inq_edge_strength(const VPoint2D& point, const VPoint2D& direction) const
{
    // A zero direction vector gives atan2(0, 0) = 0 and is treated as pointing along the x axis.
    return inq_edge_strength(point, std::atan2(direction.y, direction.x));
}

VArray VEdgeMapBase::inq_edge_strength_map(const VEdgeMapBase& map, const VPoint2D& direction)
{
    const double angle = std::atan2(direction.y, direction.x);
    std::printf("Angle from horz change = %f\n", angle);
    const int rows = map.x_gradient.inq_no_rows(), cols = map.x_gradient.inq_no_cols();
    VArray strength(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            strength(r, c) = directional_strength(map.x_gradient(r, c), map.y_gradient(r, c), angle);
    return strength;
}

VEdgeMap::~VEdgeMap() = default;

void VEdgeMap::set_image(const VImage& image, double scale)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        report_diagnostic("VEdgeMap::set_image -- scale %f is not a positive number\n", scale);
        return;
    }
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    VArray grey(image.inq_no_layers() == 3 ? image.inq_gray() : image);
    if (scale != 1.0) {
        // A 640 x 480 image at scale 2 gets a 320 x 240 target, and the same transform later maps
        // query points into the smaller planes.
        const VRect target(cols / scale, rows / scale);
        image_to_map = std::make_unique<VTransform2DSim>(VRect(cols, rows), target);
        grey = VArray(VImage(image_to_map->apply(grey, target)));
    }
    // The convolver applies the kernels mirrored (a true convolution):
    // x_gradient is the derivative along the columns, y_gradient along the
    // rows, both scaled by 8.
    static const double sobel_x[9] = {1, 0, -1, 2, 0, -2, 1, 0, -1};
    static const double sobel_y[9] = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    x_gradient = VPreProcConvolver::convolve_same_size(grey, sobel_x, 3, 3);
    y_gradient = VPreProcConvolver::convolve_same_size(grey, sobel_y, 3, 3);
}

} // namespace OrvixVisionLib
