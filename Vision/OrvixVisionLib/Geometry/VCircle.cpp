/*
 * Builds circles, measures points against them, cuts line segments and contours with them and
 * turns them into pixels. The crossing, clipping and rectangle tests rest on one quadratic solver,
 * inq_segment_intersections, whose order of results the clipping relies on. Pixel work follows two
 * rounding rules: adding, subtracting and the iterator share scan_rows and scan_columns, while
 * filling, outlines and row spans truncate, so one circle can cover slightly different pixels in
 * each. VCircleIterator is set up with the array size and a circle and then advanced by next until
 * it returns -1.
 */
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include "Utility/Maths/ZRounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace OrvixVisionLib {

namespace {

constexpr double pi = 3.141592653589793;

// The column range [first, end) of row i for the scan operations; empty when
// the row misses the circle.
void scan_columns(double cx, double cy, double r2, int i, int cols, int& first, int& end)
{
    const double d = i - cy;
    // h2 is the squared half chord of the row; a negative value means that the row passes above or
    // below the circle.
    const double h2 = r2 - d * d;
    if (h2 < 0) {
        first = end = 0;
        return;
    }
    const double h = std::sqrt(h2);
    // With centre (5, 5) and radius 3, row 5 gives [2, 8), so column 8 on the circle itself is
    // left out. A narrow chord can give first > end: cx = 5.5 and h = 0.3 give 6 and 5. Callers
    // must treat that as empty.
    first = std::max(0, ceil_to_int32(cx - h));
    end = std::min(cols, floor_to_int32(cx + h));
}

// Rows [first, end) of the scan operations.
void scan_rows(double cy, double r, int rows, int& first, int& end)
{
    // Rounded like the columns: centre 5 and radius 3 give rows 2 to 7.
    first = std::max(0, ceil_to_int32(cy - r));
    end = std::min(rows, floor_to_int32(cy + r));
}

template <class Change>
void change_scan_pixels(const VCircle& circle, VImage& image, Change change)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    // Tested before any pixel pointer is requested.
    if (image.is_empty())
        return;
    const double r2 = circle.radius * circle.radius;
    int first_row = 0;
    int end_row = 0;
    scan_rows(circle.centre.y, circle.radius, rows, first_row, end_row);
    for (int i = first_row; i < end_row; ++i) {
        int first = 0;
        int end = 0;
        scan_columns(circle.centre.x, circle.centre.y, r2, i, cols, first, end);
        // One pointer serves the whole row, so its columns have to lie next to each other in
        // memory.
        unsigned char* row = image.inq_ptr(i, 0);
        for (int j = first; j < end; ++j)
            row[j] = change(row[j]);
    }
}

VArrayInt column_of(const std::vector<int>& values)
{
    // No values give a default array instead of one with zero rows and one column.
    if (values.empty())
        return VArrayInt();
    VArrayInt result(static_cast<int>(values.size()), 1);
    for (std::size_t k = 0; k < values.size(); ++k)
        result.set(static_cast<int>(k), values[k]);
    return result;
}

} // namespace

VCircle::VCircle(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    // The centre is where the perpendicular bisectors of a-b and b-c meet. For (0, 0), (2, 0), (2,
    // 2) these are x = 1 and y = 1, so the centre is (1, 1) and the radius about 1.414. The points
    // must not lie on one line, since the bisectors are then parallel.
    const VPoint2D m1 = VLineSegment2D(a, b).inq_mid_point();
    const VPoint2D m2 = VLineSegment2D(b, c).inq_mid_point();
    const VLine2D bisector_1 = inq_line_through_points(m1, m1 + (b - a).inq_normal());
    const VLine2D bisector_2 = inq_line_through_points(m2, m2 + (c - b).inq_normal());
    centre = inq_line_intersection(bisector_1, bisector_2);
    radius = centre.inq_dist(a);
}

void VCircle::set(const VPoint2D& centre_in, double radius_in)
{
    centre = centre_in;
    radius = radius_in;
}

double VCircle::inq_area() const
{
    return pi * radius * radius;
}

VRect VCircle::inq_bounding_rect() const
{
    VRect r;
    r.centre = centre;
    r.width = 2 * radius;
    r.height = 2 * radius;
    r.angle = 0.0;
    return r;
}

VCircle VCircle::inq_scaled(double factor) const
{
    return VCircle(centre, radius * factor);
}

void VCircle::scale(double factor)
{
    radius *= factor;
}

bool VCircle::inq_contains_point(const VPoint2D& p) const
{
    // A point exactly on the circle counts as inside, so clip_contour keeps such points.
    return p.inq_dist(centre) <= radius;
}

bool VCircle::inq_strictly_contains_point(const VPoint2D& p) const
{
    return p.inq_dist(centre) < radius;
}

double VCircle::inq_dist_outside(const VPoint2D& p) const
{
    return std::max(0.0, p.inq_dist(centre) - radius);
}

double VCircle::inq_signed_dist(const VPoint2D& p) const
{
    return p.inq_dist(centre) - radius;
}

VPoint2DVec VCircle::inq_polygon_points(unsigned n) const
{
    VPoint2DVec result;
    // Removes rounding noise from offsets that should be whole numbers: the cosine of a quarter
    // turn comes out near 6e-17, and the snap makes it 0 before the centre is added.
    const auto snap = [](double v) {
        const double r = std::round(v);
        return std::fabs(v - r) < 1e-10 ? r : v;
    };
    for (unsigned k = 0; k < n; ++k) {
        // The product starts with a double, so k / n is never an integer division. The first point
        // lies at angle 0, to the right of the centre; n = 0 gives no points and no division.
        const double phi = 2.0 * pi * k / n;
        result.append_point(VPoint2D(snap(radius * std::cos(phi)) + centre.x, snap(radius * std::sin(phi)) + centre.y));
    }
    return result;
}

VContour VCircle::inq_polygon(unsigned n) const
{
    return VContour(inq_polygon_points(n), true);
}

std::vector<VLineSegment2D> VCircle::inq_polygon_segments(unsigned n) const
{
    const VPoint2DVec p = inq_polygon_points(n);
    std::vector<VLineSegment2D> result;
    // The remainder joins the last point to the first, closing the polygon.
    for (int k = 0; k < p.size(); ++k)
        result.emplace_back(p[k], p[(k + 1) % p.size()]);
    return result;
}

VPoint2DVec VCircle::inq_segment_intersections(const VLineSegment2D& segment, double tolerance) const
{
    VPoint2DVec result;
    const VPoint2D p = segment.inq_point_1();
    const VPoint2D d = segment.inq_point_2() - p;
    const VPoint2D m = p - centre;
    const double a = d.inq_squared_norm();
    // A segment without length would make the divisions by 2a below divide by zero.
    if (a == 0.0)
        return result;
    const double b = 2.0 * m.inq_dot_product(d);
    const double discriminant = b * b - 4.0 * a * (m.inq_squared_norm() - radius * radius);
    // The tolerance is a fraction of the segment's length, not a distance: 0.01 on a segment of
    // length 20 accepts 0.2 beyond each end.
    const auto on_segment = [tolerance](double t) { return t >= -tolerance && t <= 1.0 + tolerance; };
    if (discriminant == 0.0) {
        const double t = -b / (2.0 * a);
        if (on_segment(t))
            result.append_point(p + d * t);
    } else if (discriminant > 0.0) {
        // The point with the larger t comes first. For radius 5 around (0, 0) and the segment from
        // (-10, 0) to (10, 0), a = 400, b = -400 and the root is 200, so t1 = 0.75 gives (5, 0)
        // and t2 = 0.25 gives (-5, 0). clip_contour depends on this order.
        const double root = std::sqrt(discriminant);
        const double t1 = (root - b) / (2.0 * a);
        const double t2 = (-b - root) / (2.0 * a);
        if (on_segment(t1))
            result.append_point(p + d * t1);
        if (on_segment(t2))
            result.append_point(p + d * t2);
    }
    return result;
}

VPoint2DVec VCircle::inq_contour_intersections(const VContour& contour, double tolerance, VArray* distances) const
{
    VPoint2DVec result;
    std::vector<double> dist;
    const VLineSegment2DVec segments = contour.inq_line_segments();
    for (int i = 0; i < segments.size(); ++i) {
        const VPoint2DVec points = inq_segment_intersections(segments[i], tolerance);
        for (int k = 0; k < points.size(); ++k) {
            // Both lists grow together, so distance k belongs to point k. A crossing at a corner
            // may be found from both adjoining segments and then appears twice.
            result.append_point(points[k]);
            dist.push_back(segments[i].inq_dist_to_point(points[k], false, false));
        }
    }
    // The caller's array is replaced even when nothing crosses, so no values of an earlier call
    // survive.
    if (distances) {
        *distances = VArray();
        if (!dist.empty()) {
            VArray column(static_cast<int>(dist.size()), 1);
            for (std::size_t k = 0; k < dist.size(); ++k)
                column(static_cast<int>(k)) = dist[k];
            *distances = column;
        }
    }
    return result;
}

VContour VCircle::clip_contour(const VContour& contour) const
{
    VContour result(contour.is_closed());
    const int n = contour.size();
    const VPoint2DVec& p = contour.inq_points();
    for (int i = 0; i < n; ++i) {
        // Inside points are copied. An outside point is replaced by the crossings towards its
        // inside neighbours: none, one or two.
        if (inq_contains_point(p[i])) {
            result.append_point(p[i]);
            continue;
        }
        // Only a closed contour of more than one point wraps round. In an open one, before and
        // after still name a wrapped point at the ends, so they may be used only behind these
        // flags.
        const bool has_before = i > 0 || (contour.is_closed() && n > 1);
        const bool has_after = i + 1 < n || (contour.is_closed() && n > 1);
        const VPoint2D& before = p[i > 0 ? i - 1 : n - 1];
        const VPoint2D& after = p[i + 1 < n ? i + 1 : 0];
        // Leaving the circle: where the segment from the inside point exits.
        if (has_before && inq_contains_point(before)) {
            // The first result has the larger t, the crossing farther from the inside point. That
            // matters when the inside point lies on the circle and is itself a crossing.
            const VPoint2DVec exit = inq_segment_intersections(VLineSegment2D(before, p[i]), 0.0);
            if (exit.size() > 0)
                result.append_point(exit[0]);
        }
        // Entering again: where the segment to the inside point enters.
        if (has_after && inq_contains_point(after)) {
            // The last result has the smaller t, the crossing met first when coming from the
            // outside point.
            const VPoint2DVec entry = inq_segment_intersections(VLineSegment2D(p[i], after), 0.0);
            if (entry.size() > 0)
                result.append_point(entry[entry.size() - 1]);
        }
    }
    return result;
}

bool VCircle::inq_intersects_rect(const VRect& rect) const
{
    // A circle lying wholly inside the rectangle crosses no edge; the centre test catches it.
    if (rect.inq_contains_point(centre))
        return true;
    for (const VLineSegment2D& edge : rect.inq_edges())
        if (inq_segment_intersections(edge, 0.0).size() > 0)
            return true;
    return false;
}

void VCircle::add_to_image(VImage& image, unsigned char value) const
{
    change_scan_pixels(*this, image, [value](unsigned char v) {
        // The sum is formed as int, so 200 + 100 is 300 and is held at 255 instead of wrapping.
        return static_cast<unsigned char>(std::min(255, v + value));
    });
}

void VCircle::subtract_from_image(VImage& image, unsigned char value) const
{
    change_scan_pixels(*this, image, [value](unsigned char v) {
        // The difference may be negative as an int: 50 - 80 is -30 and becomes 0.
        return static_cast<unsigned char>(std::max(0, v - value));
    });
}

void VCircle::fill_image(VImage& image, unsigned char value) const
{
    if (image.is_empty())
        return;
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const double cx = centre.x;
    const double cy = centre.y;
    const double r2 = radius * radius;
    // Truncation can start one row or column earlier than the scan functions: centre 5 and radius
    // 2.5 give 2 here, where scan_rows gives 3.
    const int first_row = std::max(0, truncate_to_int32(cy - radius));
    const int end_row = std::min(truncate_to_int32(cy + radius), rows);
#pragma omp parallel for schedule(static)
    // Each pass writes only its own row, so the rows can be filled in parallel without locking.
    for (int i = first_row; i < end_row; ++i) {
        const double d = i - cy;
        // Truncation can admit a row just outside the circle. For centre 5 and radius 2.5, row 2
        // has 6.25 - 9 below zero; held at 0 it gives an empty range instead of the root of a
        // negative number.
        const double e = std::sqrt(std::max(0.0, r2 - d * d));
        const int first = std::max(0, truncate_to_int32(cx - e));
        const int end = std::min(truncate_to_int32(cx + e), cols);
        unsigned char* row = image.inq_ptr(i, 0);
        for (int j = first; j < end; ++j)
            row[j] = value;
    }
}

VArrayInt VCircle::inq_pixel_indices(int rows, int cols) const
{
    std::vector<int> indices;
    // Going through the iterator yields the same pixels that add_to_image and subtract_from_image
    // change, row by row in ascending index order.
    VCircleIterator it(rows, cols, *this);
    for (int index = it.next(); index >= 0; index = it.next())
        indices.push_back(index);
    return column_of(indices);
}

VArrayInt VCircle::inq_pixel_indices(const VArrayBase& array) const
{
    return inq_pixel_indices(array.inq_no_rows(), array.inq_no_cols());
}

VArrayInt VCircle::inq_outline_indices(int rows, int cols) const
{
    // The set drops pixels found by both passes below and returns the indices in ascending order.
    std::set<int> outline;
    const double cx = centre.x;
    const double cy = centre.y;
    const double r2 = radius * radius;
    const int end_row = std::min(truncate_to_int32(cy + radius), rows);
    // This pass marks two columns per row, which leaves gaps where the outline runs nearly level;
    // the pass over the columns fills them.
    for (int i = std::max(0, truncate_to_int32(cy - radius)); i < end_row; ++i) {
        const double t = std::sqrt(std::max(0.0, r2 - (i - cy) * (i - cy)));
        for (const int c : {truncate_to_int32(cx - t), truncate_to_int32(cx + t)})
            if (c >= 0 && c < cols)
                outline.insert(i * cols + c);
    }
    const int end_col = std::min(truncate_to_int32(cx + radius), cols);
    for (int j = std::max(0, truncate_to_int32(cx - radius)); j < end_col; ++j) {
        const double u = std::sqrt(std::max(0.0, r2 - (j - cx) * (j - cx)));
        for (const int r : {truncate_to_int32(cy - u), truncate_to_int32(cy + u)})
            if (r >= 0 && r < rows)
                outline.insert(r * cols + j);
    }
    return column_of(std::vector<int>(outline.begin(), outline.end()));
}

VArrayInt VCircle::inq_row_spans(const VRect& clip) const
{
    const double cx = centre.x;
    const double cy = centre.y;
    const double r2 = radius * radius;
    int first = truncate_to_int32(cy - radius);
    int end = truncate_to_int32(cy + radius);
    int left_limit = 0;
    int right_limit = 0;
    // A clip rectangle with an invalid centre means no clipping, and the spans may then hold
    // negative positions.
    const bool clipped = clip.centre.valid;
    if (clipped) {
        const int top = truncate_to_int32(clip.inq_topmost());
        const int bottom = truncate_to_int32(clip.inq_bottommost());
        left_limit = truncate_to_int32(clip.inq_leftmost());
        right_limit = truncate_to_int32(clip.inq_rightmost());
        // Both ends are held between top and bottom, so a circle outside the clip gives an empty
        // range: rows 2 to 8 against a clip of 10 to 20 become 10 and 10.
        first = std::min(std::max(top, first), bottom);
        end = std::max(top, std::min(end, bottom));
    }
    // Ends held at the int range (a huge or non-finite circle) could ask for
    // more rows than any array holds: refused.
    const std::int64_t rows_spanned = std::max<std::int64_t>(static_cast<std::int64_t>(end) - first, 0);
    // The difference is taken in 64 bits because it may exceed an int. Half the int range is the
    // limit since the array holds two values per row, plus one extra row.
    if (rows_spanned >= std::numeric_limits<int>::max() / 2) {
        report_diagnostic("VCircle::inq_row_spans -- the circle spans too many rows\n");
        return VArrayInt();
    }
    const int count = static_cast<int>(rows_spanned);
    VArrayInt spans(count + 1, 2);
    // At least one row was asked for, so an empty array means it could not be made, and nothing
    // may be written to it.
    if (spans.is_empty())
        return spans;
    // Row 0 holds the first row and the end row, and row k holds the left and right ends for image
    // row first + k - 1. Centre (5, 5) and radius 3 give 2 and 8 here, six more rows, and 2 and 8
    // again in row 4 for image row 5.
    spans.set(0, first);
    spans.set(1, end);
    for (int k = 1; k <= count; ++k) {
        const int i = first + k - 1;
        const double h = std::sqrt(std::max(0.0, r2 - (i - cy) * (i - cy)));
        int left = truncate_to_int32(cx - h);
        int right = truncate_to_int32(cx + h);
        if (clipped) {
            // Held to the limits like the rows, so a chord outside the clip becomes empty with
            // left equal to right.
            left = std::min(std::max(left_limit, left), right_limit);
            right = std::max(left_limit, std::min(right, right_limit));
        }
        spans.set(2 * k, left);
        spans.set(2 * k + 1, right);
    }
    return spans;
}

VCircleIterator::VCircleIterator(int rows, int cols_in, const VCircle& circle)
{
    init(rows, cols_in, circle);
}

VCircleIterator::VCircleIterator(const VArrayBase& array, const VCircle& circle)
{
    init(array, circle);
}

void VCircleIterator::init(int rows, int cols_in, const VCircle& circle)
{
    centre_x = circle.centre.x;
    centre_y = circle.centre.y;
    radius_squared = circle.radius * circle.radius;
    cols = cols_in;
    scan_rows(centre_y, circle.radius, rows, first_row, end_row);
    row = first_row;
    // Needs the centre, the squared radius, cols, row and end_row, so it has to follow all of
    // them.
    set_row_range();
    // One before the first column, because next advances before it looks.
    col = first_col - 1;
}

void VCircleIterator::init(const VArrayBase& array, const VCircle& circle)
{
    init(array.inq_no_rows(), array.inq_no_cols(), circle);
}

void VCircleIterator::set_row_range()
{
    // Past the last row the range is set to empty, so a circle that misses the array still leaves
    // defined columns.
    if (row < end_row)
        scan_columns(centre_x, centre_y, radius_squared, row, cols, first_col, end_col);
    else
        first_col = end_col = 0;
}

int VCircleIterator::next()
{
    if (row >= end_row)
        return -1;
    ++col;
    // A loop, because several rows in turn may be empty. With 10 columns, centre (5, 5) and radius
    // 3, row 2 has the empty range [5, 5), so the first index returned is 3 * 10 + 3 = 33.
    while (col >= end_col) {
        ++row;
        // row stays at end_row from here on, so further calls keep returning -1.
        if (row >= end_row)
            return -1;
        set_row_range();
        col = first_col;
    }
    return row * cols + col;
}

} // namespace OrvixVisionLib
