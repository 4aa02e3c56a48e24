#pragma once

#include <vector>

namespace OrvixVisionLib {

class VArray;
class VCubicSpline1D;
class VCubicSplineCurve1D;
class VXmlDoc;
class VXmlNode;

// One cubic Bezier segment of scalar control values x0 .. x3; every
// evaluation goes through its power-basis form (VCubicSpline1D).
class VBezier1D
{
public:
    VBezier1D() = default;
    VBezier1D(double x0_in, double x1_in, double x2_in, double x3_in) : x{x0_in, x1_in, x2_in, x3_in} {}
    // Rows 0 .. 3 of a 4 x 1 array; other shapes are reported and give zeros.
    explicit VBezier1D(const VArray& values);
    explicit VBezier1D(const VCubicSpline1D& spline);

    void set(double x0_in, double x1_in, double x2_in, double x3_in);
    double inq(int j) const { return x[j]; }

    // u outside [0, 1] (or NaN) is reported and clamped.
    double inq_position(double u) const;
    double inq_max() const;
    double inq_min() const;
    // Element "VBezier1D" with "x0" .. "x3".
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    bool read_from_xml(const VXmlNode& node);

    bool operator==(const VBezier1D& other) const
    {
        return x[0] == other.x[0] && x[1] == other.x[1] && x[2] == other.x[2] && x[3] == other.x[3];
    }

private:
    double x[4] = {0.0, 0.0, 0.0, 0.0};
};

// A chain of Bezier segments, segment k over the curve parameters [k, k + 1].
class VBezierCurve1D
{
public:
    VBezierCurve1D() = default;
    VBezierCurve1D(const VArray& data, bool closed_in);
    explicit VBezierCurve1D(const VCubicSplineCurve1D& spline);

    // Fits the spline through the data row (open or closed, without
    // offsets) and appends its segments; the flag is set in any case.
    void set(const VArray& data, bool closed_in);
    int inq_no_beziers() const { return static_cast<int>(beziers.size()); }
    bool is_closed() const { return closed; }
    const std::vector<VBezier1D>& inq_beziers() const { return beziers; }
    // Out of range: reported, the zero segment / no change.
    VBezier1D inq_bezier(unsigned index) const;
    void set_bezier(unsigned index, const VBezier1D& bezier);
    // Needs a segment; s outside [0, n] is reported and clamped.
    double inq_position(double s) const;
    // Through the spline form; closed curves and invalid ranges are
    // reported and give an open curve without segments.
    VBezierCurve1D inq_sub_curve(double s0, double s1) const;
    // Element "BezierCurve1D" with "no_beziers", "closed" and a child each.
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    bool read_from_xml(const VXmlNode& node);

    bool operator==(const VBezierCurve1D& other) const
    {
        return closed == other.closed && beziers == other.beziers;
    }

private:
    bool closed = false;
    std::vector<VBezier1D> beziers;
};

} // namespace OrvixVisionLib
