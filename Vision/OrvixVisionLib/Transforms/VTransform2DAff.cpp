/*
 * Holds a plane affine map as four linear coefficients and an offset, builds it from other
 * transforms or by fitting point pairs, and applies, inverts and composes it. The array fit solves
 * one linear system for all six unknowns, while the weighted fit first removes the centroids and
 * solves for the linear part alone. Construction from a matrix, a Qt transform or the Euclidean
 * and similarity types ends in set_params, whose order puts the offsets last. Inversion feeds
 * apply_to_line, and products with the simpler types are lifted to affine first.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QTransform>

#include <cmath>

namespace OrvixVisionLib {

VTransform2DAff::VTransform2DAff(const QTransform& q)
{
    // Qt orders its types by generality with TxProject at the top, so anything below it is affine.
    if (q.type() < QTransform::TxProject) {
        const double m33 = q.m33();
        // Qt multiplies row vectors, x' = m11 x + m21 y + dx, so its off-diagonal elements swap
        // places here: m21 becomes a12 and m12 becomes a21.
        set_params(q.m11() / m33, q.m21() / m33, q.m12() / m33, q.m22() / m33, q.dx() / m33, q.dy() / m33);
    } else {
        report_diagnostic("VTransform2DAff::VTransform2DAff -- incoming transformation is not affine\n");
    }
}

VTransform2DAff::VTransform2DAff(const VArray& matrix)
{
    if (matrix.inq_no_rows() != 2 || matrix.inq_no_cols() != 3 || !matrix.is_2d()) {
        report_diagnostic("VTransform2DAff(VArray) -- array not the correct size\n");
        return;
    }
    const double* m = matrix.inq_data_ptr();
    // The data is row by row, so each offset is the third element of its row, m[2] and m[5], and
    // moves to the end of the argument list.
    set_params(m[0], m[1], m[3], m[4], m[2], m[5]);
}

VTransform2DAff::VTransform2DAff(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& q1,
                                 const VPoint2D& q2, const VPoint2D& q3)
{
    VTransform2DBase::compute(VPoint2DVec(p1, p2, p3), VPoint2DVec(q1, q2, q3));
}

VTransform2DAff::VTransform2DAff(const VPoint2DVec& source, const VPoint2DVec& target)
{
    VTransform2DBase::compute(source, target);
}

VTransform2DAff::VTransform2DAff(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights)
{
    // compute is virtual, but during construction the call reaches this class's version even when
    // a derived object is being built.
    compute(source, target, weights);
}

VTransform2DAff::VTransform2DAff(const VRect& from, const VRect& to)
{
    compute(from, to);
}

VTransform2DAff::VTransform2DAff(const VTransform2DEuc& euc)
{
    *this = euc;
}

VTransform2DAff::VTransform2DAff(const VTransform2DSim& sim)
{
    *this = sim;
}

VTransform2DAff::VTransform2DAff(double a11_in, double a12_in, double a21_in, double a22_in, double x_offset_in,
                                 double y_offset_in)
    : VTransform2DLinearBase(x_offset_in, y_offset_in), a11(a11_in), a12(a12_in), a21(a21_in), a22(a22_in)
{
}

VTransform2DAff& VTransform2DAff::operator=(const VTransform2DEuc& euc)
{
    const double c = std::cos(euc.angle);
    const double s = std::sin(euc.angle);
    // For an angle of pi/2 this is (0, -1, 1, 0), which takes (1, 0) to (0, 1).
    set_params(c, -s, s, c, euc.x_offset, euc.y_offset);
    return *this;
}

VTransform2DAff& VTransform2DAff::operator=(const VTransform2DSim& sim)
{
    // The scale multiplies the linear part only; the offsets are taken over unscaled.
    const double c = sim.scale * std::cos(sim.angle);
    const double s = sim.scale * std::sin(sim.angle);
    set_params(c, -s, s, c, sim.x_offset, sim.y_offset);
    return *this;
}

VTransform2DAff::~VTransform2DAff() = default;

void VTransform2DAff::set_identity()
{
    set_params(1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
}

bool VTransform2DAff::is_identity() const
{
    // Exact comparison: a transform multiplied by its inverse may miss this by rounding. Use
    // is_equal where a tolerance is wanted.
    return a11 == 1.0 && a12 == 0.0 && a21 == 0.0 && a22 == 1.0 && x_offset == 0.0 && y_offset == 0.0;
}

VPoint2D VTransform2DAff::apply(const VPoint2D& p) const
{
    // An invalid point passes through unchanged, so its coordinates are not mapped.
    if (!p.valid)
        return p;
    return VPoint2D(a11 * p.x + a12 * p.y + x_offset, a21 * p.x + a22 * p.y + y_offset);
}

VXmlNode VTransform2DAff::write_params_to_xml(VXmlDoc& doc, VString) const
{
    // These names must match the ones in read_params_from_xml, or saved values will not be found
    // again. The file name argument is not used.
    return params_to_xml(doc, "VTransform2DAff", {{"a11", a11}, {"a12", a12}, {"a21", a21}, {"a22", a22}, {"x_offset", x_offset}, {"y_offset", y_offset}});
}

bool VTransform2DAff::read_params_from_xml(const VXmlNode& node)
{
    params_from_xml(node, {{"a11", &a11}, {"a12", &a12}, {"a21", &a21}, {"a22", &a22}, {"x_offset", &x_offset}, {"y_offset", &y_offset}});
    return true;
}

bool VTransform2DAff::compute(const VArrayBase& source, const VArrayBase& target)
{
    if (!accept_fit_arrays(source, target, 3, "VTransform2DAff::compute -- the data must be in matching 2 x N arrays\n",
                           "VTransform2DAff::compute - need at least 3 data points"))
        return false;
    const int n = source.inq_no_cols();
    // The copies give double elements that can be read through a pointer: the x values fill the
    // first n places, the y values the next n.
    const VArray s(source);
    const VArray d(target);
    // Two equations per pair in the unknowns (a11, a12, x_offset, a21, a22, y_offset). Three pairs
    // give a square 6 x 6 system, more give a least squares fit. Half of each row is never written
    // below, so the fit needs the array to start out zero-filled.
    VArray a(2 * n, 6);
    VArray b(2 * n, 1);
    for (int k = 0; k < n; ++k) {
        const double x = s.inq_data_ptr()[k];
        const double y = s.inq_data_ptr()[n + k];
        double* row_x = a.inq_data_ptr() + 6 * (2 * k);
        double* row_y = row_x + 6;
        row_x[0] = x;
        row_x[1] = y;
        row_x[2] = 1.0;
        row_y[3] = x;
        row_y[4] = y;
        row_y[5] = 1.0;
        b.inq_data_ptr()[2 * k] = d.inq_data_ptr()[k];
        b.inq_data_ptr()[2 * k + 1] = d.inq_data_ptr()[n + k];
    }
    const VArray p = VArray::solve_least_squares(a, b);
    if (p.inq_no_elements() != 6) {
        // The system is singular (collinear or coincident points): the
        // solver has reported it.
        set_identity();
        return false;
    }
    const double* v = p.inq_data_ptr();
    // The solution is in row order; the offsets v[2] and v[5] move to the end for set_params.
    set_params(v[0], v[1], v[3], v[4], v[2], v[5]);
    return true;
}

bool VTransform2DAff::compute(const VPoint2DVec& source, const VPoint2DVec& target, const VArray& weights)
{
    if (!accept_fit_weights(source, target, weights,
                            "VTransform2DAff::compute -- needs one weight per point and point vectors of the same size\n"))
        return false;
    const int n = source.size();
    // The best offset carries the weighted source centroid onto the target centroid. Measuring
    // from the centroids removes it from the problem and leaves a 2 x 2 system for the linear
    // part.
    const VPoint2D cs = source.inq_mean(weights);
    const VPoint2D cd = target.inq_mean(weights);
    const double* w = weights.inq_data_ptr();
    // M = sum w u v^T, P = sum w u u^T.
    double m00 = 0.0, m01 = 0.0, m10 = 0.0, m11 = 0.0;
    double pxx = 0.0, pxy = 0.0, pyy = 0.0;
    for (int i = 0; i < n; ++i) {
        const VPoint2D u = source[i] - cs;
        const VPoint2D v = target[i] - cd;
        m00 += w[i] * u.x * v.x;
        m01 += w[i] * u.x * v.y;
        m10 += w[i] * u.y * v.x;
        m11 += w[i] * u.y * v.y;
        pxx += w[i] * u.x * u.x;
        pxy += w[i] * u.x * u.y;
        pyy += w[i] * u.y * u.y;
    }
    // Points (0, 0), (1, 0), (0, 1) of weight 1 give pxx = pyy = 2/3, pxy = -1/3 and det = 1/3.
    // Points (0, 0), (1, 0), (2, 0) give pyy = pxy = 0 and det = 0. The finiteness test also stops
    // sums that overflowed or hold NaN.
    const double det = pxx * pyy - pxy * pxy;
    if (det == 0.0 || !std::isfinite(det)) {
        // Fewer than three distinct points, or all on one line.
        report_diagnostic("VTransform2DAff::compute -- the weighted points do not span the plane\n");
        set_identity();
        return false;
    }
    const double e = 1.0 / det;
    // P is symmetric, so its inverse is too, and i01 serves for both off-diagonal elements.
    const double i00 = e * pyy;
    const double i01 = -e * pxy;
    const double i11 = e * pxx;
    // A = (P^-1 M)^T.
    const double b00 = i00 * m00 + i01 * m10;
    const double b01 = i00 * m01 + i01 * m11;
    const double b10 = i01 * m00 + i11 * m10;
    const double b11 = i01 * m01 + i11 * m11;
    // b is the transpose of the linear part, hence a12 from b10 and a21 from b01.
    a11 = b00;
    a12 = b10;
    a21 = b01;
    a22 = b11;
    // The linear part must be final here: the offset is whatever remains between the target
    // centroid and the mapped source centroid.
    x_offset = cd.x - (a11 * cs.x + a12 * cs.y);
    y_offset = cd.y - (a21 * cs.x + a22 * cs.y);
    return true;
}

VArray VTransform2DAff::inq_linear_part() const
{
    const double a[4] = {a11, a12, a21, a22};
    return VArray(2, 2, a);
}

void VTransform2DAff::set_params(double a11_in, double a12_in, double a21_in, double a22_in, double x_offset_in,
                                 double y_offset_in)
{
    a11 = a11_in;
    a12 = a12_in;
    a21 = a21_in;
    a22 = a22_in;
    x_offset = x_offset_in;
    y_offset = y_offset_in;
}

VTransform2DAff VTransform2DAff::invert_new() const
{
    // Only an exact zero is refused; a tiny determinant goes through and gives very large
    // coefficients.
    const double det = a11 * a22 - a12 * a21;
    if (det == 0.0) {
        report_diagnostic("VTransform2DAff::invert_new -- determinant is zero, cannot inver the trannsformation");
        return VTransform2DAff();
    }
    const double e = 1.0 / det;
    const double b11 = e * a22;
    const double b12 = -e * a12;
    const double b21 = -e * a21;
    const double b22 = e * a11;
    // The offset is undone by the inverted linear part: x' = 2x + 6, y' = 4y + 8 has det = 8 and
    // inverts to b11 = 0.5, b22 = 0.25 with offsets -3 and -2.
    return VTransform2DAff(b11, b12, b21, b22, -(b11 * x_offset + b12 * y_offset), -(b21 * x_offset + b22 * y_offset));
}

VTransform2DAff VTransform2DAff::inq_fraction(double f) const
{
    // A fraction of 0.5 takes the square root of the linear part, but the offsets are scaled
    // separately. With x' = 4x + 6, y' = 4y the half is x' = 2x + 3, and applying it twice gives
    // 4x + 9, not 4x + 6.
    const VArray a = (inq_linear_part().inq_matrix_log() * f).inq_matrix_exp();
    // Without a 2 x 2 result there is no fraction to build, and the identity is returned.
    if (a.inq_no_elements() != 4)
        return VTransform2DAff();
    const double* m = a.inq_data_ptr();
    return VTransform2DAff(m[0], m[1], m[2], m[3], x_offset * f, y_offset * f);
}

bool VTransform2DAff::is_equal(const VTransform2DAff& other, double tolerance) const
{
    // The comparisons are strict, so a tolerance of 0 gives false even for identical transforms,
    // and so does a NaN coefficient.
    return std::fabs(a11 - other.a11) < tolerance && std::fabs(a12 - other.a12) < tolerance &&
           std::fabs(a21 - other.a21) < tolerance && std::fabs(a22 - other.a22) < tolerance &&
           std::fabs(x_offset - other.x_offset) < tolerance && std::fabs(y_offset - other.y_offset) < tolerance;
}

VTransform2DAff VTransform2DAff::operator*(const VTransform2DAff& other) const
{
    // The argument's offset passes through this linear part before this offset is added, so order
    // matters: doubling after a shift by 3 shifts by 6, the other order by 3.
    return VTransform2DAff(a11 * other.a11 + a12 * other.a21, a11 * other.a12 + a12 * other.a22,
                           a21 * other.a11 + a22 * other.a21, a21 * other.a12 + a22 * other.a22,
                           a11 * other.x_offset + a12 * other.y_offset + x_offset,
                           a21 * other.x_offset + a22 * other.y_offset + y_offset);
}

VTransform2DAff VTransform2DAff::operator*(const VTransform2DEuc& other) const
{
    // The explicit conversion selects the affine product; without it the call would match this
    // same overload and recurse without end.
    return *this * VTransform2DAff(other);
}

VTransform2DAff VTransform2DAff::operator*(const VTransform2DSim& other) const
{
    return *this * VTransform2DAff(other);
}

VTransform2DProj VTransform2DAff::operator*(const VTransform2DProj& other) const
{
    return VTransform2DProj(*this).compose(other);
}

VArray VTransform2DAff::operator*(const VArray& points) const
{
    // Arrays of fewer than two rows have no points to map: zeros.
    VArray result(points.inq_no_rows(), points.inq_no_cols(), points.inq_no_layers());
    if (points.inq_no_rows() < 2)
        return result;
    // The first row holds x and the second y, each n long. Further rows or layers are not read,
    // and their places in the result keep their initial values.
    const int n = points.inq_no_cols();
    const double* xs = points.inq_data_ptr();
    const double* ys = xs + n;
    for (int i = 0; i < n; ++i) {
        result.inq_data_ptr()[i] = a11 * xs[i] + a12 * ys[i] + x_offset;
        result.inq_data_ptr()[n + i] = a21 * xs[i] + a22 * ys[i] + y_offset;
    }
    return result;
}

std::array<double, 3> VTransform2DAff::apply_to_line(const std::array<double, 3>& line) const
{
    // A line holds the points with a x + b y + c = 0, so its coefficients map with the transposed
    // inverse, not with the transform itself. Shifting x by 2 takes (1, 0, -1), the line x = 1, to
    // (1, 0, -3), the line x = 3. The result is not rescaled to a unit normal. A singular
    // transform leaves the line as it was, because invert_new then gives the identity.
    const VTransform2DAff m = invert_new();
    return {m.a11 * line[0] + m.a21 * line[1], m.a12 * line[0] + m.a22 * line[1],
            m.x_offset * line[0] + m.y_offset * line[1] + line[2]};
}

} // namespace OrvixVisionLib
