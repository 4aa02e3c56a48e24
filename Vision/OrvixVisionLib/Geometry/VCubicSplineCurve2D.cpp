/*
 * Builds a plane curve from two one-dimensional spline curves, one per coordinate, that share the
 * same parameter. Setting splits a 2 x N array into its rows and fits each, and evaluation asks
 * both curves at the same s and pairs the results. Intersections, circle tests and transforms go
 * through a conversion to Bezier form. Contour queries sample inside or outside at the knots and
 * bisect for the crossing; the partition made from them can be passed to inq_sub_curves to cut out
 * the stretches that lie outside.
 */
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VColumnOffsets.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace OrvixVisionLib {

namespace {

bool is_two_row_array(const VArray& data)
{
    return data.inq_no_rows() == 2 && data.inq_no_dims() <= 2;
}

void report_shape()
{
    report_diagnostic("VCubicSplineCurve2D::set -- input data must be in format 2 x N");
}

} // namespace

// ---- construction and setting ----------------------------------------------------

VCubicSplineCurve2D::VCubicSplineCurve2D(const VPoint2DVec& points, const VArray& offsets, bool closed_in)
{
    set(points, offsets, closed_in);
}

VCubicSplineCurve2D::VCubicSplineCurve2D(const VPoint2DVec& points, bool closed_in)
{
    set(points, closed_in);
}

VCubicSplineCurve2D::VCubicSplineCurve2D(const VArray& data, bool closed_in)
{
    set(data, closed_in);
}

VCubicSplineCurve2D::VCubicSplineCurve2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, bool closed_in)
{
    set(VPoint2DVec(p1, p2, p3), closed_in);
}

VCubicSplineCurve2D::VCubicSplineCurve2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3,
                                         const VPoint2D& p4, bool closed_in)
{
    set(VPoint2DVec(p1, p2, p3, p4), closed_in);
}

VCubicSplineCurve2D::VCubicSplineCurve2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3,
                                         const VPoint2D& p4, const VPoint2D& p5, bool closed_in)
{
    set(VPoint2DVec(p1, p2, p3, p4, p5), closed_in);
}

VCubicSplineCurve2D::VCubicSplineCurve2D(const VContour& contour)
{
    set(contour.inq_points(), contour.is_closed());
}

VCubicSplineCurve2D::VCubicSplineCurve2D(const VBezierCurve2D& bezier)
    : x(bezier.inq_x()), y(bezier.inq_y())
{
}

void VCubicSplineCurve2D::set(const VArray& data, const VArray& offsets, bool closed_in)
{
    // A refused shape returns before x and y are touched, so the earlier curve stays, unlike in
    // the one-dimensional set, which clears first.
    if (!is_two_row_array(data)) {
        report_shape();
        return;
    }
    if (offsets.inq_no_cols() != data.inq_no_cols()) {
        report_diagnostic("VCubicSplineCurve2D::set -- data and positions must have same number of columns\n");
        return;
    }
    // Row 0 holds the x values and row 1 the y values. The offsets' range and the rule for the
    // last one are checked further down, separately from the column test above.
    VCubicSplineCurve1D::set_pair(x, data.inq_row(0), y, data.inq_row(1), offsets, closed_in);
}

void VCubicSplineCurve2D::set(const VPoint2DVec& points, const VArray& offsets, bool closed_in)
{
    set(VPoint2D::point_vector_to_array(points), offsets, closed_in);
}

void VCubicSplineCurve2D::set(const VArray& data, bool closed_in)
{
    if (!is_two_row_array(data)) {
        report_shape();
        return;
    }
    // The two fits are independent but get the same number of values and the same flag, so they
    // accept or refuse by count alike and their segments correspond one to one.
    x.set(data.inq_row(0), closed_in);
    y.set(data.inq_row(1), closed_in);
}

void VCubicSplineCurve2D::set(const VPoint2DVec& points, bool closed_in)
{
    set(VArray(points), closed_in);
}

// ---- evaluation ------------------------------------------------------------------

VPoint2D VCubicSplineCurve2D::inq_position(double s) const
{
    return VPoint2D(x.inq_position(s), y.inq_position(s));
}

VPoint2D VCubicSplineCurve2D::inq_deriv(double s) const
{
    return VPoint2D(x.inq_deriv(s), y.inq_deriv(s));
}

VPoint2D VCubicSplineCurve2D::inq_normal(double s) const
{
    return inq_deriv(s).inq_opposite_normal();
}

VPoint2D VCubicSplineCurve2D::inq_knot_point(unsigned k) const
{
    return VPoint2D(x.inq_knot_value(k), y.inq_knot_value(k));
}

VPoint2DVec VCubicSplineCurve2D::inq_data_points() const
{
    VPoint2DVec result;
    const int n = inq_no_splines();
    if (n == 0)
        return result;
    // This gives n + 1 points, so on a closed curve the start appears again at the end;
    // inq_knot_points leaves that repetition out.
    for (int k = 0; k <= n; ++k)
        result.append_point(inq_knot_point(static_cast<unsigned>(k)));
    return result;
}

VPoint2DVec VCubicSplineCurve2D::inq_knot_points() const
{
    VPoint2DVec result;
    const int n = inq_no_splines();
    if (n == 0)
        return result;
    for (int k = 0; k < n; ++k)
        result.append_point(inq_position(k));
    // The end is added only when it differs from the start, so a loop lists each of its n knots
    // once.
    if (!inq_is_closed_loop())
        result.append_point(inq_position(n));
    return result;
}

bool VCubicSplineCurve2D::inq_is_closed_loop() const
{
    const int n = inq_no_splines();
    if (n == 0)
        return false;
    // The test compares the end positions and ignores the closed flag, so an open curve whose ends
    // meet counts as a loop.
    return inq_position(0) == inq_knot_point(static_cast<unsigned>(n));
}

VRect VCubicSplineCurve2D::inq_bounding_rect() const
{
    VRect rect;
    if (inq_no_splines() == 0)
        return rect;
    // The extremes of each coordinate include turning points between knots, so the box holds the
    // whole curve and not just its knots. With x from 2 to 5 the width is 3.
    const double x0 = x.inq_min(), y0 = y.inq_min();
    rect.set_from_top_left(VPoint2D(x0, y0), x.inq_max() - x0, y.inq_max() - y0, 0.0);
    return rect;
}

// ---- proximity -------------------------------------------------------------------

double VCubicSplineCurve2D::inq_closest_param(const VPoint2D& p, double tolerance) const
{
    const int n = inq_no_splines();
    if (n == 0)
        return 0.0;
    // Where every chord is farther away than this start value, chord stays 0 and the search runs
    // in the first segment.
    double best = 1e10;
    int chord = 0;
    for (int k = 0; k < n; ++k) {
        const VLineSegment2D segment(inq_knot_point(static_cast<unsigned>(k)),
                                     inq_knot_point(static_cast<unsigned>(k + 1)));
        const double d = segment.inq_dist_to_point(p, false, false);
        if (d < best) {
            best = d;
            chord = k;
        }
    }
    double lo = chord, hi = chord + 1.0, w = 1.0;
    while (w > tolerance) {
        // Each step samples the curve at a quarter and three quarters of the interval and keeps
        // the half with the nearer sample; a tie keeps the upper half. For chord 2 the samples are
        // at 2.25 and 2.75, and a nearer first one leaves [2, 2.5]. This presumes a distance with
        // one minimum in the segment.
        const double d1 = inq_position(lo + 0.25 * w).inq_dist(p);
        const double d3 = inq_position(lo + 0.75 * w).inq_dist(p);
        if (d1 < d3)
            hi = lo + 0.5 * w;
        else
            lo = lo + 0.5 * w;
        const double narrower = hi - lo;
        // A tolerance at or below the resolution of the parameter would
        // otherwise keep an interval that no longer shrinks forever.
        if (!(narrower < w))
            break;
        w = narrower;
    }
    // The middle is at most half the remaining width from either end. With a tolerance of 0.001
    // the loop halves ten times, down to 1/1024.
    return (hi + lo) * 0.5;
}

VPoint2DVec VCubicSplineCurve2D::inq_closest_points(const VPoint2DVec& points, double tolerance) const
{
    VPoint2DVec result;
    for (int i = 0; i < points.size(); ++i)
        result.append_point(inq_position(inq_closest_param(points[i], tolerance)));
    return result;
}

VPoint2D VCubicSplineCurve2D::inq_closest_point_to_segment(const VLineSegment2D& segment, double tolerance) const
{
    // The search is done in Bezier form on a temporary conversion, which is built anew on each
    // call.
    VBezierCurve2D bezier(*this);
    return bezier.inq_closest_point_to_segment(segment, tolerance);
}

VPoint2DVec VCubicSplineCurve2D::inq_intersections(const VLineSegment2D& segment) const
{
    return VBezierCurve2D(*this).inq_intersections(segment);
}

VPoint2DVec VCubicSplineCurve2D::inq_intersections(const VCubicSplineCurve2D& other) const
{
    return VBezierCurve2D(*this).inq_intersections(VBezierCurve2D(other));
}

bool VCubicSplineCurve2D::inq_meets_circle(const VCircle& circle) const
{
    // The first segment that meets the circle settles the answer; a curve without segments has
    // nothing to test and gives false.
    for (const VBezier2D& segment : VBezierCurve2D(*this).inq_beziers())
        if (segment.inq_meets_circle(circle, 0.001))
            return true;
    return false;
}

// ---- contours --------------------------------------------------------------------

bool VCubicSplineCurve2D::inq_is_inside_at(double s, const VContour& contour) const
{
    return contour.inq_is_inside(inq_position(s));
}

double VCubicSplineCurve2D::inq_crossing_param(double lo, double hi, bool start, const VContour& contour) const
{
    double m = (hi + lo) * 0.5;
    // start must be the inside flag at lo. The loop keeps that flag at lo and the opposite one at
    // hi, so a change always lies between them. A unit interval is halved seven times, to 1/128,
    // and the middle returned is within about 0.004 of a change.
    while (hi - lo > 0.01) {
        if (inq_is_inside_at(m, contour) == start)
            lo = m;
        else
            hi = m;
        m = (hi + lo) * 0.5;
    }
    return m;
}

VPoint2DVec VCubicSplineCurve2D::inq_contour_crossings(const VContour& contour) const
{
    VPoint2DVec result;
    const int n = inq_no_splines();
    for (int k = 0; k < n; ++k) {
        const bool start = inq_is_inside_at(k, contour);
        // Equal flags at both knots count as no crossing, so a segment that enters and leaves the
        // contour between them adds nothing. A segment with differing flags adds exactly one
        // point.
        if (start == inq_is_inside_at(k + 1, contour))
            continue;
        result.append_point(inq_position(inq_crossing_param(k, k + 1, start, contour)));
    }
    return result;
}

VPartition VCubicSplineCurve2D::inq_partition_from_inside_flags(const VArray& flags, const VContour& contour) const
{
    VPartition partition(0);
    const int count = flags.inq_no_elements();
    for (int k = 0; k + 1 < count; ++k) {
        // A flag of 1 means inside. Inside stretches become negative regions and outside stretches
        // positive ones, which is what inq_sub_curves later selects by.
        const bool inside = flags(k) == 1;
        const bool next_inside = flags(k + 1) == 1;
        if (!inside && !next_inside) {
            partition.set_positve_region(k, k + 1);
        } else if (inside && next_inside) {
            partition.set_negative_region(k, k + 1);
        } else {
            const double e = inq_crossing_param(k, k + 1, inq_is_inside_at(k, contour), contour);
            // A change splits the unit at e. Going from inside to outside between knots 2 and 3
            // with e = 2.4 gives a negative region [2, 2.4] and a positive one [2.4, 3].
            if (inside) {
                partition.set_negative_region(k, e);
                partition.set_positve_region(e, k + 1);
            } else {
                partition.set_positve_region(k, e);
                partition.set_negative_region(e, k + 1);
            }
        }
    }
    return partition;
}

VPartition VCubicSplineCurve2D::inq_outside_partition(const VContour& contour) const
{
    const int n = inq_no_splines();
    if (n == 0)
        return VPartition(0);
    VArray flags(1, n + 1);
    // The two end samples move 0.01 inwards, so an end lying right on the contour is judged by the
    // curve next to it. For n = 3 the samples are at 0.01, 1, 2 and 2.99.
    for (int k = 0; k <= n; ++k)
        flags(k) = inq_is_inside_at(clamp_curve_parameter(k, 0.01, n - 0.01), contour) ? 1.0 : 0.0;
    return inq_partition_from_inside_flags(flags, contour);
}

// ---- pieces ----------------------------------------------------------------------

VCubicSplineCurve2D VCubicSplineCurve2D::inq_sub_curve(double s0, double s1) const
{
    VCubicSplineCurve2D result;
    // Cutting both coordinates over the same range keeps their segments in step. A closed curve or
    // an invalid range is reported once by each and gives an empty result.
    result.x = x.inq_sub_curve(s0, s1);
    result.y = y.inq_sub_curve(s0, s1);
    return result;
}

std::vector<VCubicSplineCurve2D> VCubicSplineCurve2D::inq_sub_curves(const VPartition& partition) const
{
    std::vector<VCubicSplineCurve2D> result;
    const int n = inq_no_splines();
    if (n == 0)
        return result;
    // Positive stretches are taken within [0, n], the parameter range of this curve, and each
    // becomes an open curve of its own.
    for (const VPartitionSegment& stretch : partition.inq_positive_segments(0, n))
        result.push_back(inq_sub_curve(stretch.inq_start(), stretch.inq_end()));
    return result;
}

VArray VCubicSplineCurve2D::inq_vertical_offset_image(int width, int height) const
{
    // A negative width counts as zero, as it could not serve as a vector size.
    const int cols = std::max(width, 0);
    std::vector<double> heights(static_cast<std::size_t>(cols), 0.0);
    std::vector<char> found(static_cast<std::size_t>(cols), 0);
    if (inq_no_splines() > 0 && cols > 0 && height > 0) {
        const double x_min = x.inq_min(), x_max = x.inq_max();
        // The vertical test lines must span the whole curve as well as the image, so that parts
        // above row 0 or below the last row are hit too.
        const double top = std::min(std::floor(y.inq_min()), 0.0);
        const double bottom = std::max(std::ceil(y.inq_max()), static_cast<double>(height));
        // The columns under the curve, kept inside the image.
        const int first = static_cast<int>(std::clamp(std::ceil(x_min), 0.0, static_cast<double>(cols)));
        // Clamping is done in double before the cast, so a curve far outside the image cannot
        // overflow the int. The loop stops before last: x from 3.2 to 7.8 gives first 4, last 7
        // and columns 4 to 6.
        const int last = static_cast<int>(std::clamp(std::floor(x_max), 0.0, static_cast<double>(cols)));
        const VBezierCurve2D bezier(*this);
        const auto crossings = [&](int i) {
            return bezier.inq_intersections(VLineSegment2D(VPoint2D(i, top), VPoint2D(i, bottom)));
        };
        for (int i = first; i < last; ++i) {
            VPoint2DVec hits = crossings(i);
            // A column without a hit borrows from its right neighbour, or from the left one when
            // it is the last column.
            if (hits.empty())
                hits = crossings(i < last - 1 ? i + 1 : i - 1);
            if (!hits.empty()) {
                // When the line meets the curve several times, the first intersection in the list
                // supplies the height. Columns without a hit keep 0, and found tells them from a
                // true height of 0.
                heights[static_cast<std::size_t>(i)] = hits[0].y;
                found[static_cast<std::size_t>(i)] = 1;
            }
        }
    }
    return column_offset_array(std::move(heights), found, height);
}

// ---- transforms ------------------------------------------------------------------

void VCubicSplineCurve2D::apply_transform(const VTransform2DBase& transform)
{
    // A transform may mix x and y, so the two curves cannot be changed separately; both are
    // rebuilt from the transformed Bezier form.
    VBezierCurve2D bezier(*this);
    bezier.apply_transform(transform);
    *this = VCubicSplineCurve2D(bezier);
}

VCubicSplineCurve2D VCubicSplineCurve2D::inq_transformed(const VTransform2DBase& transform) const
{
    VCubicSplineCurve2D copy = *this;
    copy.apply_transform(transform);
    return copy;
}

void VCubicSplineCurve2D::mirror_x(int w)
{
    // The factor -1 and the shift by w take x to w - x and leave y alone: with w = 100, x = 30
    // becomes 70.
    apply_transform(VTransform2DAff(-1.0, 0.0, 0.0, 1.0, static_cast<double>(w), 0.0));
}

// ---- storage ---------------------------------------------------------------------

bool VCubicSplineCurve2D::write(VFile& file) const
{
    return x.write(file) && y.write(file);
}

bool VCubicSplineCurve2D::read(VFile& file)
{
    // The order x, then y, has to match write. When y fails, x already holds what was read, so the
    // curve should not be used after a false result.
    return x.read(file) && y.read(file);
}

bool VCubicSplineCurve2D::write(ZWStream& stream) const
{
    const bool ok = x.write(stream);
    // y is written even if x failed, since its call stands left of &&; ok then carries the earlier
    // failure into the result.
    return y.write(stream) && ok;
}

bool VCubicSplineCurve2D::read(ZRStream& stream)
{
    return x.read(stream) && y.read(stream);
}

VXmlNode VCubicSplineCurve2D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "CubicSplineCurve2D");
    // Both children have the same element name, so only their order tells x from y when the node
    // is read back.
    node.add_child(x.write_to_xml(doc));
    node.add_child(y.write_to_xml(doc));
    return node;
}

bool VCubicSplineCurve2D::read_from_xml(const VXmlNode& node)
{
    if (node.is_null())
        return false;
    // Both children are looked up before either curve is read, so an incomplete node returns false
    // and leaves the curve unchanged.
    const VXmlNode first = node.inq_first_child();
    if (first.is_null())
        return false;
    const VXmlNode second = first.inq_next_sibling();
    if (second.is_null())
        return false;
    x.read_from_xml(first);
    y.read_from_xml(second);
    return true;
}

} // namespace OrvixVisionLib
