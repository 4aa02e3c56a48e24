/*
 * Implements the rigid plane transform as an angle and two offsets, with cosine and sine worked
 * out afresh wherever they are needed. Unweighted fits arrive from the base class as 2 x N arrays,
 * find the angle from centred data through fit_angle and then derive the offsets; the weighted fit
 * does the same from weighted means in closed form. Products with a wider kind of transform first
 * convert this one to that kind. The angle is stored as computed and isn't wrapped, which affects
 * comparisons and fractions.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>
#include <numbers>

namespace OrvixVisionLib {

VTransform2DEuc::VTransform2DEuc(double angle_in, double x_offset_in, double y_offset_in)
    : VTransform2DLinearBase(x_offset_in, y_offset_in), angle(angle_in)
{
}

// The base class's point-vector fit runs and calls the virtual array fit, which during this
// constructor resolves to the one in this class. The success flag is dropped, so a caller who
// needs it should call compute instead.
VTransform2DEuc::VTransform2DEuc(const VPoint2DVec& source, const VPoint2DVec& target)
{
    compute(source, target);
}

VTransform2DEuc::VTransform2DEuc(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights)
{
    compute(source, target, weights);
}

VTransform2DEuc::VTransform2DEuc(const VRect& from, const VRect& to)
{
    compute(from, to);
}

VTransform2DEuc::~VTransform2DEuc() = default;

void VTransform2DEuc::set_identity()
{
    set_params(0.0, 0.0, 0.0);
}

bool VTransform2DEuc::is_identity() const
{
    return angle == 0.0 && x_offset == 0.0 && y_offset == 0.0;
}

// With angle pi/2 and offsets (1, 0), the point (2, 0) is first turned to (0, 2) and then shifted
// to (1, 2).
VPoint2D VTransform2DEuc::apply(const VPoint2D& p) const
{
    if (!p.valid)
        return p;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return VPoint2D(c * p.x - s * p.y + x_offset, s * p.x + c * p.y + y_offset);
}

// The three attribute names must stay the same as those in read_params_from_xml, or saved values
// won't be found again.
VXmlNode VTransform2DEuc::write_params_to_xml(VXmlDoc& doc, VString) const
{
    return params_to_xml(doc, "VTransform2DEuc", {{"angle", angle}, {"x_offset", x_offset}, {"y_offset", y_offset}});
}

// The answer is true even when attributes are absent, so it doesn't show that anything was read.
bool VTransform2DEuc::read_params_from_xml(const VXmlNode& node)
{
    params_from_xml(node, {{"angle", &angle}, {"x_offset", &x_offset}, {"y_offset", &y_offset}});
    return true;
}

// Both inputs must already be centred and have the same number of columns. For source columns (1,
// 0), (-1, 0), (0, 1), (0, -1) turned by a quarter, h10 = 2 and h01 = -2, so e = 0, h = 2, f = g =
// 0 and the angle is atan2(2, 0) = pi/2.
double VTransform2DEuc::fit_angle(const VArray& source_centred, const VArray& target_centred)
{
    // H = D0 S0^T split into its rotation part (e, h) and reflection part (f, g).
    const int n = source_centred.inq_no_cols();
    const double* sx = source_centred.inq_data_ptr();
    const double* sy = sx + n;
    const double* dx = target_centred.inq_data_ptr();
    const double* dy = dx + n;
    double h00 = 0.0, h01 = 0.0, h10 = 0.0, h11 = 0.0;
    for (int i = 0; i < n; ++i) {
        h00 += dx[i] * sx[i];
        h01 += dx[i] * sy[i];
        h10 += dy[i] * sx[i];
        h11 += dy[i] * sy[i];
    }
    const double e = (h00 + h11) / 2;
    const double h = (h10 - h01) / 2;
    const double f = (h00 - h11) / 2;
    const double g = (h10 + h01) / 2;
    // The squared lengths of (e, h) and (f, g) differ by h00 * h11 - h01 * h10, so this asks
    // whether the determinant of H is positive, meaning that a rotation fits better than a
    // reflection.
    if (std::sqrt(h * h + e * e) - std::sqrt(g * g + f * f) > 0.0)
        return std::atan2(h, e);
    return -std::atan2(g, f) - std::numbers::pi;
}

bool VTransform2DEuc::compute(const VArrayBase& source, const VArrayBase& target)
{
    if (!accept_fit_arrays(source, target, 2, "VTransform2DEuc::compute -- the data must be in matching 2 x N arrays\n",
                           "VTransform2DEuc::compute - need at least 2 data points"))
        return false;
    VArray s(source);
    VArray d(target);
    if (s.inq_no_cols() == 2) {
        // A third point beside the first, perpendicular to the pair.
        for (VArray* a : {&s, &d}) {
            // Two centred points lie on one line, which makes the determinant in fit_angle zero
            // and fails its strict test. Each side gets its extra point by the same rule, so the
            // extra points correspond under a rotation. For (0, 0) and (2, 0) it is (0, -1).
            const double* p = a->inq_data_ptr();
            const VPoint2D p1(p[0], p[2]);
            const VPoint2D p2(p[1], p[3]);
            const VPoint2D p3 = p1 + VPoint2D((p2 - p1).y, -(p2 - p1).x) * 0.5;
            const double values[6] = {p1.x, p2.x, p3.x, p1.y, p2.y, p3.y};
            *a = VArray(2, 3, values);
        }
    }
    const int n = s.inq_no_cols();
    // Centring removes the translation, so the angle can be found by itself; the offsets below use
    // the uncentred points.
    angle = fit_angle(centred_rows(s), centred_rows(d));
    const double c = std::cos(angle);
    const double sn = std::sin(angle);
    double tx = 0.0;
    double ty = 0.0;
    const double* sx = s.inq_data_ptr();
    const double* sy = sx + n;
    const double* dx = d.inq_data_ptr();
    const double* dy = dx + n;
    for (int i = 0; i < n; ++i) {
        // Sums what is left of each target point after its source point has been rotated. The mean
        // of these remainders is the least-squares translation for the fixed angle.
        tx += dx[i] - (c * sx[i] - sn * sy[i]);
        ty += dy[i] - (sn * sx[i] + c * sy[i]);
    }
    x_offset = tx / n;
    y_offset = ty / n;
    return true;
}

bool VTransform2DEuc::compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights)
{
    if (!accept_fit_weights(source, target, weights,
                            "VTransform2DEuc::compute -- needs one weight per point and point vectors of the same size\n"))
        return false;
    const int n = source.size();
    const VPoint2D cs = source.inq_mean(weights);
    const VPoint2D cd = target.inq_mean(weights);
    const double* w = weights.inq_data_ptr();
    // c_sum gathers the weighted dot products and k_sum the weighted cross products of the centred
    // pairs. Their ratio gives the angle directly, so two pairs need no extra point here, and
    // scaling both sums by one positive factor changes nothing.
    double c_sum = 0.0;
    double k_sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const VPoint2D u = source[i] - cs;
        const VPoint2D v = target[i] - cd;
        c_sum += w[i] * (u.x * v.x + u.y * v.y);
        k_sum += w[i] * (u.x * v.y - u.y * v.x);
    }
    angle = std::atan2(k_sum, c_sum);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The offsets are chosen so that the rotated source mean lands exactly on the target mean.
    x_offset = cd.x - (c * cs.x - s * cs.y);
    y_offset = cd.y - (s * cs.x + c * cs.y);
    return true;
}

VArray VTransform2DEuc::inq_linear_part() const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double a[4] = {c, -s, s, c};
    return VArray(2, 2, a);
}

void VTransform2DEuc::set_params(double angle_in, double x_offset_in, double y_offset_in)
{
    angle = angle_in;
    x_offset = x_offset_in;
    y_offset = y_offset_in;
}

// Replaces the former parameters. The rightmost factor acts first: centre to origin, turn, then
// back. Centre (1, 0) with pi/2 gives offsets (1, -1), which leave (1, 0) where it was.
void VTransform2DEuc::set_rotation_about(const VPoint2D& centre, double angle_in)
{
    *this = VTransform2DEuc(0.0, centre.x, centre.y) * VTransform2DEuc(angle_in, 0.0, 0.0) *
            VTransform2DEuc(0.0, -centre.x, -centre.y);
}

// Turns back by the angle and rotates the negated offset with it. Angle pi/2 with offsets (1, 0)
// gives -pi/2 with (0, 1), which takes (1, 2) back to (2, 0).
VTransform2DEuc VTransform2DEuc::inq_inverse() const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return VTransform2DEuc(-angle, -(x_offset * c + y_offset * s), x_offset * s - y_offset * c);
}

// The parameters are scaled separately, so with a non-zero angle and offset, applying the half
// twice doesn't generally equal the whole.
VTransform2DEuc VTransform2DEuc::inq_fraction(double f) const
{
    return VTransform2DEuc(angle * f, x_offset * f, y_offset * f);
}

bool VTransform2DEuc::operator==(const VTransform2DEuc& other) const
{
    return angle == other.angle && x_offset == other.x_offset && y_offset == other.y_offset;
}

// Angles 0 and 2 pi describe the same map but count as different here, since the stored values are
// compared.
bool VTransform2DEuc::is_equal(const VTransform2DEuc& other, double tolerance) const
{
    return std::fabs(angle - other.angle) < tolerance && std::fabs(x_offset - other.x_offset) < tolerance &&
           std::fabs(y_offset - other.y_offset) < tolerance;
}

// The other offset is rotated by this angle before this offset is added, so swapping the factors
// generally changes the result.
VTransform2DEuc VTransform2DEuc::operator*(const VTransform2DEuc& other) const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return VTransform2DEuc(angle + other.angle, c * other.x_offset - s * other.y_offset + x_offset,
                           s * other.x_offset + c * other.y_offset + y_offset);
}

VTransform2DAff VTransform2DEuc::operator*(const VTransform2DAff& other) const
{
    return VTransform2DAff(*this) * other;
}

VTransform2DSim VTransform2DEuc::operator*(const VTransform2DSim& other) const
{
    return VTransform2DSim(*this) * other;
}

VTransform2DProj VTransform2DEuc::operator*(const VTransform2DProj& other) const
{
    return VTransform2DProj(VTransform2DAff(*this)).compose(other);
}

VRect VTransform2DEuc::operator*(const VRect& rect) const
{
    VRect result;
    result.set(apply(rect.centre), rect.width, rect.height, rect.angle + angle);
    return result;
}

// The centre is rebuilt from its coordinates alone, so an invalid flag on it can't make apply
// return it unmoved.
VEllipse VTransform2DEuc::operator*(const VEllipse& ellipse) const
{
    return VEllipse(apply(VPoint2D(ellipse.centre.x, ellipse.centre.y)), ellipse.width, ellipse.height,
                    ellipse.angle + angle);
}

// Putting the inverse mapping into the line equation turns the normal by the angle and adds the
// normal's product with the inverse offset to the constant. For angle pi/2 and offsets (1, 0), the
// line x = 2, given as (1, 0, -2), becomes (0, 1, -2), which is y = 2.
std::array<double, 3> VTransform2DEuc::apply_to_line(const std::array<double, 3>& line) const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const VTransform2DEuc inverse = inq_inverse();
    return {c * line[0] - s * line[1], s * line[0] + c * line[1],
            line[0] * inverse.x_offset + line[1] * inverse.y_offset + line[2]};
}

} // namespace OrvixVisionLib
