/*
 * Builds 3 x 3 matrices for the usual planar transforms, multiplies and inverts them, and reads
 * translation, angle and scale back out. Points stand as columns on the right, so a product a * b
 * applies b first, and a translation sits in the last column. The setters replace the whole matrix
 * through the nine-value constructor, so nothing of the former value remains, and the
 * kind-selected constructors mostly hand over to these setters. Angles are in radians; a positive
 * one turns the first axis towards the second.
 */
#include "Utility/Geometry/ZMatrix33.h"

#include <algorithm>
#include <cmath>

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"

namespace {

// Only reports: the constructor then ends with the zeros that the initialiser of m put there
// before its body ran.
void report_invalid_kind(int line)
{
    report_program_error("Invalid constructor value for ZMatrix33.", "ZMatrix33", line);
}

} // namespace

ZMatrix33::ZMatrix33(int kind)
{
    switch (kind) {
    case 0: set_identity(); break;
    case 1: set_zero(); break;
    default: report_invalid_kind(108); break;
    }
}

ZMatrix33::ZMatrix33(int kind, double x)
{
    const double c = std::cos(x), s = std::sin(x);
    switch (kind) {
    // Kinds 0 and 3 share one matrix, since turning the plane is turning about the third axis.
    case 0:
    case 3: *this = ZMatrix33(c, -s, 0, s, c, 0, 0, 0, 1); break;
    case 1: *this = ZMatrix33(1, 0, 0, 0, c, -s, 0, s, c); break;
    case 2: *this = ZMatrix33(c, 0, s, 0, 1, 0, -s, 0, c); break;
    case 4: set_scale(x); break;
    default: report_invalid_kind(128); break;
    }
}

ZMatrix33::ZMatrix33(int kind, double x, const ZDoublePoint& centre)
{
    switch (kind) {
    case 0: set_rotation(x, centre); break;
    case 1: set_scale(x, centre); break;
    default: report_invalid_kind(162); break;
    }
}

ZMatrix33::ZMatrix33(int kind, const ZDoublePoint& p)
{
    switch (kind) {
    case 0: set_translation(p); break;
    case 1: set_scale(p); break;
    default: report_invalid_kind(145); break;
    }
}

ZMatrix33::ZMatrix33(int kind, const ZDoublePoint& factors, const ZDoublePoint& centre)
{
    if (kind == 0)
        set_scale(factors, centre);
    else
        report_invalid_kind(177);
}

ZMatrix33::ZMatrix33(int kind, const ZDoublePoint& translation, double angle, double scale)
{
    if (kind == 0)
        set_similarity(translation, angle, scale);
    else
        report_invalid_kind(193);
}

ZMatrix33::ZMatrix33(double m00, double m01, double m02, double m10, double m11, double m12,
                     double m20, double m21, double m22)
    : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}}
{
}

ZMatrix33::ZMatrix33(double a, double b, double c, double d) : m{{a, b, 0}, {c, d, 0}, {0, 0, 1}} {}

// Must not assign a default-constructed matrix: the default constructor calls this method, so that
// would recurse without end.
void ZMatrix33::set_identity()
{
    *this = ZMatrix33(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

void ZMatrix33::set_zero()
{
    *this = ZMatrix33(0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void ZMatrix33::set_rotation(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    *this = ZMatrix33(c, -s, 0, s, c, 0, 0, 0, 1);
}

void ZMatrix33::set_rotation(double angle, const ZDoublePoint& p)
{
    // The last column is p - R p, which keeps p in place. A quarter turn about (1, 0) gives the
    // shift (1, -1), and (1, 0) goes to (0, 1) + (1, -1) = (1, 0).
    const double c = std::cos(angle), s = std::sin(angle);
    *this = ZMatrix33(c, -s, (1 - c) * p.x + s * p.y, s, c, (1 - c) * p.y - s * p.x, 0, 0, 1);
}

void ZMatrix33::set_scale(double x)
{
    *this = ZMatrix33(x, 0, 0, 0, x, 0, 0, 0, 1);
}

// The shift (1 - x) p holds p fixed: x = 3 and p.x = 2 give -4, and 3 * 2 - 4 = 2.
void ZMatrix33::set_scale(double x, const ZDoublePoint& p)
{
    *this = ZMatrix33(x, 0, (1 - x) * p.x, 0, x, (1 - x) * p.y, 0, 0, 1);
}

void ZMatrix33::set_scale(const ZDoublePoint& f)
{
    *this = ZMatrix33(f.x, 0, 0, 0, f.y, 0, 0, 0, 1);
}

void ZMatrix33::set_scale(const ZDoublePoint& f, const ZDoublePoint& p)
{
    *this = ZMatrix33(f.x, 0, (1 - f.x) * p.x, 0, f.y, (1 - f.y) * p.y, 0, 0, 1);
}

void ZMatrix33::set_translation(const ZDoublePoint& t)
{
    *this = ZMatrix33(1, 0, t.x, 0, 1, t.y, 0, 0, 1);
}

void ZMatrix33::set_similarity(const ZDoublePoint& t, double angle, double scale)
{
    const double c = std::cos(angle), s = std::sin(angle);
    *this = ZMatrix33(scale * c, -scale * s, t.x, scale * s, scale * c, t.y, 0, 0, 1);
}

void ZMatrix33::set_similarity_from_segments(const ZDoublePoint& p0, const ZDoublePoint& p1,
                                             const ZDoublePoint& q0, const ZDoublePoint& q1)
{
    // Composed from the right: p0 to the origin, turn and stretch there, then the origin to q0.
    // For (0, 0) -> (2, 0) onto (1, 1) -> (1, 5), k = 2, c = 0 and s = 2, so p1 goes to (0, 4) and
    // then to (1, 5).
    set_translation(-p0);
    const ZDoublePoint dp = p1 - p0, dq = q1 - q0;
    const double lp = dp.length(), lq = dq.length();
    if (lp > 0.0 && lq > 0.0) {
        const double k = lq / lp;
        // Dot and cross product over both lengths are the cosine and sine of the angle from dp to
        // dq, so no angle has to be worked out.
        const double c = (dp.x * dq.x + dp.y * dq.y) / (lp * lq) * k;
        const double s = (dp.x * dq.y - dp.y * dq.x) / (lp * lq) * k;
        *this = ZMatrix33(c, -s, 0, s, c, 0, 0, 0, 1) * *this;
    }
    ZMatrix33 t;
    t.set_translation(q0);
    *this = t * *this;
}

ZMatrix33 ZMatrix33::operator*(const ZMatrix33& b) const
{
    ZMatrix33 r(1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    return r;
}

// The product is complete in a temporary before it is assigned, so b may be this same matrix.
ZMatrix33& ZMatrix33::operator*=(const ZMatrix33& b)
{
    *this = *this * b;
    return *this;
}

ZDoublePoint3 ZMatrix33::transform(const ZDoublePoint3& v) const
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

ZMatrix33 ZMatrix33::inq_transpose() const
{
    ZMatrix33 r(*this);
    r.transpose();
    return r;
}

void ZMatrix33::transpose()
{
    std::swap(m[0][1], m[1][0]);
    std::swap(m[0][2], m[2][0]);
    std::swap(m[1][2], m[2][1]);
}

ZMatrix33 ZMatrix33::inq_inverse() const
{
    const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    const double det = m00 * (m11 * m22 - m12 * m21) - m10 * (m01 * m22 - m02 * m21)
        + m20 * (m01 * m12 - m02 * m11);
    // A NaN compares unequal to 0, so it needs a test of its own.
    if (det == 0.0 || std::isnan(det))
        throw ZException("ZMATH", 2);
    const double r = 1.0 / det;
    // The cofactors, already transposed, times 1 / det. For scale 2 and shift (3, 4), det is 4 and
    // the new m02 is -6 / 4 = -1.5.
    return ZMatrix33((m11 * m22 - m12 * m21) * r, -(m01 * m22 - m02 * m21) * r, (m01 * m12 - m02 * m11) * r,
                     -(m10 * m22 - m20 * m12) * r, (m00 * m22 - m20 * m02) * r, -(m00 * m12 - m10 * m02) * r,
                     (m10 * m21 - m20 * m11) * r, -(m00 * m21 - m20 * m01) * r, (m00 * m11 - m10 * m01) * r);
}

void ZMatrix33::invert()
{
    *this = inq_inverse();
}

double ZMatrix33::inq_scale() const
{
    // A mirroring matrix has a negative determinant; the floor of 0 keeps sqrt from returning NaN.
    return std::sqrt(std::max(0.0, m[0][0] * m[1][1] - m[1][0] * m[0][1]));
}

bool ZMatrix33::inq_similarity(ZDoublePoint& translation, double& angle, double& scale) const
{
    // The outputs are written before the tests below, so they are set even when the result is
    // false.
    translation = {m[0][2], m[1][2]};
    scale = std::sqrt(std::max(0.0, m[1][1] * m[0][0] - m[1][0] * m[0][1]));
    if (scale >= 1e-10) {
        // Rounding can push the ratio just past 1, where acos gives NaN.
        const double c = std::clamp(m[0][0] / scale, -1.0, 1.0);
        angle = std::acos(c);
        // acos covers 0 to pi only. The sign comes from m01, which is -scale * sin(angle) and so
        // is positive for a negative angle.
        if (m[0][1] > 0.0)
            angle = -angle;
    } else {
        angle = 0.0;
    }
    if (m[2][0] != 0.0 || m[2][1] != 0.0 || m[2][2] != 1.0)
        return false;
    // Rotation and uniform scale only: equal diagonal and opposite off-diagonal terms. The
    // product test alone lets a non-uniform axis scale such as [2 0; 0 1] through.
    return std::fabs(m[1][1] * m[0][1] + m[1][0] * m[0][0]) <= 1e-10
        && std::fabs(m[0][0] - m[1][1]) <= 1e-10 && std::fabs(m[0][1] + m[1][0]) <= 1e-10;
}
