#pragma once

#include "Vision/OrvixVisionLib/Geometry/VBezierCurve1D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <vector>

namespace OrvixVisionLib {

class VContour;
class VCubicSplineCurve2D;
class VTransform2DBase;

// One planar cubic Bezier segment of four control points.
class VBezier2D
{
public:
    // Four points (0, 0), invalid.
    VBezier2D() = default;
    VBezier2D(const VPoint2D& p0, const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3);
    // Exactly four points; other counts are reported and give the default.
    explicit VBezier2D(const VPoint2DVec& points);

    const VPoint2D& inq_point(int j) const { return points[j]; }
    VBezier1D inq_x() const;
    VBezier1D inq_y() const;
    // Valid; u outside [0, 1] is reported (once per coordinate) and clamped.
    VPoint2D inq_position(double u) const;
    // de Casteljau at u: the parts over [0, u] and [u, 1], each over [0, 1].
    void split(double u, VBezier2D& left, VBezier2D& right) const;
    // The part over [u0, u1] through two splits; needs u0 < 1.
    VBezier2D inq_sub_curve(double u0, double u1) const;

private:
    VPoint2D points[4];
};

// A planar chain of Bezier segments held as an x and a y curve, segment k
// over the curve parameters [k, k + 1]. Built from points it passes through
// them at the whole parameters (the spline fit without offsets).
class VBezierCurve2D
{
public:
    VBezierCurve2D() = default;
    VBezierCurve2D(const VPoint2DVec& points, bool closed_in);
    VBezierCurve2D(const VArray& points, bool closed_in);
    explicit VBezierCurve2D(const VContour& contour);
    // The same path in control-point form; closed when the spline curve's
    // ends meet exactly (whatever its fitted flags say).
    explicit VBezierCurve2D(const VCubicSplineCurve2D& spline);

    // The 2 x N array of the points fitted row by row; the flag is set in
    // any case, shapes without two rows are reported.
    void set(const VPoint2DVec& points, bool closed_in);
    // Shapes without two rows are reported and change nothing.
    void set(const VArray& points, bool closed_in);

    int inq_no_beziers() const { return x.inq_no_beziers(); }
    bool is_closed() const { return closed; }
    const VBezierCurve1D& inq_x() const { return x; }
    const VBezierCurve1D& inq_y() const { return y; }
    int inq_search_hint() const { return search_hint; }
    // Out of range: reported, four zero points.
    VBezier2D inq_bezier(unsigned index) const;
    std::vector<VBezier2D> inq_beziers() const;
    void set_bezier(unsigned index, const VBezier2D& bezier);
    // 3n + 1 points: p0, p1, p2 of every segment, then the last p3; the
    // single invalid point (0, 0) for a curve without segments.
    VPoint2DVec inq_control_points() const;
    // Exactly 3n + 1 points, else reported and nothing changes.
    void set_bezier_points(const VPoint2DVec& points);
    // Valid; needs a segment.
    VPoint2D inq_position(double s) const;
    // Closed curves and invalid ranges are reported and give an empty curve.
    VBezierCurve2D inq_sub_curve(double s0, double s1) const;
    // Every control point mapped by the transform.
    void apply_transform(const VTransform2DBase& transform);
    // Element "BezierCurve2D" with "closed" and the x and y curves' elements.
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    bool read_from_xml(const VXmlNode& node);

    bool operator==(const VBezierCurve2D& other) const
    {
        return closed == other.closed && x == other.x && y == other.y;
    }

private:
    bool closed = false;
    VBezierCurve1D x;
    VBezierCurve1D y;
    int search_hint = -1;
};

} // namespace OrvixVisionLib
