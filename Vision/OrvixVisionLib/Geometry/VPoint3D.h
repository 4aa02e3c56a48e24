#pragma once

#include <vector>

namespace OrvixVisionLib {

class VArray;

// A point in space with a flag telling whether it holds a real position.
// The default point is (0, 0, 0) and invalid; points built from coordinates
// and the results of the operators that build a new point are valid.
// Compound assignments keep the flag. Equality compares the coordinates only.
//
// Sets of points travel as 3 x N arrays (row 0 x, row 1 y, row 2 z, one
// column per point) or as 3N x 1 columns (x0, y0, z0, x1, ...).
class VPoint3D
{
public:
    VPoint3D() = default;
    VPoint3D(double x_in, double y_in, double z_in) : x(x_in), y(y_in), z(z_in), valid(true) {}
    // From a 3 x 1 column; any other shape is reported and gives (0, 0, 0)
    // invalid.
    explicit VPoint3D(const VArray& array);

    VPoint3D operator+(const VPoint3D& p) const { return VPoint3D(x + p.x, y + p.y, z + p.z); }
    VPoint3D operator-(const VPoint3D& p) const { return VPoint3D(x - p.x, y - p.y, z - p.z); }
    VPoint3D operator+(double s) const { return VPoint3D(x + s, y + s, z + s); }
    VPoint3D operator-(double s) const { return VPoint3D(x - s, y - s, z - s); }
    VPoint3D operator*(double s) const { return VPoint3D(x * s, y * s, z * s); }
    // Multiplies by 1 / s.
    VPoint3D operator/(double s) const { return *this * (1.0 / s); }
    VPoint3D& operator+=(const VPoint3D& p);
    VPoint3D& operator-=(const VPoint3D& p);
    VPoint3D& operator*=(double s);
    // Divides each coordinate by s.
    VPoint3D& operator/=(double s);
    bool operator==(const VPoint3D& p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const VPoint3D& p) const { return !(*this == p); }

    double inq_dot_product(const VPoint3D& p) const { return x * p.x + y * p.y + z * p.z; }
    double inq_norm() const;
    // Divided by its length; unchanged when the length is 0.
    void normalise();

    // ---- point sets --------------------------------------------------------
    // A 3 x N array (at most two dims) to valid points; any other shape is
    // reported and gives an empty vector.
    static std::vector<VPoint3D> array_to_point_vector(const VArray& array);
    // 3 x N; an empty vector gives the empty array.
    static VArray point_vector_to_array(const std::vector<VPoint3D>& points);
    // The 3N x 1 column x0, y0, z0, x1, ...; an empty vector gives the empty
    // array.
    static VArray point_vector_to_xyz_array(const std::vector<VPoint3D>& points);
    // Such a column (or row) to valid points; a length that is not a multiple
    // of 3 is reported and gives an empty vector.
    static std::vector<VPoint3D> xyz_array_to_point_vector(const VArray& array);
    // Such a column to 3 x N, and back.
    static VArray xyz_array_to_array(const VArray& array);
    static VArray array_to_xyz_array(const VArray& array);

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool valid = false;
};

} // namespace OrvixVisionLib
