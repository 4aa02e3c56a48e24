/*
 * Builds, evaluates, cuts, transforms and stores planar cubic Bezier segments and chains of them.
 * A segment owns its four control points and hands each coordinate to a one-dimensional Bezier for
 * evaluation. A chain owns no points, only an x and a y curve, so a segment read from it is a copy
 * that changes the chain only when it goes back through set_bezier. The segment count is taken
 * from the x curve alone, which is why every edit has to treat both curves alike.
 */
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve2D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

// ---- VBezier2D -------------------------------------------------------------------

VBezier2D::VBezier2D(const VPoint2D& p0, const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3)
    : points{p0, p1, p2, p3}
{
}

VBezier2D::VBezier2D(const VPoint2DVec& p)
{
    if (p.size() != 4) {
        report_diagnostic("VBezier2D::VBezier2D(VPoint2DVec) -- must have four points\n");
        return;
    }
    for (int j = 0; j < 4; ++j)
        points[j] = p[j];
}

VBezier1D VBezier2D::inq_x() const
{
    return VBezier1D(points[0].x, points[1].x, points[2].x, points[3].x);
}

VBezier1D VBezier2D::inq_y() const
{
    return VBezier1D(points[0].y, points[1].y, points[2].y, points[3].y);
}

VPoint2D VBezier2D::inq_position(double u) const
{
    return VPoint2D(inq_x().inq_position(u), inq_y().inq_position(u));
}

void VBezier2D::split(double u, VBezier2D& left, VBezier2D& right) const
{
    // Three rounds of mixing shrink four points to one. With u = 0.5 and x values 0, 0, 1, 1 the
    // rounds give 0, 0.5, 1, then 0.25, 0.75, then 0.5; left gets 0, 0, 0.25, 0.5 and right gets
    // 0.5, 0.75, 1, 1.
    const auto mix = [u](const VPoint2D& a, const VPoint2D& b) { return a * (1 - u) + b * u; };
    const VPoint2D l1[3] = {mix(points[0], points[1]), mix(points[1], points[2]), mix(points[2], points[3])};
    const VPoint2D l2[2] = {mix(l1[0], l1[1]), mix(l1[1], l1[2])};
    const VPoint2D l3 = mix(l2[0], l2[1]);
    // Both parts take l3 itself, so they meet without a rounding gap. left must not be this
    // segment, because points[3] is still read after left has been written.
    left = VBezier2D(points[0], l1[0], l2[0], l3);
    right = VBezier2D(l3, l2[1], l1[2], points[3]);
}

VBezier2D VBezier2D::inq_sub_curve(double u0, double u1) const
{
    VBezier2D left, right, part, rest;
    split(u0, left, right);
    // The right part covers [u0, 1] with its own [0, 1], so u1 has to be rescaled: u0 = 0.2 and u1
    // = 0.6 give 0.4 / 0.8 = 0.5.
    right.split((u1 - u0) / (1 - u0), part, rest);
    return part;
}

// ---- VBezierCurve2D --------------------------------------------------------------

VBezierCurve2D::VBezierCurve2D(const VPoint2DVec& points, bool closed_in)
{
    set(points, closed_in);
}

VBezierCurve2D::VBezierCurve2D(const VArray& points, bool closed_in)
{
    set(points, closed_in);
}

VBezierCurve2D::VBezierCurve2D(const VContour& contour)
{
    set(contour.inq_points(), contour.is_closed());
}

VBezierCurve2D::VBezierCurve2D(const VCubicSplineCurve2D& spline)
    : closed(spline.inq_is_closed_loop()), x(spline.inq_x()), y(spline.inq_y())
{
}

void VBezierCurve2D::set(const VPoint2DVec& points, bool closed_in)
{
    const VArray rows = VPoint2D::point_vector_to_array(points);
    if (rows.inq_no_rows() == 2) {
        x.set(rows.inq_row(0), closed_in);
        y.set(rows.inq_row(1), closed_in);
    } else {
        report_diagnostic("VBezierCurve2D::set -- input data must be in format 2 x N");
    }
    closed = closed_in;
}

void VBezierCurve2D::set(const VArray& points, bool closed_in)
{
    // The dimension count is tested too, since an array of 2 x N x M also has two rows. Both tests
    // come before the first assignment, so a refused array leaves x, y and the flag in step.
    if (points.inq_no_rows() != 2 || points.inq_no_dims() > 2) {
        report_diagnostic("VBezierCurve2D::set -- input data must be in format 2 x N");
        return;
    }
    x.set(points.inq_row(0), closed_in);
    y.set(points.inq_row(1), closed_in);
    closed = closed_in;
}

VBezier2D VBezierCurve2D::inq_bezier(unsigned index) const
{
    const VBezier1D bx = x.inq_bezier(index);
    const VBezier1D by = y.inq_bezier(index);
    // This function issues no report itself, so the two curves are asked for the index first; the
    // test then replaces whatever they returned.
    if (index >= static_cast<unsigned>(inq_no_beziers()))
        return VBezier2D(VPoint2D(), VPoint2D(), VPoint2D(), VPoint2D());
    return VBezier2D(VPoint2D(bx.inq(0), by.inq(0)), VPoint2D(bx.inq(1), by.inq(1)), VPoint2D(bx.inq(2), by.inq(2)),
                     VPoint2D(bx.inq(3), by.inq(3)));
}

std::vector<VBezier2D> VBezierCurve2D::inq_beziers() const
{
    std::vector<VBezier2D> result;
    for (int k = 0; k < inq_no_beziers(); ++k)
        result.push_back(inq_bezier(static_cast<unsigned>(k)));
    return result;
}

void VBezierCurve2D::set_bezier(unsigned index, const VBezier2D& bezier)
{
    // Only coordinates reach the two curves. The valid flags of the points are dropped, and
    // inq_bezier builds new points from the numbers.
    x.set_bezier(index, bezier.inq_x());
    y.set_bezier(index, bezier.inq_y());
}

VPoint2DVec VBezierCurve2D::inq_control_points() const
{
    VPoint2DVec result;
    const int n = inq_no_beziers();
    if (n == 0) {
        result.append_point(VPoint2D());
        return result;
    }
    // The fourth point of a segment is left out because the next segment starts there. Two
    // segments give 3 + 3 points and the closing one below, 7 in all.
    for (int k = 0; k < n; ++k) {
        const VBezier2D b = inq_bezier(static_cast<unsigned>(k));
        for (int j = 0; j < 3; ++j)
            result.append_point(b.inq_point(j));
    }
    result.append_point(inq_bezier(static_cast<unsigned>(n - 1)).inq_point(3));
    return result;
}

void VBezierCurve2D::set_bezier_points(const VPoint2DVec& points)
{
    const int n = inq_no_beziers();
    // A curve without segments asks for exactly one point, which is what inq_control_points
    // returns for it, so its output can be handed back here unchanged.
    if (points.size() != 3 * n + 1) {
        report_diagnostic("VBezierCurve2D::set_bezier_points -- vector is not the right size\n");
        return;
    }
    // Neighbours share a point: with n = 2, segment 0 takes points 0 to 3 and segment 1 takes
    // points 3 to 6.
    for (int k = 0; k < n; ++k)
        set_bezier(static_cast<unsigned>(k),
                   VBezier2D(points[3 * k], points[3 * k + 1], points[3 * k + 2], points[3 * k + 3]));
}

VPoint2D VBezierCurve2D::inq_position(double s) const
{
    return VPoint2D(x.inq_position(s), y.inq_position(s));
}

VBezierCurve2D VBezierCurve2D::inq_sub_curve(double s0, double s1) const
{
    if (closed) {
        report_diagnostic("VBezierCurve2D::inq_sub_curve -- only works for open curves\n");
        return VBezierCurve2D();
    }
    // Written as a negated condition so that a NaN in s0 or s1 is refused as well.
    if (!(s0 < s1 && s0 >= 0 && s1 <= inq_no_beziers())) {
        report_diagnostic("VBezierCurve2D::inq_sub_curve -- start and end values not valid\n");
        return VBezierCurve2D();
    }
    // Starting from a copy carries over the search hint, which inq_first_intersection checks
    // against the segment count before using it.
    VBezierCurve2D result = *this;
    result.x = x.inq_sub_curve(s0, s1);
    result.y = y.inq_sub_curve(s0, s1);
    return result;
}

void VBezierCurve2D::apply_transform(const VTransform2DBase& transform)
{
    for (int k = 0; k < inq_no_beziers(); ++k) {
        const VBezier2D b = inq_bezier(static_cast<unsigned>(k));
        VPoint2D mapped[4];
        // Mapping the control points maps the curve exactly when the transform is affine;
        // otherwise the result is just the Bezier curve of the mapped points.
        for (int j = 0; j < 4; ++j)
            mapped[j] = transform.apply(b.inq_point(j));
        set_bezier(static_cast<unsigned>(k), VBezier2D(mapped[0], mapped[1], mapped[2], mapped[3]));
    }
}

VXmlNode VBezierCurve2D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "BezierCurve2D");
    node.add_property("closed", closed);
    // The order matters: read_from_xml tells the two curves apart by position, x first, and does
    // not compare element names.
    node.add_child(x.write_to_xml(doc));
    node.add_child(y.write_to_xml(doc));
    return node;
}

bool VBezierCurve2D::read_from_xml(const VXmlNode& node)
{
    // An absent element (a missing property) must not empty the curve.
    const VXmlNode first = node.inq_first_child();
    const VXmlNode second = first.inq_next_sibling();
    if (node.is_null() || first.is_null() || second.is_null())
        return false;
    // Nothing is read before both children are known to exist, so a false return leaves the curve
    // as it was. The outcome of the two reads below is not examined, so true says only that the
    // children were present.
    node.inq_prop_val("closed", closed);
    x.read_from_xml(first);
    y.read_from_xml(second);
    return true;
}

} // namespace OrvixVisionLib
