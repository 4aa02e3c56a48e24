#pragma once

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZDoublePoint3.h"

// A 3 x 3 matrix of doubles, used mostly as a homogeneous 2-D transform: it maps (x, y)
// to (m00 x + m01 y + m02, m10 x + m11 y + m12); the point mapping ignores the bottom
// row. Elements are m[row][column].
//
// The kind-selected constructors build the common transforms; an unknown kind is a
// program error and leaves the matrix all zero.
class ZMatrix33
{
public:
    ZMatrix33() { set_identity(); }
    // 0 identity, 1 all zero.
    explicit ZMatrix33(int kind);
    // 0 rotation by x; 1, 2, 3 rotation about the first, second, third axis; 4 uniform scale x.
    ZMatrix33(int kind, double x);
    // 0 rotation by x about the centre; 1 uniform scale x about the centre.
    ZMatrix33(int kind, double x, const ZDoublePoint& centre);
    // 0 translation by p; 1 scale per axis by p.
    ZMatrix33(int kind, const ZDoublePoint& p);
    // 0 scale per axis about the centre.
    ZMatrix33(int kind, const ZDoublePoint& factors, const ZDoublePoint& centre);
    // 0 similarity: [k c, -k s, tx; k s, k c, ty; 0, 0, 1].
    ZMatrix33(int kind, const ZDoublePoint& translation, double angle, double scale);
    // Nine values in row-major order.
    ZMatrix33(double m00, double m01, double m02, double m10, double m11, double m12,
              double m20, double m21, double m22);
    // The linear part [a b 0; c d 0; 0 0 1].
    ZMatrix33(double a, double b, double c, double d);

    void set_identity();
    void set_zero();
    void set_rotation(double angle);
    void set_rotation(double angle, const ZDoublePoint& centre);
    void set_scale(double x);
    void set_scale(double x, const ZDoublePoint& centre);
    void set_scale(const ZDoublePoint& factors);
    void set_scale(const ZDoublePoint& factors, const ZDoublePoint& centre);
    void set_translation(const ZDoublePoint& t);
    void set_similarity(const ZDoublePoint& t, double angle, double scale);
    // The similarity that maps segment p0 -> p1 onto q0 -> q1 (a pure translation by
    // q0 - p0 when either segment has no length).
    void set_similarity_from_segments(const ZDoublePoint& p0, const ZDoublePoint& p1,
                                      const ZDoublePoint& q0, const ZDoublePoint& q1);

    ZMatrix33 operator*(const ZMatrix33& b) const;
    ZMatrix33& operator*=(const ZMatrix33& b);

    ZDoublePoint transform(const ZDoublePoint& p) const { return transform(p.x, p.y); }
    ZDoublePoint transform(double x, double y) const
    {
        return {m[0][0] * x + m[0][1] * y + m[0][2], m[1][0] * x + m[1][1] * y + m[1][2]};
    }
    // The linear part only.
    ZDoublePoint transform_vector(const ZDoublePoint& v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y, m[1][0] * v.x + m[1][1] * v.y};
    }
    // The full product with a 3-vector.
    ZDoublePoint3 transform(const ZDoublePoint3& v) const;

    // Rows and columns 0..2 (not checked).
    ZDoublePoint3 inq_row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void set_row(int i, const ZDoublePoint3& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
    ZDoublePoint3 inq_column(int j) const { return {m[0][j], m[1][j], m[2][j]}; }
    void set_column(int j, const ZDoublePoint3& v) { m[0][j] = v.x; m[1][j] = v.y; m[2][j] = v.z; }

    ZMatrix33 inq_transpose() const;
    void transpose();
    // Throws ZException ("ZMATH", 2) when the determinant is 0 or not a number.
    ZMatrix33 inq_inverse() const;
    void invert();
    // sqrt(max(0, m00 m11 - m10 m01))
    double inq_scale() const;
    // Splits a similarity into translation, angle and scale; false when the matrix is not
    // a similarity (shear, non-uniform scale, or a bottom row other than (0, 0, 1)).
    bool inq_similarity(ZDoublePoint& translation, double& angle, double& scale) const;
    bool is_axis_aligned() const { return m[0][1] == 0.0 && m[1][0] == 0.0; }

    bool operator==(const ZMatrix33&) const = default;

    double m[3][3] = {};
};
