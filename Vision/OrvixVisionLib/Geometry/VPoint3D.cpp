/*
 * Does in-place arithmetic on 3D points and converts sets of them between a vector, a 3 x N array
 * and a 3N x 1 column. The vector is the hub: both array-to-array conversions read into it first
 * and write from it afterwards, so their shape checks are those of the readers. A refused shape is
 * reported there and travels on as an empty vector, just like a set without points.
 */
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <cmath>
#include <cstddef>

namespace OrvixVisionLib {

VPoint3D::VPoint3D(const VArray& array)
{
    if (!array.is_col_vector() || array.inq_length() != 3) {
        report_diagnostic("VPoint3D::VPoint3D(array) -- array mustbe 3 x 1 vector");
        // The members have no initialisers here, so leaving early keeps the defaults given in the
        // class.
        return;
    }
    x = array(0);
    y = array(1);
    z = array(2);
    valid = true;
}

VPoint3D& VPoint3D::operator+=(const VPoint3D& p)
{
    x += p.x;
    y += p.y;
    z += p.z;
    return *this;
}

VPoint3D& VPoint3D::operator-=(const VPoint3D& p)
{
    x -= p.x;
    y -= p.y;
    z -= p.z;
    return *this;
}

VPoint3D& VPoint3D::operator*=(double s)
{
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

VPoint3D& VPoint3D::operator/=(double s)
{
    x /= s;
    y /= s;
    z /= s;
    return *this;
}

double VPoint3D::inq_norm() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void VPoint3D::normalise()
{
    const double length = inq_norm();
    // A NaN length fails this test too, so such a point is left as it is.
    if (length > 0.0)
        *this /= length;
}

std::vector<VPoint3D> VPoint3D::array_to_point_vector(const VArray& array)
{
    std::vector<VPoint3D> points;
    // A 3 x 0 array passes and gives an empty vector without a report.
    if (array.inq_no_dims() > 2 || array.inq_no_rows() != 3) {
        report_diagnostic("VPoint3D::array_to_point_vector -- the array must be 3 x N\n");
        return points;
    }
    const int n = array.inq_no_cols();
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        points.emplace_back(array(0, i), array(1, i), array(2, i));
    return points;
}

VArray VPoint3D::point_vector_to_array(const std::vector<VPoint3D>& points)
{
    return VArray(points);
}

VArray VPoint3D::point_vector_to_xyz_array(const std::vector<VPoint3D>& points)
{
    VArray result;
    if (points.empty())
        return result;
    const int n = static_cast<int>(points.size());
    result.zeros(3 * n, 1, 1);
    for (int i = 0; i < n; ++i) {
        const VPoint3D& p = points[static_cast<std::size_t>(i)];
        // Point i fills elements 3i to 3i + 2, so point 1 goes to elements 3, 4 and 5.
        result(3 * i) = p.x;
        result(3 * i + 1) = p.y;
        result(3 * i + 2) = p.z;
    }
    return result;
}

std::vector<VPoint3D> VPoint3D::xyz_array_to_point_vector(const VArray& array)
{
    std::vector<VPoint3D> points;
    // Tested before the shape so that an empty set is not reported as an error.
    if (array.is_empty())
        return points;
    if (!array.is_vector() || array.inq_length() % 3 != 0) {
        report_diagnostic("VPoint3D::xyz_array_to_point_vector -- the array must be a column of 3N values\n");
        return points;
    }
    const int n = array.inq_length() / 3;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        points.emplace_back(array(3 * i), array(3 * i + 1), array(3 * i + 2));
    return points;
}

VArray VPoint3D::xyz_array_to_array(const VArray& array)
{
    return VArray(xyz_array_to_point_vector(array));
}

VArray VPoint3D::array_to_xyz_array(const VArray& array)
{
    return point_vector_to_xyz_array(array_to_point_vector(array));
}

} // namespace OrvixVisionLib
