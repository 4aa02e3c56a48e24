// Point-set forms (2 x N arrays, interleaved columns), the square and border
// grids over rectangles, and point queries against rectangles and segments.

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// ceil(q) as floor(q) + 1, less 1 when q is whole.
int ceil_count(double q)
{
    // Whole quotients must not gain a step: 4.5 gives 4 + 1 = 5, but 4.0 stays 4.
    // border_grid_vector steps up to the count less 1, so on a side of exactly 4 steps its last
    // point is at step 3, not on the corner.
    const double f = std::floor(q);
    return static_cast<int>(f) + (q == f ? 0 : 1);
}

} // namespace

VArray VPoint2D::point_vector_to_array(const VPoint2DVec& points, const VArray& mask)
{
    int selected = 0;
    {
        double sum = 0;
        for (int k = 0; k < mask.inq_no_elements(); ++k)
            sum += mask(k);
        selected = static_cast<int>(sum);
    }
    // A mask with negative entries can sum below zero, and a negative column count is raised to 0
    // here.
    VArray array(2, std::max(selected, 0));
    int column = 0;
    const int n = std::min(points.size(), mask.inq_no_elements());
    // The column limit keeps writes inside the array when mask entries are not just 0 and 1: three
    // entries of 0.5 sum to 1.5, so one column is made and only the first of the three points is
    // stored.
    for (int k = 0; k < n && column < selected; ++k) {
        if (mask(k) == 0)
            continue;
        array(0, column) = points[k].x;
        array(1, column) = points[k].y;
        ++column;
    }
    return array;
}

VArray VPoint2D::point_vector_to_xy_array(const VPoint2DVec& points)
{
    return points.inq_xy_array();
}

VPoint2DVec VPoint2D::xy_array_to_point_vector(const VArray& array)
{
    VPoint2DVec points;
    // A point needs both of its elements, so five elements give two points and the unpaired last
    // one is ignored.
    for (int k = 0; 2 * k + 1 < array.inq_no_elements(); ++k)
        points.append_point(VPoint2D(array(2 * k), array(2 * k + 1)));
    return points;
}

VArray VPoint2D::array_to_xy_array(const VArray& array)
{
    // A 2 x N array becomes N x 2 with one (x, y) pair per row, and reading those rows in turn
    // gives x0, y0, x1, y1.
    VArray column = array.inq_transpose();
    column.reshape_to_column();
    return column;
}

VArray VPoint2D::xy_array_to_array(const VArray& array)
{
    // The reverse of array_to_xy_array: a column of 6 becomes 3 x 2, one point per row, and the
    // transpose puts x in row 0 and y in row 1. The length comes from the row count, so the input
    // has to be a column.
    return array.reshape(array.inq_no_rows() / 2, 2, 1, 1, 1).inq_transpose();
}

// On an empty list or unequal sizes, missing is reset to an empty array along with the result, so
// a caller does not go on using a mask from an earlier call.
VArray VPoint2D::vector_vector_to_xy_array(std::vector<VPoint2DVec> vectors, VArray* missing)
{
    const int c = static_cast<int>(vectors.size());
    if (c == 0) {
        if (missing != nullptr)
            *missing = VArray();
        return VArray();
    }
    const int a = vectors[0].size();
    for (const VPoint2DVec& v : vectors)
        if (v.size() != a) {
            report_diagnostic("VPoint2D::vector_vector_to_xy_array -- all vectors must be same size");
            if (missing != nullptr)
                *missing = VArray();
            return VArray();
        }
    VArray result(2 * a, c);
    if (missing != nullptr)
        *missing = VArray(2 * a, c);
    for (int j = 0; j < c; ++j)
        for (int k = 0; k < a; ++k) {
            const VPoint2D& p = vectors[static_cast<std::size_t>(j)][k];
            // Point k of vector j fills rows 2k and 2k + 1 of column j; point 3 of vector 1 is at
            // rows 6 and 7 of column 1. The missing mask shares this layout, hence its two entries
            // per point.
            result(2 * k, j) = p.x;
            result(2 * k + 1, j) = p.y;
            if (missing != nullptr && !p.valid)
                (*missing)(2 * k, j) = (*missing)(2 * k + 1, j) = 1.0;
        }
    return result;
}

VPoint2DVec VPoint2D::square_grid_vector(const VRect& rect, unsigned n)
{
    VPoint2DVec grid = rect.inq_corners();
    const double m = std::min(rect.width, rect.height);
    // Without a positive shorter side and a nonzero n there is no step length, and the corners
    // alone are returned.
    if (m <= 0 || n == 0)
        return grid;
    const double d = m / n;
    const auto count = [d](double extent) {
        // The count is q rounded up: 3.5 gives floor(4.5) = 4, and 4.0 gives 5, taken back to 4.
        // The product (1 / d) * extent can differ from extent / d in the last bit, which near a
        // whole q would change the number of points, so the form of this expression matters for
        // stored grids.
        const double q = (1 / d) * extent;
        int k = static_cast<int>(std::floor(q + 1));
        if (q == k - 1)
            --k;
        return k;
    };
    const int kx = count(rect.width);
    const int ky = count(rect.height);
    for (int i = 1; i <= kx - 2; ++i) {
        grid.append_point(VPoint2D(i * d, 0));
        grid.append_point(VPoint2D(i * d, rect.height));
    }
    for (int j = 1; j <= ky - 2; ++j) {
        grid.append_point(VPoint2D(0, j * d));
        grid.append_point(VPoint2D(rect.width, j * d));
    }
    for (int i = 1; i <= kx - 2; ++i)
        for (int j = 1; j <= ky - 2; ++j)
            grid.append_point(VPoint2D(i * d, j * d));
    return grid;
}

VPoint2DVec VPoint2D::border_grid_vector(const VRect& rect, unsigned n)
{
    VPoint2DVec grid = rect.inq_corners();
    const double d = std::min(rect.width, rect.height) / n;
    // Written as a negated test so that NaN (0 / 0) also returns here. With n = 0 and positive
    // sides d is infinite, both counts become 0 and the loops add nothing.
    if (!(d > 0))
        return grid;
    const int kx = ceil_count(rect.width / d);
    const int ky = ceil_count(rect.height / d);
    // With width 45 and d = 10 the count is 5 and the points fall at 10, 20, 30 and 40, leaving a
    // shorter last gap of 5. The positions go through unit coordinates, so they follow the
    // rectangle's own frame.
    for (int i = 1; i <= kx - 1; ++i) {
        const double u = i * d / rect.width;
        grid.append_point(rect.inq_point_from_unit_coords(u, 0));
        grid.append_point(rect.inq_point_from_unit_coords(u, 1));
    }
    for (int j = 1; j <= ky - 1; ++j) {
        const double v = j * d / rect.height;
        grid.append_point(rect.inq_point_from_unit_coords(0, v));
        grid.append_point(rect.inq_point_from_unit_coords(1, v));
    }
    return grid;
}

VPoint2D VPoint2D::inq_unit_coords_in(const VRect& rect) const
{
    return rect.inq_unit_coords(*this);
}

double VPoint2D::inq_dist_to_segments(const std::vector<VLineSegment2D>& segments, int& index, double& t,
                                      bool limit_to_segments) const
{
    double best = 1e10;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const VPoint2D a = segments[k].inq_point_1();
        const VPoint2D b = segments[k].inq_point_2();
        const VPoint2D d = b - a;
        const double len2 = d.inq_squared_norm();
        double tk = 0.0;
        VPoint2D offset;
        // A segment shrunk to a point has no direction to project on, and dividing by len2 would
        // fail; its distance is measured to the first end, with parameter 0.
        if (std::sqrt(len2) < 1e-20) {
            offset = a - *this;
        } else {
            // For the segment (0, 0) to (10, 0) and the point (12, 5), tk is 1.2. Limited to the
            // segment, the offset is taken from the end b, (2, 5); unlimited, it is (0, 5). The
            // reported t is 1.2 both times.
            tk = (*this - a).inq_dot_product(d) / len2;
            if (limit_to_segments && tk < 0)
                offset = *this - a;
            else if (limit_to_segments && tk > 1)
                offset = *this - b;
            else
                offset = *this - (a + d * tk);
        }
        const double dist = offset.inq_norm();
        if (dist < best) {
            best = dist;
            index = static_cast<int>(k);
            t = tk;
        }
    }
    return best;
}

VPoint2DVec::VPoint2DVec(const VRect& rect) : VPoint2DVec(rect.inq_corners()) {}

VPoint2DVec VPoint2DVec::inq_points_outside(const VRect& rect) const
{
    return inq_points_outside(std::vector<VRect>{rect});
}

VPoint2DVec VPoint2DVec::inq_points_outside(const std::vector<VRect>& rects) const
{
    VPoint2DVec outside;
    // Points on an edge count as inside and are dropped. With no rectangles at all, every point is
    // kept.
    for (const VPoint2D& p : points)
        if (std::none_of(rects.begin(), rects.end(), [&p](const VRect& r) { return p.inq_is_inside(r); }))
            outside.append_point(p);
    return outside;
}

void VPoint2DVec::remove_points_inside(const VRect& rect)
{
    *this = inq_points_outside(rect);
}

void VPoint2DVec::remove_points_inside(const std::vector<VRect>& rects)
{
    *this = inq_points_outside(rects);
}

VRect VPoint2DVec::inq_bounding_rect() const
{
    // Invalid points count too, so one left at (0, 0) stretches the rectangle to the origin. NaN
    // coordinates drop out, since std::min and std::max return their first argument when the
    // comparison is false. An empty list hands the starting values to VRect unchanged.
    double x0 = 1e20, y0 = 1e20, x1 = -1e20, y1 = -1e20;
    for (const VPoint2D& p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return VRect(VPoint2D(x0, y0), VPoint2D(x1, y1));
}

VRect VPoint2DVec::inq_bounding_rect(const std::vector<VPoint2DVec>& vectors)
{
    // The starting values lie beyond the 1e20 used for a single vector, so an ordinary rectangle
    // replaces them.
    double x0 = 1e100, y0 = 1e100, x1 = -1e100, y1 = -1e100;
    for (const VPoint2DVec& v : vectors) {
        const VRect r = v.inq_bounding_rect();
        x0 = std::min(x0, r.inq_leftmost());
        y0 = std::min(y0, r.inq_topmost());
        x1 = std::max(x1, r.inq_rightmost());
        y1 = std::max(y1, r.inq_bottommost());
    }
    return VRect(VPoint2D(x0, y0), VPoint2D(x1, y1));
}

} // namespace OrvixVisionLib
