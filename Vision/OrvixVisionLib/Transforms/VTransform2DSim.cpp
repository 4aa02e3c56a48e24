/*
 * Represents a 2-D rotation, uniform scaling and translation, built from parameters, matched
 * points, rectangles or image sizes. The state is an angle, a scale and two offsets; no matrix is
 * stored, so sines and cosines are worked out when a mapping, product or inverse needs them. The
 * unweighted array fit finds the angle first, then the best scale for that angle, then the
 * offsets, while the weighted fit reads angle and scale together from one 2 x 2 sum. In a product
 * the right-hand operand acts first, and the rotation about a centre and the random transforms
 * depend on that order.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VRandomGenerator.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VTransform2DSim::VTransform2DSim(double angle_in, double scale_in, double x_offset_in, double y_offset_in)
    : VTransform2DLinearBase(x_offset_in, y_offset_in), scale(scale_in), angle(angle_in)
{
}

VTransform2DSim::VTransform2DSim(double scale_in) : scale(scale_in) {}

VTransform2DSim::VTransform2DSim(const VPoint2D& t) : VTransform2DLinearBase(t.x, t.y) {}

VTransform2DSim::VTransform2DSim(const VTransform2DEuc& euc)
    : VTransform2DLinearBase(euc.x_offset, euc.y_offset), angle(euc.angle)
{
}

// The fitting constructors drop the bool that compute returns. A failed fit then looks like a true
// identity, so a caller who must tell the two apart needs a default-constructed object and a
// direct call to compute.
VTransform2DSim::VTransform2DSim(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& q1, const VPoint2D& q2)
{
    VTransform2DBase::compute(VPoint2DVec(p1, p2), VPoint2DVec(q1, q2));
}

VTransform2DSim::VTransform2DSim(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& q1,
                                 const VPoint2D& q2, const VPoint2D& q3)
{
    VTransform2DBase::compute(VPoint2DVec(p1, p2, p3), VPoint2DVec(q1, q2, q3));
}

VTransform2DSim::VTransform2DSim(const VPoint2DVec& source, const VPoint2DVec& target)
{
    VTransform2DBase::compute(source, target);
}

VTransform2DSim::VTransform2DSim(const VArray& source, const VArray& target)
{
    // The casts pick the VArrayBase overload exactly, so overload resolution cannot settle on
    // another compute whose parameters a VArray might convert to.
    compute(static_cast<const VArrayBase&>(source), static_cast<const VArrayBase&>(target));
}

VTransform2DSim::VTransform2DSim(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights)
{
    compute(source, target, weights);
}

VTransform2DSim::VTransform2DSim(const VRect& from, const VRect& to)
{
    compute(from, to);
}

VTransform2DSim::~VTransform2DSim() = default;

void VTransform2DSim::set_identity()
{
    set_params(0.0, 1.0, 0.0, 0.0);
}

// The comparison is exact and the angle is not wrapped, so a stored full turn of 2 pi does not
// count as the identity although it maps points almost the same way.
bool VTransform2DSim::is_identity() const
{
    return angle == 0.0 && x_offset == 0.0 && y_offset == 0.0 && scale == 1.0;
}

VPoint2D VTransform2DSim::apply(const VPoint2D& p) const
{
    // An invalid point comes back untouched, flag included, so its coordinates stay in the source
    // frame.
    if (!p.valid)
        return p;
    const double c = scale * std::cos(angle);
    const double s = scale * std::sin(angle);
    return VPoint2D(c * p.x - s * p.y + x_offset, s * p.x + c * p.y + y_offset);
}

VXmlNode VTransform2DSim::write_params_to_xml(VXmlDoc& doc, VString) const
{
    return params_to_xml(doc, "VTransform2DSim", {{"scale", scale}, {"angle", angle}, {"x_offset", x_offset}, {"y_offset", y_offset}});
}

bool VTransform2DSim::read_params_from_xml(const VXmlNode& node)
{
    // The names must stay the same as in write_params_to_xml, or parameters written there can no
    // longer be read back.
    params_from_xml(node, {{"scale", &scale}, {"angle", &angle}, {"x_offset", &x_offset}, {"y_offset", &y_offset}});
    return true;
}

bool VTransform2DSim::compute(const VArrayBase& source, const VArrayBase& target)
{
    if (!accept_fit_arrays(source, target, 2, "VTransform2DSim::compute -- the data must be in matching 2 x N arrays\n",
                           "VTransform2DSim::compute - need at least 2 data points"))
        return false;
    const int n = source.inq_no_cols();
    // Working copies as VArray give direct access to the data: the x row comes first and the y row
    // starts n elements later, which the pointer arithmetic below relies on.
    const VArray s(source);
    const VArray d(target);
    const VArray s0 = centred_rows(s);
    const VArray d0 = centred_rows(d);
    // The rotation of the Euclidean fit (which adds a third point to a pair).
    double theta = 0.0;
    if (n == 2) {
        VTransform2DEuc euc;
        euc.compute(s, d);
        theta = euc.angle;
    } else {
        theta = VTransform2DEuc::fit_angle(s0, d0);
    }
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    const double* sx = s0.inq_data_ptr();
    const double* sy = sx + n;
    const double* dx = d0.inq_data_ptr();
    const double* dy = dx + n;
    // For a fixed rotation R the least-squares scale is sum(d . R s) / sum(s . s) over the centred
    // points. Example: sources (0,0), (2,0) and targets (0,0), (0,6) centre to (-1,0), (1,0) and
    // (0,-3), (0,3); with a quarter turn the sums are 6 and 2, so the scale is 3.
    double numerator = 0.0;
    double denominator = 0.0;
    for (int i = 0; i < n; ++i) {
        numerator += dx[i] * (c * sx[i] - sn * sy[i]) + dy[i] * (sn * sx[i] + c * sy[i]);
        denominator += sx[i] * sx[i] + sy[i] * sy[i];
    }
    if (denominator == 0.0) {
        // Every source point at the same place: no scale can be found.
        report_diagnostic("VTransform2DSim::compute -- the source points coincide\n");
        set_identity();
        return false;
    }
    const double sc = numerator / denominator;
    // The offsets are the mean of target minus scaled and rotated source, taken over the original
    // points, because centring has removed the very translation sought here.
    double tx = 0.0;
    double ty = 0.0;
    const double* px = s.inq_data_ptr();
    const double* py = px + n;
    const double* qx = d.inq_data_ptr();
    const double* qy = qx + n;
    for (int i = 0; i < n; ++i) {
        tx += qx[i] - sc * (c * px[i] - sn * py[i]);
        ty += qy[i] - sc * (sn * px[i] + c * py[i]);
    }
    // Going back through sine and cosine brings the stored angle into [-pi, pi], whatever turn
    // theta carried. The members are written only now, after the last way to fail.
    angle = std::atan2(sn, c);
    scale = sc;
    x_offset = tx / n;
    y_offset = ty / n;
    return true;
}

// Closed-form weighted fit: both sets are taken relative to their weighted means, and the sums of
// dot and cross products give scale times cosine and scale times sine directly, with no separate
// angle step.
bool VTransform2DSim::compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights)
{
    if (!accept_fit_weights(source, target, weights,
                            "VTransform2DSim::compute -- needs one weight per point and point vectors of the same size\n"))
        return false;
    const int n = source.size();
    const VPoint2D cs = source.inq_mean(weights);
    const VPoint2D cd = target.inq_mean(weights);
    const double* w = weights.inq_data_ptr();
    double m00 = 0.0, m01 = 0.0, m10 = 0.0, m11 = 0.0;
    double den = 0.0;
    for (int i = 0; i < n; ++i) {
        // The negated test also skips a NaN weight, which a plain w <= 0 would let through into
        // every sum.
        if (!source[i].valid || !target[i].valid || !(w[i] > 0.0))
            continue;
        // Each pair adds its weighted dot product to m00 and m11 and its cross product to m01,
        // with the opposite sign to m10. The result therefore keeps the form of a scaled rotation
        // and cannot turn into a reflection.
        const VPoint2D u = source[i] - cs;
        const VPoint2D v = target[i] - cd;
        // [[u.x, u.y], [u.y, -u.x]] [[v.x, v.y], [v.y, -v.x]]
        m00 += w[i] * (u.x * v.x + u.y * v.y);
        m01 += w[i] * (u.x * v.y - u.y * v.x);
        m10 += w[i] * (u.y * v.x - u.x * v.y);
        m11 += w[i] * (u.y * v.y + u.x * v.x);
        den += w[i] * (u.x * u.x + u.y * u.y);
    }
    // Written as a negation so that a NaN sum is refused as well. A single usable pair lying on
    // its own centroid also ends here, as it has no extent to measure a scale from.
    if (!(den > 0.0)) {
        // No pair with a positive weight away from the centroid.
        report_diagnostic("VTransform2DSim::compute -- no weighted pairs to fit\n");
        set_identity();
        return false;
    }
    m00 /= den;
    m01 /= den;
    m10 /= den;
    m11 /= den;
    // After the division m00 is scale * cos and m01 is scale * sin. Example: centred sources
    // (-1,0), (1,0) and targets (0,-2), (0,2) with weights 1 give m00 = 0 and m01 = 4 / 2 = 2,
    // hence scale 2 and a quarter turn.
    scale = std::sqrt(m00 * m00 + m01 * m01);
    angle = std::atan2(m01 / scale, m00 / scale);
    // The offsets are chosen so that the source centroid lands exactly on the target centroid. The
    // matrix is stored transposed here, which is why m10 and not m01 multiplies cs.y in the x
    // equation.
    x_offset = cd.x - (m00 * cs.x + m10 * cs.y);
    y_offset = cd.y - (m01 * cs.x + m11 * cs.y);
    return true;
}

VArray VTransform2DSim::inq_linear_part() const
{
    const double c = scale * std::cos(angle);
    const double s = scale * std::sin(angle);
    // Row by row, with the scale included and the offsets left out.
    const double a[4] = {c, -s, s, c};
    return VArray(2, 2, a);
}

void VTransform2DSim::set_params(double angle_in, double scale_in, double x_offset_in, double y_offset_in)
{
    angle = angle_in;
    scale = scale_in;
    x_offset = x_offset_in;
    y_offset = y_offset_in;
}

bool VTransform2DSim::compute(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& q1, const VPoint2D& q2)
{
    // The two x values fill the first row and the two y values the second, the 2 x N layout that
    // the array fit reads.
    const double s[4] = {p1.x, p2.x, p1.y, p2.y};
    const double d[4] = {q1.x, q2.x, q1.y, q2.y};
    return compute(static_cast<const VArrayBase&>(VArray(2, 2, s)), static_cast<const VArrayBase&>(VArray(2, 2, d)));
}

// Solves p' = s R p + t for p: the inverse turns by -angle, scales by 1 / scale and has the offset
// -R(-angle) t / scale. Example: scale 2, angle 0 and offsets (4, 6) give scale 0.5 and offsets
// (-2, -3).
VTransform2DSim VTransform2DSim::inq_inverse() const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return VTransform2DSim(-angle, 1.0 / scale, -(x_offset * c + y_offset * s) / scale,
                           (x_offset * s - y_offset * c) / scale);
}

// This is not a blend from the identity: f = 0.5 takes scale 2 to 1 but also scale 1 to 0.5.
VTransform2DSim VTransform2DSim::inq_fraction(double f) const
{
    return VTransform2DSim(angle * f, scale * f, x_offset * f, y_offset * f);
}

// Products add angles without wrapping them, so equal rotations can be stored a full turn apart;
// normalising both sides lets them match.
bool VTransform2DSim::operator==(const VTransform2DSim& other) const
{
    return x_offset == other.x_offset && y_offset == other.y_offset && scale == other.scale &&
           normalise_angle(angle) == normalise_angle(other.angle);
}

// Unlike operator==, angles a full turn apart count as different here. One tolerance serves
// radians, scale and offsets alike, so it has to suit the smallest of them.
bool VTransform2DSim::is_equal(const VTransform2DSim& other, double tolerance) const
{
    return std::fabs(angle - other.angle) < tolerance && std::fabs(scale - other.scale) < tolerance &&
           std::fabs(x_offset - other.x_offset) < tolerance && std::fabs(y_offset - other.y_offset) < tolerance;
}

// Expands s1 R1 (s2 R2 p + t2) + t1: angles add, scales multiply, and the other transform's offset
// goes through this one's rotation and scale before this offset is added. Swapping the operands
// generally changes the offsets.
VTransform2DSim VTransform2DSim::operator*(const VTransform2DSim& other) const
{
    const double c = scale * std::cos(angle);
    const double s = scale * std::sin(angle);
    return VTransform2DSim(angle + other.angle, scale * other.scale, c * other.x_offset - s * other.y_offset + x_offset,
                           s * other.x_offset + c * other.y_offset + y_offset);
}

VTransform2DSim VTransform2DSim::operator*(const VTransform2DEuc& other) const
{
    return *this * VTransform2DSim(other);
}

VTransform2DAff VTransform2DSim::operator*(const VTransform2DAff& other) const
{
    return VTransform2DAff(*this) * other;
}

VTransform2DProj VTransform2DSim::operator*(const VTransform2DProj& other) const
{
    return VTransform2DProj(*this).compose(other);
}

// Works on a copy, so size and order match the input. Invalid points pass through apply unchanged
// and remain invalid.
VPoint2DVec VTransform2DSim::operator*(const VPoint2DVec& points) const
{
    VPoint2DVec result(points);
    for (int i = 0; i < result.size(); ++i)
        result[i] = apply(result[i]);
    return result;
}

VKeypoint VTransform2DSim::operator*(const VKeypoint& keypoint) const
{
    VKeypoint mapped(keypoint);
    // The position is rebuilt as a new point so that it gets mapped even when the keypoint is
    // marked invalid. Fields other than x, y and valid keep their copied values.
    const VPoint2D p = apply(VPoint2D(keypoint.x, keypoint.y));
    mapped.x = p.x;
    mapped.y = p.y;
    mapped.valid = true;
    return mapped;
}

// Uniform scaling and rotation keep right angles, so the result is again a rectangle and mapping
// the centre, sizes and angle is enough.
VRect VTransform2DSim::operator*(const VRect& rect) const
{
    VRect result;
    result.set(apply(VPoint2D(rect.centre.x, rect.centre.y)), rect.width * scale, rect.height * scale,
               rect.angle + angle);
    return result;
}

VCubicSplineCurve2D VTransform2DSim::operator*(const VCubicSplineCurve2D& curve) const
{
    return curve.inq_transformed(*this);
}

VEllipse VTransform2DSim::operator*(const VEllipse& ellipse) const
{
    return VEllipse(apply(VPoint2D(ellipse.centre.x, ellipse.centre.y)), ellipse.width * scale,
                    ellipse.height * scale, ellipse.angle + angle);
}

// Maps the coefficients of a x + b y + c = 0 by putting the inverse mapping in place of x and y.
// Example: scale 2 without rotation or offset turns (1, 0, -3), the line x = 3, into (0.5, 0, -3),
// the line x = 6. The normal is not rescaled to unit length.
std::array<double, 3> VTransform2DSim::apply_to_line(const std::array<double, 3>& line) const
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const VTransform2DSim inverse = inq_inverse();
    return {(c * line[0] - s * line[1]) / scale, (s * line[0] + c * line[1]) / scale,
            line[0] * inverse.x_offset + line[1] * inverse.y_offset + line[2]};
}

// Read from the right: the centre is moved to the origin, the rotation is applied, and the centre
// is moved back, so the centre itself stays fixed.
VTransform2DSim VTransform2DSim::rotation_about(const VPoint2D& centre, double angle_in)
{
    return VTransform2DSim(centre) * make_rotation(angle_in) * VTransform2DSim(VPoint2D(-centre.x, -centre.y));
}

VTransform2DSim VTransform2DSim::make_rotation(double angle_in)
{
    return VTransform2DSim(angle_in, 1.0, 0.0, 0.0);
}

namespace {

// Builds the target rectangle from the segment p to q with the source's own width, then fits one
// onto the other. The direction of the segment selects the turn, so exchanging p and q gives the
// opposite one.
VTransform2DSim frame_fit(const VRect& rect, const VPoint2D& p, const VPoint2D& q)
{
    VRect target;
    target.set_from_segment(p, q, rect.width);
    return VTransform2DSim(rect, target);
}

} // namespace

VTransform2DSim VTransform2DSim::rect_to_frame_180(const VRect& rect)
{
    const double w = rect.width;
    const double h = rect.height;
    // For w = 4 and h = 10 the segment runs from (2, 10) to (2, 0), along the middle of a frame 4
    // wide and 10 high.
    return frame_fit(rect, VPoint2D(w / 2, h), VPoint2D(w / 2, 0.0));
}

VTransform2DSim VTransform2DSim::rect_to_frame_90_clockwise(const VRect& rect)
{
    const double w = rect.width;
    const double h = rect.height;
    // A quarter turn swaps the frame's sides: for w = 4 and h = 10 the segment runs from (10, 2)
    // to (0, 2) in a frame 10 wide and 4 high. The anticlockwise version uses the same segment
    // reversed.
    return frame_fit(rect, VPoint2D(h, w / 2), VPoint2D(0.0, w / 2));
}

VTransform2DSim VTransform2DSim::rect_to_frame_90_anticlockwise(const VRect& rect)
{
    const double w = rect.width;
    const double h = rect.height;
    return frame_fit(rect, VPoint2D(0.0, w / 2), VPoint2D(h, w / 2));
}

namespace {

// The image's corners: top-left, bottom-left, bottom-right, top-right.
VPoint2DVec image_corners(const VArrayBase& image)
{
    const double cols = image.inq_no_cols();
    const double rows = image.inq_no_rows();
    return VPoint2DVec(VPoint2D(0.0, 0.0), VPoint2D(0.0, rows), VPoint2D(cols, rows), VPoint2D(cols, 0.0));
}

} // namespace

// The targets are listed in the order of image_corners, and each must stay opposite its source
// corner. Together they state x' = cols - x, y' = rows - y.
void VTransform2DSim::set_rotation_180(const VArrayBase& image)
{
    const double cols = image.inq_no_cols();
    const double rows = image.inq_no_rows();
    VTransform2DBase::compute(image_corners(image), VPoint2DVec(VPoint2D(cols, rows), VPoint2D(cols, 0.0),
                                                                VPoint2D(0.0, 0.0), VPoint2D(0.0, rows)));
}

// The corner pairs state x' = y, y' = cols - x. With 4 columns the point (1, 0) goes to (0, 3),
// and the turned frame is rows wide and cols high.
void VTransform2DSim::set_rotation_90_anticlockwise(const VArrayBase& image)
{
    const double cols = image.inq_no_cols();
    const double rows = image.inq_no_rows();
    VTransform2DBase::compute(image_corners(image), VPoint2DVec(VPoint2D(0.0, cols), VPoint2D(rows, cols),
                                                                VPoint2D(rows, 0.0), VPoint2D(0.0, 0.0)));
}

// The corner pairs state x' = rows - y, y' = x. With 3 rows the point (1, 0) goes to (3, 1).
void VTransform2DSim::set_rotation_90_clockwise(const VArrayBase& image)
{
    const double cols = image.inq_no_cols();
    const double rows = image.inq_no_rows();
    VTransform2DBase::compute(image_corners(image), VPoint2DVec(VPoint2D(rows, 0.0), VPoint2D(0.0, 0.0),
                                                                VPoint2D(0.0, cols), VPoint2D(rows, cols)));
}

namespace {

// The scaling is about the origin, not the centre, so the centre itself moves: for centre (10, 0),
// a scale of 2 and x = 5, y = 0 it ends at (25, 0).
VTransform2DSim random_similarity(double rotation, double log_scale, double x, double y, const VPoint2D& centre)
{
    return VTransform2DSim(VPoint2D(x, y)) * VTransform2DSim(std::exp(log_scale)) *
           VTransform2DSim::rotation_about(centre, rotation);
}

} // namespace

VTransform2DSim VTransform2DSim::make_random(double angle_range, double log_scale_range, double x_range,
                                             double y_range, const VPoint2D& centre, VRandomGenerator& generator)
{
    // Each draw has its own statement because C++ leaves the evaluation order of function
    // arguments unspecified. Reordering these lines changes the transform obtained from a given
    // generator state.
    const double rotation = generator.uniform(-angle_range, angle_range);
    const double log_scale = generator.uniform(-log_scale_range, log_scale_range);
    const double y = generator.uniform(-y_range, y_range);
    const double x = generator.uniform(-x_range, x_range);
    return random_similarity(rotation, log_scale, x, y, centre);
}

VTransform2DSim VTransform2DSim::make_random()
{
    // The scale is drawn as a logarithm, so shrinking and enlarging are balanced: +-0.2 gives
    // factors from about 0.82 to 1.22.
    const double rotation = random_uniform(-1.0, 1.0);
    const double log_scale = random_uniform(-0.2, 0.2);
    const double y = random_uniform(-10.0, 10.0);
    const double x = random_uniform(-10.0, 10.0);
    return random_similarity(rotation, log_scale, x, y, VPoint2D(0.0, 0.0));
}

void VTransform2DSim::print(const VString& title) const
{
    // The title is passed as an argument and not as the format, so a percent sign in it prints
    // literally.
    report_message("%s\n", title.c_str());
    report_message("angle = %3.3f\n", angle);
    report_message("scale = %3.3f\n", scale);
    report_message("x_offset = %3.3f\n", x_offset);
    report_message("y_offset = %3.3f\n", y_offset);
}

} // namespace OrvixVisionLib
