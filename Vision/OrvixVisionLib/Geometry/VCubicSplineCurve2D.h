#pragma once

#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class VArray;
class VBezierCurve2D;
class VCircle;
class VContour;
class VFile;
class VLineSegment2D;
class VPartition;
class VRect;
class VTransform2DBase;
class VXmlDoc;
class VXmlNode;

// A planar cubic spline curve: an x and a y curve fitted with the same knots
// to the two coordinate rows of a list of points, so the point at the curve
// parameter s is (x(s), y(s)) and s runs over [0, n] with n segments. Knot k
// is the point at the whole parameter k. Questions that need the control
// points go through a Bezier curve made for the call.
//
// Binary record: x's curve record, then y's (the closed flags are kept only
// in XML).
class VCubicSplineCurve2D
{
public:
    VCubicSplineCurve2D() = default;
    VCubicSplineCurve2D(const VPoint2DVec& points, const VArray& offsets, bool closed_in);
    VCubicSplineCurve2D(const VPoint2DVec& points, bool closed_in);
    VCubicSplineCurve2D(const VArray& data, bool closed_in);
    VCubicSplineCurve2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, bool closed_in);
    VCubicSplineCurve2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4,
                        bool closed_in);
    VCubicSplineCurve2D(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4,
                        const VPoint2D& p5, bool closed_in);
    // Through the contour's points, closed when the contour is.
    explicit VCubicSplineCurve2D(const VContour& contour);
    // The same path in power form, the closed flags of the Bezier curve's x
    // and y curves kept.
    explicit VCubicSplineCurve2D(const VBezierCurve2D& bezier);
    // The two coordinate curves as they are (the segment count is x's).
    VCubicSplineCurve2D(const VCubicSplineCurve1D& x_in, const VCubicSplineCurve1D& y_in) : x(x_in), y(y_in) {}

    // Data other than 2 x N, or offsets with another column count, are
    // reported and leave the curve as it was; data the 1-D fits refuse leave
    // empty coordinate curves.
    void set(const VArray& data, const VArray& offsets, bool closed_in);
    void set(const VPoint2DVec& points, const VArray& offsets, bool closed_in);
    void set(const VArray& data, bool closed_in);
    void set(const VPoint2DVec& points, bool closed_in);

    // The segment count of x.
    int inq_no_splines() const { return x.inq_no_splines(); }
    const VCubicSplineCurve1D& inq_x() const { return x; }
    const VCubicSplineCurve1D& inq_y() const { return y; }

    // Valid points; s outside [0, n] is reported (per coordinate) and clamped.
    VPoint2D inq_position(double s) const;
    VPoint2D inq_deriv(double s) const;
    // The unit normal (-y', x'); unnormalised where the derivative is 0.
    VPoint2D inq_normal(double s) const;
    // Needs a segment.
    VPoint2D inq_knot_point(unsigned k) const;
    // The n + 1 knots 0 ... n (a closed curve repeats its start); empty
    // without segments.
    VPoint2DVec inq_data_points() const;
    // The knots 0 ... n - 1, and n too unless the ends meet exactly; empty
    // without segments.
    VPoint2DVec inq_knot_points() const;
    // The start and end points are exactly equal; false without segments.
    bool inq_is_closed_loop() const;
    // Axis-aligned around the segments' own extremes; empty without segments.
    VRect inq_bounding_rect() const;
    // The nearest chord's parameter range bisected down to the tolerance
    // (or until the interval stops shrinking); 0 without segments.
    double inq_closest_param(const VPoint2D& p, double tolerance) const;
    VPoint2DVec inq_closest_points(const VPoint2DVec& points, double tolerance) const;
    // The Bezier form's answers (each call makes its own Bezier form, so the
    // search for a first crossing starts at segment 0).
    VPoint2D inq_closest_point_to_segment(const VLineSegment2D& segment, double tolerance) const;
    VPoint2DVec inq_intersections(const VLineSegment2D& segment) const;
    // This curve's segments in the outer loop.
    VPoint2DVec inq_intersections(const VCubicSplineCurve2D& other) const;
    // Some segment comes inside the circle (searched to 0.001 in s).
    bool inq_meets_circle(const VCircle& circle) const;
    // At most one point per segment where the inside state of its ends
    // differs, found to 0.01 in s.
    VPoint2DVec inq_contour_crossings(const VContour& contour) const;
    // Positive where the curve runs outside the contour, negative inside.
    VPartition inq_outside_partition(const VContour& contour) const;
    // One flag per knot (1: inside); crossings between knots of different
    // state are bisected to 0.01 in s.
    VPartition inq_partition_from_inside_flags(const VArray& flags, const VContour& contour) const;
    // Closed curves and invalid ranges are reported and give empty curves.
    VCubicSplineCurve2D inq_sub_curve(double s0, double s1) const;
    // One sub-curve per positive stretch of the partition inside [0, n].
    std::vector<VCubicSplineCurve2D> inq_sub_curves(const VPartition& partition) const;
    // height x width: element (j, i) = y_i - j with y_i the height of the
    // curve's first crossing of the vertical line x = i (a column that misses
    // tries its neighbour). Columns without a crossing, those beside the
    // curve included, take the nearest column that has one; all zero when
    // none has.
    VArray inq_vertical_offset_image(int width, int height) const;

    // Every control point of the Bezier form through the transform, then
    // back to the power form (tolerances 1e-10, closed flags kept).
    void apply_transform(const VTransform2DBase& transform);
    VCubicSplineCurve2D inq_transformed(const VTransform2DBase& transform) const;
    // x becomes w - x.
    void mirror_x(int w);

    bool write(VFile& file) const;
    bool read(VFile& file);
    bool write(ZWStream& stream) const;
    bool read(ZRStream& stream);
    // Element "CubicSplineCurve2D" holding x's and y's "SplineCurve1D".
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    // x from the first child element, y from its next sibling; false (and
    // nothing read) when either is missing.
    bool read_from_xml(const VXmlNode& node);

    bool operator==(const VCubicSplineCurve2D& other) const { return x == other.x && y == other.y; }

private:
    // Whether the curve point at s lies in the closed contour.
    bool inq_is_inside_at(double s, const VContour& contour) const;
    // The parameter in [lo, hi] where the inside state stops being `start`,
    // bisected until the interval is at most 0.01 wide.
    double inq_crossing_param(double lo, double hi, bool start, const VContour& contour) const;

    VCubicSplineCurve1D x;
    VCubicSplineCurve1D y;
};

} // namespace OrvixVisionLib
