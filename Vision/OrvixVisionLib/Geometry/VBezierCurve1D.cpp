/*
 * Converts scalar cubic segments between Bezier control values and power-basis coefficients, and
 * builds evaluation, cutting and XML storage on that. A single segment keeps only its control
 * values; position, maximum and minimum each build a temporary VCubicSpline1D and ask it. A chain
 * is likewise fitted and cut in spline form, then converted back segment by segment, so both
 * conversion directions must stay exact inverses in their formulas.
 */
#include "Vision/OrvixVisionLib/Geometry/VBezierCurve1D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve1D.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

constexpr double one_third = 0.3333333333333333;


} // namespace

// ---- conversions between the two forms ----------------------------------------

VCubicSpline1D::VCubicSpline1D(const VBezier1D& bezier)
{
    // Expands the Bernstein form into a*u^3 + b*u^2 + c*u + d. Control values 0, 1, 3, 4 give d =
    // 0, c = 3, b = 9 - 6 + 0 = 3 and a = 4 - 9 + 3 - 0 = -2.
    const double x0 = bezier.inq(0), x1 = bezier.inq(1), x2 = bezier.inq(2), x3 = bezier.inq(3);
    d = x0;
    c = x1 * 3 - x0 * 3;
    b = x2 * 3 - x1 * 6 + x0 * 3;
    a = x3 - x2 * 3 + x1 * 3 - x0;
}

VBezier1D::VBezier1D(const VCubicSpline1D& s)
{
    // Solves the expansion above for the control values: d = 0, c = 3, b = 3, a = -2 gives 0, 1, 2
    // + 0 + 1 = 3 and 0 + 3 + 3 - 2 = 4. Rounding can change the last bits, so a round trip need
    // not compare equal.
    x[0] = s.inq_d();
    x[1] = s.inq_c() * one_third + s.inq_d();
    x[2] = (s.inq_c() * one_third) * 2 + s.inq_d() + s.inq_b() * one_third;
    x[3] = s.inq_d() + s.inq_c() + s.inq_b() + s.inq_a();
}

VCubicSplineCurve1D::VCubicSplineCurve1D(const VBezierCurve1D& bezier)
{
    for (const VBezier1D& b : bezier.inq_beziers())
        splines.emplace_back(b);
    closed = bezier.is_closed();
}

// ---- VBezier1D -------------------------------------------------------------------

VBezier1D::VBezier1D(const VArray& values)
{
    if (values.inq_no_dims() > 2 || values.inq_no_rows() != 4 || values.inq_no_cols() != 1) {
        report_diagnostic("VBezier1D::VBezier1D(VArray) -- array must be 4 x 1");
        return;
    }
    set(values(0), values(1), values(2), values(3));
}

void VBezier1D::set(double x0_in, double x1_in, double x2_in, double x3_in)
{
    x[0] = x0_in;
    x[1] = x1_in;
    x[2] = x2_in;
    x[3] = x3_in;
}

double VBezier1D::inq_position(double u) const
{
    // Written as a negation because every comparison with NaN is false, so NaN takes this branch
    // too.
    if (!(u >= 0 && u <= 1)) {
        report_diagnostic("VBezier1D::inq_position -- parameter must be in region [0,1] -- clipping\n");
        u = clamp_curve_parameter(u, 0, 1);
    }
    return VCubicSpline1D(*this).inq_position(u);
}

double VBezier1D::inq_max() const
{
    // The largest control value will not do here: 0, 1, 1, 0 is the polynomial 3u - 3u^2, which
    // peaks at 0.75.
    return VCubicSpline1D(*this).inq_max();
}

double VBezier1D::inq_min() const
{
    return VCubicSpline1D(*this).inq_min();
}

VXmlNode VBezier1D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "VBezier1D");
    node.add_property("x0", x[0]);
    node.add_property("x1", x[1]);
    node.add_property("x2", x[2]);
    node.add_property("x3", x[3]);
    return node;
}

bool VBezier1D::read_from_xml(const VXmlNode& node)
{
    node.inq_prop_val("x0", x[0]);
    node.inq_prop_val("x1", x[1]);
    node.inq_prop_val("x2", x[2]);
    node.inq_prop_val("x3", x[3]);
    return true;
}

// ---- VBezierCurve1D --------------------------------------------------------------

VBezierCurve1D::VBezierCurve1D(const VArray& data, bool closed_in)
{
    set(data, closed_in);
}

VBezierCurve1D::VBezierCurve1D(const VCubicSplineCurve1D& spline) : closed(spline.is_closed())
{
    for (const VCubicSpline1D& s : spline.inq_splines())
        beziers.emplace_back(s);
}

void VBezierCurve1D::set(const VArray& data, bool closed_in)
{
    const VCubicSplineCurve1D spline(data, closed_in);
    for (const VCubicSpline1D& s : spline.inq_splines())
        beziers.emplace_back(s);
    closed = closed_in;
}

VBezier1D VBezierCurve1D::inq_bezier(unsigned index) const
{
    if (index >= beziers.size()) {
        report_diagnostic("VBezier1DCurve::inq_bezier -- index is out of range\n");
        return VBezier1D();
    }
    return beziers[index];
}

void VBezierCurve1D::set_bezier(unsigned index, const VBezier1D& bezier)
{
    if (index >= beziers.size()) {
        report_diagnostic("VBezier1DCurve::set_bezier -- index is out of range\n");
        return;
    }
    // Neighbouring segments are not adjusted; to keep the curve joined, the caller must match x0
    // and x3 with theirs.
    beziers[index] = bezier;
}

double VBezierCurve1D::inq_position(double s) const
{
    const int n = inq_no_beziers();
    // An empty chain has to leave here, since with n = 0 the code below would index segment -1.
    if (n == 0)
        return 0.0;
    if (!(s >= 0 && s <= n)) {
        report_diagnostic("VBezierCurve1D::inq_position -- the curve parameter is out of range -- clipping\n");
        s = clamp_curve_parameter(s, 0, n);
    }
    const int k = static_cast<int>(std::floor(s));
    // The end parameter has no segment of its own. With n = 3, s = 2.25 is segment 2 at 0.25,
    // while s = 3 gives k = 3 and is taken as segment 2 at 1.
    return k == n ? beziers[static_cast<std::size_t>(n - 1)].inq_position(1.0)
                  : beziers[static_cast<std::size_t>(k)].inq_position(s - k);
}

VBezierCurve1D VBezierCurve1D::inq_sub_curve(double s0, double s1) const
{
    if (closed) {
        report_diagnostic("VBezierCurve2D::inq_sub_curve -- only works for open curves\n");
        return VBezierCurve1D();
    }
    // NaN bounds fail this test, and so does any range on an empty chain, as no s0 < s1 fits
    // between 0 and 0.
    if (!(s0 < s1 && s0 >= 0 && s1 <= inq_no_beziers())) {
        report_diagnostic("VBezierCurve2D::inq_sub_curve -- start and end values not valid\n");
        return VBezierCurve1D();
    }
    return VBezierCurve1D(VCubicSplineCurve1D(*this).inq_sub_curve(s0, s1));
}

VXmlNode VBezierCurve1D::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "BezierCurve1D");
    node.add_property("no_beziers", inq_no_beziers());
    node.add_property("closed", closed);
    for (const VBezier1D& b : beziers)
        node.add_child(b.write_to_xml(doc));
    return node;
}

bool VBezierCurve1D::read_from_xml(const VXmlNode& node)
{
    beziers.clear();
    node.inq_prop_val("closed", closed);
    // The children alone decide how many segments there are, in document order; the stored
    // "no_beziers" is not consulted.
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling()) {
        VBezier1D b;
        b.read_from_xml(child);
        beziers.push_back(b);
    }
    return true;
}

} // namespace OrvixVisionLib
