#pragma once

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

// The clamping of every out-of-range curve parameter: hi when x > hi, x when
// x > lo, otherwise lo (so NaN gives lo).
inline double clamp_curve_parameter(double x, double lo, double hi)
{
    if (x > hi)
        return hi;
    return x > lo ? x : lo;
}

class VArray;
class VBezier1D;
class VFile;
class VXmlDoc;
class VXmlNode;

// One cubic segment a u^3 + b u^2 + c u + d over the local parameter u in
// [0, 1]: d is the value at 0, a + b + c + d the value at 1.
class VCubicSpline1D
{
public:
    VCubicSpline1D() = default;
    VCubicSpline1D(double a_in, double b_in, double c_in, double d_in) : a(a_in), b(b_in), c(c_in), d(d_in) {}
    // Rows 0 .. 3 of a 4 x 1 array; other shapes are reported and give zeros.
    explicit VCubicSpline1D(const VArray& coefficients);
    // The power-basis form of a Bezier segment.
    explicit VCubicSpline1D(const VBezier1D& bezier);

    void set(double a_in, double b_in, double c_in, double d_in);
    double inq_a() const { return a; }
    double inq_b() const { return b; }
    double inq_c() const { return c; }
    double inq_d() const { return d; }

    // u outside [0, 1] (or NaN) is reported and clamped.
    double inq_position(double u) const;
    double inq_deriv(double u) const;
    // Largest and smallest value over [0, 1]: the ends and the derivative's
    // roots inside; a segment without cubic term takes its quadratic's vertex.
    double inq_max() const;
    double inq_min() const;
    // The part over [u0, u1] re-parameterised to [0, 1]; invalid ranges are
    // reported and give the zero segment.
    VCubicSpline1D inq_sub_curve(double u0, double u1) const;

    // VFile: four doubles (host order); streams: four big-endian floats.
    bool write(VFile& file) const;
    bool read(VFile& file);
    bool write(ZWStream& stream) const;
    bool read(ZRStream& stream);
    // Element "cubic_spline_1d" with "a", "b", "c", "d".
    VXmlNode write_to_xml(VXmlDoc& doc) const;
    // Absent attributes leave their coefficients.
    bool read_from_xml(const VXmlNode& node);

    bool operator==(const VCubicSpline1D& other) const
    {
        return a == other.a && b == other.b && c == other.c && d == other.d;
    }

private:
    // The values at the derivative's roots strictly inside (0, 1).
    template <typename Better>
    double inq_extreme(Better better) const;

    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
};

} // namespace OrvixVisionLib
