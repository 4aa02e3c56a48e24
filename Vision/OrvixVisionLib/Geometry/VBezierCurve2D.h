#pragma once

#include "Vision/OrvixVisionLib/Geometry/VBezierCurve1D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <vector>

namespace OrvixVisionLib {

class VCircle;
class VContour;
class VCubicSplineCurve2D;
class VLineSegment2D;
class VRect;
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

    // ---- proximity and intersections ---------------------------------------
    // Axis-aligned around the segment's own extremes (not its control polygon).
    VRect inq_bounding_rect() const;
    // A search over ten intervals of u, halved where they may hold a nearer
    // point; once the best distance is below 1 it answers the nearer end of
    // the current interval. -1 when every interval was skipped.
    double inq_closest_param(const VPoint2D& p) const;
    VPoint2D inq_closest_point(const VPoint2D& p) const;
    // Where the segment crosses the line segment, in the order of the roots
    // of its cubic across the line; a touching point may appear twice.
    // Nothing for a line segment without length.
    VPoint2DVec inq_intersections(const VLineSegment2D& segment) const;
    // Crossings by subdivision until a box's larger side is below 0.1: one
    // crossing may give several points about 0.1 apart.
    VPoint2DVec inq_intersections(const VBezier2D& other) const;
    // The least distance between the line segment and the closed control
    // polygon (0 when they cross).
    double inq_polygon_dist_to_segment(const VLineSegment2D& segment) const;
    // Sampled at tenths of u, then narrowed by thirds down to the tolerance.
    VPoint2D inq_closest_point_to_segment(const VLineSegment2D& segment, double tolerance) const;
    // Whether some point of the segment lies inside the circle (an end point
    // on the circle counts), searched down to the tolerance in u.
    bool inq_meets_circle(const VCircle& circle, double tolerance) const;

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

    // ---- proximity and intersections ---------------------------------------
    // The bounding rectangle of segment index (reported when out of range).
    VRect inq_segment_bounding_rect(unsigned index) const;
    // Best-first over the segments: only the segment whose lower bound is the
    // smallest is searched, until a searched distance is no larger than every
    // remaining bound. Needs a segment (0 without).
    double inq_closest_param(const VPoint2D& p) const;
    // The invalid point (0, 0) without segments.
    VPoint2D inq_closest_point(const VPoint2D& p) const;
    // The largest finite double without segments.
    double inq_dist_to_point(const VPoint2D& p) const;
    // The segments' crossings with the line segment, in segment order.
    VPoint2DVec inq_intersections(const VLineSegment2D& segment) const;
    // Every pair of segments (this curve's in the outer loop), each pair's
    // repeated points removed.
    VPoint2DVec inq_intersections(const VBezierCurve2D& other) const;
    // The first crossing found searching outward from the segment of the
    // last hit (the search hint), or from segment 0; records the segment of
    // the hit, or -1. The invalid point (0, 0) when nothing crosses.
    VPoint2D inq_first_intersection(const VLineSegment2D& segment);
    // A crossing when there is one; else the nearest point of the segments
    // whose control polygons come nearer than the best so far.
    VPoint2D inq_closest_point_to_segment(const VLineSegment2D& segment, double tolerance);

    // Element "BezierCurve2D" with "closed" and the x and y curves' elements.
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    // A null element or one without its two children reads nothing (false).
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
