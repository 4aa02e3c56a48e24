/*
 * Evaluates one cubic segment from its four power-basis coefficients, along with its derivative,
 * its extremes over [0, 1] and the part between two parameters. Evaluation clips a bad parameter
 * and goes on, while a bad range yields a zero segment. Largest and smallest value share one
 * search that takes the comparison as its argument. Both binary readers fill a local buffer before
 * calling set, so a failed read leaves the segment as it was.
 */
#include "Vision/OrvixVisionLib/Geometry/VCubicSpline1D.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <functional>

namespace OrvixVisionLib {

VCubicSpline1D::VCubicSpline1D(const VArray& coefficients)
{
    if (coefficients.inq_no_dims() > 2 || coefficients.inq_no_rows() != 4 || coefficients.inq_no_cols() != 1) {
        report_diagnostic("VCubicSpline1D::VCubicSPline1D(VArray) -- array must be 4 x 1");
        return;
    }
    set(coefficients(0), coefficients(1), coefficients(2), coefficients(3));
}

void VCubicSpline1D::set(double a_in, double b_in, double c_in, double d_in)
{
    a = a_in;
    b = b_in;
    c = c_in;
    d = d_in;
}

double VCubicSpline1D::inq_position(double u) const
{
    // The range test is negated because NaN fails both comparisons and so reaches the clipping
    // branch as well.
    if (!(u >= 0 && u <= 1)) {
        report_diagnostic("VCubicSpline1D::inq_position -- parameter must be in region [0,1] -- clipping\n");
        u = clamp_curve_parameter(u, 0, 1);
    }
    return ((a * u + b) * u + c) * u + d;
}

double VCubicSpline1D::inq_deriv(double u) const
{
    if (!(u >= 0 && u <= 1)) {
        report_diagnostic("VCubicSpline1D::inq_deriv -- parameter must be in region [0,1] -- clipping\n");
        u = clamp_curve_parameter(u, 0, 1);
    }
    return (3 * a * u + 2 * b) * u + c;
}

template <typename Better>
double VCubicSpline1D::inq_extreme(Better better) const
{
    double best = d;
    const double end = a + b + c + d;
    if (better(end, best))
        best = end;
    const auto consider = [&](double u) {
        // The ends are already in best, so only interior roots count; this also keeps inq_position
        // from reporting a root outside the range.
        if (u > 0 && u < 1) {
            const double v = inq_position(u);
            if (better(v, best))
                best = v;
        }
    };
    if (a != 0) {
        // Dividing the derivative 3a u^2 + 2b u + c by 3a gives u^2 + p u + c r, with q as its
        // discriminant. For a = 2, b = -3, c = 1: p = -1, q = 1/3, and the roots are about 0.211
        // and 0.789.
        const double r = (1.0 / 3) / a;
        const double p = 2 * b * r;
        const double q = p * p - 4 * c * r;
        // With a negative discriminant the segment is monotone, and the better end is the answer.
        if (q >= 0) {
            consider((-p - std::sqrt(q)) * 0.5);
            consider(std::sqrt(q) * 0.5 - p * 0.5);
        }
    } else if (b != 0) {
        // Without a cubic term the derivative 2 b u + c vanishes once: the
        // quadratic's vertex, so bounding boxes hold the whole segment.
        consider(-c / (2 * b));
    }
    return best;
}

double VCubicSpline1D::inq_max() const
{
    return inq_extreme(std::greater<double>());
}

double VCubicSpline1D::inq_min() const
{
    return inq_extreme(std::less<double>());
}

VCubicSpline1D VCubicSpline1D::inq_sub_curve(double u0, double u1) const
{
    // Equal bounds pass: w is then 0 and the result is constant at the value for u0.
    if (u0 > u1 || !(u0 >= 0) || u1 > 1) {
        report_diagnostic("VCubicSpline1D::inq_sub_curve -- curve parameters not valid\n");
        return VCubicSpline1D();
    }
    if (u0 == 0 && u1 == 1)
        return *this;
    const double w = u1 - u0;
    // These are the coefficients after substituting u = u0 + w t. For u^3 over [0.5, 1] they are
    // 0.125, 0.375, 0.375, 0.125, which sum to 1, the value at the old end.
    return VCubicSpline1D(a * w * w * w, (3 * a * u0 + b) * w * w, (2 * b * u0 + 3 * a * u0 * u0 + c) * w,
                          ((a * u0 + b) * u0 + c) * u0 + d);
}

bool VCubicSpline1D::write(VFile& file) const
{
    return file.write(a) && file.write(b) && file.write(c) && file.write(d);
}

bool VCubicSpline1D::read(VFile& file)
{
    double v[4];
    for (double& x : v)
        if (!file.read(x))
            return false;
    set(v[0], v[1], v[2], v[3]);
    return true;
}

bool VCubicSpline1D::write(ZWStream& stream) const
{
    bool ok = true;
    // The write stands left of &&, so all four floats are attempted even after one fails.
    for (const double x : {a, b, c, d})
        ok = stream.write_float(static_cast<float>(x)) && ok;
    return ok;
}

bool VCubicSpline1D::read(ZRStream& stream)
{
    float v[4];
    for (float& x : v)
        if (!stream.read_float(x))
            return false;
    set(v[0], v[1], v[2], v[3]);
    return true;
}

VXmlNode VCubicSpline1D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "cubic_spline_1d");
    node.add_property("a", a);
    node.add_property("b", b);
    node.add_property("c", c);
    node.add_property("d", d);
    return node;
}

bool VCubicSpline1D::read_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("a", a);
    node.inq_prop_val("b", b);
    node.inq_prop_val("c", c);
    node.inq_prop_val("d", d);
    return true;
}

} // namespace OrvixVisionLib
