/*
 * Implements a 2D point with a validity flag: conversions from and to other point types, vector
 * arithmetic, distances and angles, rounding, mirroring, containment tests, grids and a binary
 * record. Many operations come in pairs, where the one returning a new point copies this one and
 * applies the change to the copy, which also carries the flag over. Conversions that take an image
 * height mirror y as height - y, so converting there and back with the same non-zero height
 * restores it. The arithmetic works on the coordinates without looking at the flag.
 */
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPoint>
#include <QPointF>
#include <opencv2/core/types.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace OrvixVisionLib {

namespace {

// Halves away from zero, through a 32-bit int.
double round_half_away(double v)
{
    return static_cast<double>(round_half_away_to_int32(v));
}

double floor_through_int(double v)
{
    return static_cast<double>(floor_to_int32(v));
}

} // namespace

VPoint2D::VPoint2D(const VArray& array)
{
    // A wrong shape returns before any member is assigned, so the point keeps its default state.
    if (!array.is_col_vector() || array.inq_no_elements() != 2) {
        report_diagnostic("VPoint2D::VPoint2D(array) - array is not a 2x1 vector\n");
        return;
    }
    x = array(0);
    y = array(1);
    valid = true;
}

VPoint2D::VPoint2D(const QPointF& p) : VPoint2D(p.x(), p.y()) {}

VPoint2D::VPoint2D(const ZIntPoint& p) : VPoint2D(p.x, p.y) {}

VPoint2D::VPoint2D(const ZDoublePoint& p) : VPoint2D(p.x, p.y) {}

// Mirrors y: with height 480, y = 100 becomes 380.
VPoint2D::VPoint2D(const ZIntPoint& p, int image_height) : VPoint2D(p.x, image_height - p.y) {}

VPoint2D::VPoint2D(const ZDoublePoint& p, int image_height) : VPoint2D(p.x, image_height - p.y) {}

VPoint2D::VPoint2D(const cv::Point_<int>& p) : VPoint2D(p.x, p.y) {}

VPoint2D::VPoint2D(const cv::Point_<float>& p) : VPoint2D(p.x, p.y) {}

VPoint2D::VPoint2D(const double xy[2]) : VPoint2D(xy[0], xy[1]) {}

VPoint2D::VPoint2D(const VLine2D& line_1, const VLine2D& line_2)
{
    *this = inq_line_intersection(line_1, line_2);
}

VPoint2D::VPoint2D(const VKeypoint& keypoint)
    : x(keypoint.x), y(keypoint.y), valid(true)
{
}

// The mean of the valid points; the others are skipped and do not count. With no valid point both
// coordinates are NaN while the flag is still set, so is_nan() tells that case.
VPoint2D::VPoint2D(const VPoint2DVec& points)
{
    double sx = 0.0;
    double sy = 0.0;
    int count = 0;
    for (int i = 0; i < points.size(); ++i) {
        if (points[i].valid) {
            sx += points[i].x;
            sy += points[i].y;
            ++count;
        }
    }
    const double scale = 1.0 / static_cast<double>(count);
    x = count > 0 ? sx * scale : std::nan("");
    y = count > 0 ? sy * scale : std::nan("");
    valid = true;
}

VPoint2D& VPoint2D::operator+=(const VPoint2D& other)
{
    x += other.x;
    y += other.y;
    return *this;
}

VPoint2D& VPoint2D::operator-=(const VPoint2D& other)
{
    x -= other.x;
    y -= other.y;
    return *this;
}

VPoint2D& VPoint2D::operator*=(double s)
{
    x *= s;
    y *= s;
    return *this;
}

VPoint2D& VPoint2D::operator/=(double s)
{
    x /= s;
    y /= s;
    return *this;
}

double VPoint2D::inq_dist(const VPoint2D& q) const
{
    return std::sqrt(inq_squared_dist(q));
}

double VPoint2D::inq_squared_dist(const VPoint2D& q) const
{
    const double dx = x - q.x;
    const double dy = y - q.y;
    return dx * dx + dy * dy;
}

double VPoint2D::inq_city_block_dist(const VPoint2D& q) const
{
    return std::fabs(x - q.x) + std::fabs(y - q.y);
}

double VPoint2D::inq_norm() const
{
    return std::sqrt(x * x + y * y);
}

// The direction from this point to q in radians, from -pi to pi; it is not symmetric, and swapping
// the points turns it by half a circle.
double VPoint2D::inq_angle_to(const VPoint2D& q) const
{
    return std::atan2(q.y - y, q.x - x);
}

double VPoint2D::inq_clock_position() const
{
    // The factor is 12 / (2 pi) hours per radian, and adding 3 puts the +x direction at 3 o'clock.
    // As the angle grows from +x towards +y, (0, 1) gives 6 and (0, -1) gives 0, which is the top
    // of the dial when y points down.
    double h = std::atan2(y, x) * 1.909859317102744 + 3.0;
    // Angles below -pi / 2 come out negative: (-1, -1) gives -1.5, which becomes 10.5, so results
    // stay from 0 up to but not including 12.
    if (h < 0)
        h += 12.0;
    return h;
}

// The cross product of b - a and c - a: twice the signed area of the triangle, and zero when the
// points lie on one line. For (0, 0), (1, 0), (0, 1) it is 1.
double VPoint2D::inq_cross_product(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    return (c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x);
}

double VPoint2D::inq_is_near(const VPoint2D& q, double tolerance) const
{
    // The comparison is strict, so with tolerance 0 not even the point itself is near.
    return inq_dist(q) < tolerance ? 1.0 : 0.0;
}

VPoint2D VPoint2D::inq_normal() const
{
    const double n = inq_norm();
    // The vector turned by a quarter and scaled to length 1: (3, 4) gives (0.8, -0.6). A vector of
    // length zero skips the division, as does one whose length is NaN.
    return n > 0 ? VPoint2D(y / n, -x / n) : VPoint2D(y, -x);
}

VPoint2D VPoint2D::inq_opposite_normal() const
{
    const double n = inq_norm();
    return n > 0 ? VPoint2D(-y / n, x / n) : VPoint2D(-y, x);
}

VPoint2D VPoint2D::inq_normalised() const
{
    VPoint2D copy = *this;
    copy.normalise();
    return copy;
}

void VPoint2D::normalise()
{
    const double n = inq_norm();
    // A zero vector has no direction and stays unchanged.
    if (n > 0) {
        x /= n;
        y /= n;
    }
}

// Solves a * u + b * v = this point for (a, b) by Cramer's rule. With u = (2, 0) and v = (0, 4),
// det is 8 and (6, 8) becomes (3, 2). u and v must not be parallel, since det is then zero.
VPoint2D VPoint2D::inq_coords_in_basis(const VPoint2D& u, const VPoint2D& v) const
{
    const double det = u.x * v.y - v.x * u.y;
    return VPoint2D((x * v.y - y * v.x) / det, (y * u.x - x * u.y) / det);
}

VPoint2D VPoint2D::inq_scaled(double sx, double sy) const
{
    VPoint2D copy = *this;
    copy.x *= sx;
    copy.y *= sy;
    return copy;
}

VPoint2D VPoint2D::inq_transposed() const
{
    VPoint2D copy = *this;
    copy.transpose();
    return copy;
}

void VPoint2D::transpose()
{
    std::swap(x, y);
}

VPoint2D VPoint2D::inq_rounded() const
{
    return VPoint2D(round_half_away(x), round_half_away(y));
}

void VPoint2D::round()
{
    x = round_half_away(x);
    y = round_half_away(y);
}

VPoint2D VPoint2D::inq_floored() const
{
    return VPoint2D(floor_through_int(x), floor_through_int(y));
}

VPoint2D VPoint2D::inq_flipped_x(double width) const
{
    VPoint2D copy = *this;
    // Mirrors about width / 2, so 0 maps to width itself, not to width - 1, and flipping twice
    // restores x.
    copy.x = width - x;
    return copy;
}

VPoint2D VPoint2D::inq_flipped_y(double height) const
{
    VPoint2D copy = *this;
    copy.y = height - y;
    return copy;
}

VPoint2D VPoint2D::inq_flipped_x(const VArrayBase& array) const
{
    return inq_flipped_x(static_cast<double>(array.inq_no_cols()));
}

VPoint2D VPoint2D::inq_flipped_y(const VArrayBase& array) const
{
    return inq_flipped_y(static_cast<double>(array.inq_no_rows()));
}

void VPoint2D::flip_x(double width)
{
    x = width - x;
}

void VPoint2D::flip_y(double height)
{
    y = height - y;
}

double VPoint2D::flip_x(const VArrayBase& array)
{
    flip_x(static_cast<double>(array.inq_no_cols()));
    return x;
}

double VPoint2D::flip_y(const VArrayBase& array)
{
    flip_y(static_cast<double>(array.inq_no_rows()));
    return y;
}

double VPoint2D::clamp(double x_min, double x_max, double y_min, double y_max)
{
    x = clamp_value(x, x_min, x_max);
    y = clamp_value(y, y_min, y_max);
    return y;
}

VPoint2D VPoint2D::inq_jittered(double s) const
{
    VPoint2D copy = *this;
    copy.jitter(s);
    return copy;
}

void VPoint2D::jitter(double s)
{
    // The y offset is drawn first; swapping the two draws would give different points from the
    // same random sequence.
    const double dy = random_uniform(-s, s);
    const double dx = random_uniform(-s, s);
    x += dx;
    y += dy;
    // Set even if the point was invalid before, so inq_jittered() also returns a valid point.
    valid = true;
}

bool VPoint2D::inq_is_inside(const VEllipse& ellipse) const
{
    return ellipse.inq_contains_point(*this);
}

bool VPoint2D::inq_is_inside(const VRect& rect) const
{
    return rect.inq_contains_point(*this);
}

// Zero inside the rectangle; outside, the smallest distance to one of its edges.
double VPoint2D::inq_dist_to_rect(const VRect& rect) const
{
    if (rect.inq_contains_point(*this))
        return 0.0;
    double best = std::numeric_limits<double>::max();
    for (const VLineSegment2D& edge : rect.inq_edges())
        best = std::min(best, edge.inq_dist_to_point(*this, false, false));
    return best;
}

double VPoint2D::inq_is_inside_array(const VArrayBase& array) const
{
    const double cols = array.inq_no_cols();
    const double rows = array.inq_no_rows();
    // The limits are the centres of the outer elements: with 10 columns, x = 9 is inside and 9.5
    // is not. An array without columns or rows contains no point, and NaN coordinates fail too.
    return (x >= 0 && x <= cols - 1 && y >= 0 && y <= rows - 1) ? 1.0 : 0.0;
}

bool VPoint2D::is_nan() const
{
    return std::isnan(x) || std::isnan(y);
}

// The in-circle determinant, expanded along the squared norms of the four points. Its sign depends
// on the order of b, c and d: a point inside their circle gives true when o(b, c, d) is negative,
// and exchanging two of them reverses the sign. With b = (1, 0), c = (-1, 0), d = (0, 1), the
// origin gives 2, so true. A point exactly on the circle gives zero and false, up to rounding.
bool VPoint2D::inq_is_in_circle(const VPoint2D& b, const VPoint2D& c, const VPoint2D& d) const
{
    const VPoint2D& a = *this;
    // Twice the signed area of the triangle p, q, s.
    const auto o = [](const VPoint2D& p, const VPoint2D& q, const VPoint2D& s) {
        return (q.x - p.x) * (s.y - p.y) - (s.x - p.x) * (q.y - p.y);
    };
    return o(b, c, d) * a.inq_squared_norm() - o(a, c, d) * b.inq_squared_norm() +
               o(a, b, d) * c.inq_squared_norm() - o(a, b, c) * d.inq_squared_norm() >
           0;
}

QPoint VPoint2D::to_q_point() const
{
    // QPointF::toPoint() rounds to the nearest integer, whereas to_z_int_point() cuts off the
    // fraction.
    return QPointF(x, y).toPoint();
}

cv::Point_<float> VPoint2D::to_cv_point2f() const
{
    return cv::Point_<float>(static_cast<float>(x), static_cast<float>(y));
}

ZDoublePoint VPoint2D::to_z_double_point(int image_height) const
{
    if (!valid)
        return ZDoublePoint(0.0, 0.0);
    // A height of 0 means that y is not mirrored.
    return image_height != 0 ? ZDoublePoint(x, image_height - y) : ZDoublePoint(x, y);
}

ZIntPoint VPoint2D::to_z_int_point(int image_height) const
{
    if (!valid)
        return ZIntPoint(0, 0);
    // The cast truncates towards zero, and mirroring follows it: with height 100, y = 30.7 becomes
    // 30 and then 70.
    const std::int32_t ix = static_cast<std::int32_t>(x);
    const std::int32_t iy = static_cast<std::int32_t>(y);
    return image_height != 0 ? ZIntPoint(ix, image_height - iy) : ZIntPoint(ix, iy);
}

// Column k becomes point k, with x from row 0 and y from row 1. An unsuitable array is reported
// and gives an empty vector.
VPoint2DVec VPoint2D::array_to_point_vector(const VArray& array)
{
    VPoint2DVec points;
    if (array.inq_no_rows() != 2 || array.inq_no_layers() > 1 || array.inq_no_dims() > 2 || array.is_empty()) {
        report_diagnostic("VPoint2D::array_to_point_vector -- the array must be 2 x N\n");
        return points;
    }
    for (int k = 0; k < array.inq_no_cols(); ++k)
        points.append_point(VPoint2D(array(0, k), array(1, k)));
    return points;
}

// The inverse layout, one column per point. The validity flags are not stored, so invalid points
// contribute their coordinates like the others.
VArray VPoint2D::point_vector_to_array(const VPoint2DVec& points)
{
    if (points.size() == 0)
        return VArray();
    VArray array(2, points.size());
    for (int k = 0; k < points.size(); ++k) {
        array(0, k) = points[k].x;
        array(1, k) = points[k].y;
    }
    return array;
}

// Lists nx x ny points, each once: the four corners, then the inner points of the top and bottom
// edges in pairs, then the inner rows column by column, left and right edges included. For nx = 4
// and ny = 3 that is 4 + 4 + 4 = 12. VMeshPair depends on the corners coming first. Both counts
// must be at least 2, because the spacing divides by one less than each.
VPoint2DVec VPoint2D::grid_vector(const VRect& rect, unsigned nx, unsigned ny)
{
    if (rect.angle != 0.0)
        report_diagnostic("VPoint2D::grid_vector -- rectangle must be aligned.  Results probably nonsense\n");
    const VPoint2D top_left = rect.inq_top_left();
    const double x0 = top_left.x;
    const double y0 = top_left.y;
    const double w = rect.width;
    const double h = rect.height;
    VPoint2DVec grid(rect.inq_top_left(), rect.inq_top_right(), rect.inq_bottom_right(), rect.inq_bottom_left());
    const unsigned columns = nx - 1;
    const unsigned rows = ny - 1;
    if (columns > 1) {
        for (unsigned i = 1; i + 1 < nx; ++i) {
            grid.append_point(VPoint2D(x0 + i * w / columns, y0));
            grid.append_point(VPoint2D(x0 + i * w / columns, y0 + h));
        }
    }
    for (unsigned g = 0; g < nx; ++g)
        if (rows > 1)
            for (unsigned j = 1; j + 1 < ny; ++j)
                grid.append_point(VPoint2D(x0 + g * w / columns, y0 + j * h / rows));
    return grid;
}

// Stores x and y as floats, so double precision is lost, followed by the flag as one byte; read()
// takes them in the same order.
void VPoint2D::write(ZWStream& stream) const
{
    stream.write_float(static_cast<float>(x));
    stream.write_float(static_cast<float>(y));
    stream.write_uint8(valid ? 1 : 0);
}

void VPoint2D::read(ZRStream& stream)
{
    float fx = 0.0f;
    float fy = 0.0f;
    std::uint8_t flag = 0;
    stream.read_float(fx);
    stream.read_float(fy);
    // A record that ends before its flag gives an invalid point.
    if (!stream.read_uint8(flag))
        flag = 0;
    x = fx;
    y = fy;
    valid = flag != 0;
}

} // namespace OrvixVisionLib
