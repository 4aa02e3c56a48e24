#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Geometry/VSize2D.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"

#include <algorithm>
#include <climits>
#include <cstddef>

// The double array's constructors from points, point sets, rotations, rigid
// transforms, camera intrinsics and sizes, and a two-element point moved by a
// plane point.

namespace OrvixVisionLib {

namespace {

// An extent truncated toward zero; a negative size, or one no int holds (NaN
// included), gives 0 rather than a negative extent or an undefined conversion.
int truncated_extent(double v)
{
    if (!(v > -1.0 && v < static_cast<double>(INT_MAX) + 1.0))
        return 0;
    return static_cast<int>(v);
}

} // namespace

namespace {

// The arrays of point sets side by side in list order. Empty sets are
// skipped: joining their cleared arrays would be refused and lose the
// columns gathered so far.
template <class Set>
VArray joined_sets(const std::vector<Set>& sets)
{
    VArray result;
    for (const Set& set : sets) {
        if (set.size() == 0)
            continue;
        if (result.inq_no_elements() == 0)
            result = VArray(set);
        else
            result.concat_right(VArray(set));
    }
    return result;
}

} // namespace

VArray::VArray(const VPoint2D& point)
    : VArray()
{
    zeros(2, 1, 1);
    data[0] = point.x;
    data[1] = point.y;
}

VArray::VArray(const VPoint2DVec& points, bool stacked)
    : VArray()
{
    const int n = points.size();
    if (n == 0) {
        clear();
        return;
    }
    if (stacked) {
        zeros(2 * n, 1, 1);
        for (int k = 0; k < n; ++k) {
            data[static_cast<std::size_t>(2 * k)] = points[k].x;
            data[static_cast<std::size_t>(2 * k + 1)] = points[k].y;
        }
        return;
    }
    zeros(2, n, 1);
    for (int k = 0; k < n; ++k) {
        (*this)(0, k) = points[k].x;
        (*this)(1, k) = points[k].y;
    }
}

VArray::VArray(const std::vector<VPoint2DVec>& sets)
    : VArray(joined_sets(sets))
{
}

VArray::VArray(const VPoint3D& point)
    : VArray()
{
    zeros(3, 1, 1);
    data[0] = point.x;
    data[1] = point.y;
    data[2] = point.z;
}

VArray::VArray(const std::vector<VPoint3D>& points)
    : VArray()
{
    if (points.empty())
        return;
    const int n = static_cast<int>(points.size());
    zeros(3, n, 1);
    for (int i = 0; i < n; ++i) {
        const VPoint3D& p = points[static_cast<std::size_t>(i)];
        (*this)(0, i) = p.x;
        (*this)(1, i) = p.y;
        (*this)(2, i) = p.z;
    }
}

VArray::VArray(const std::vector<std::vector<VPoint3D>>& sets)
    : VArray(joined_sets(sets))
{
}

VArray::VArray(const VRotation3DQuat& rotation)
    : VArray()
{
    zeros(4, 1, 1);
    data[0] = rotation.w;
    data[1] = rotation.x;
    data[2] = rotation.y;
    data[3] = rotation.z;
}

VArray::VArray(const VTransform3DEuc& transform)
    : VArray()
{
    const VArray r = transform.inq_rotation_matrix();
    const VArray t = transform.inq_translation_vector();
    zeros(3, 4, 1);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            (*this)(i, j) = r(i, j);
        (*this)(i, 3) = t(i);
    }
}

VArray::VArray(const VCameraIntrinsic& camera)
    : VArray()
{
    zeros(3, 3, 1);
    (*this)(0, 0) = camera.focal_x;
    (*this)(0, 1) = camera.skew;
    (*this)(0, 2) = camera.centre_x;
    (*this)(1, 1) = camera.focal_y;
    (*this)(1, 2) = camera.centre_y;
    (*this)(2, 2) = 1.0;
}

VArray::VArray(const VSize2D& size)
    : VArray()
{
    zeros(truncated_extent(size.height), truncated_extent(size.width), 1);
}

VArray VArray::operator+(const VPoint2D& p) const
{
    if (len < 2) {
        report_diagnostic("VArray::operator+ -- the array must hold at least two elements\n");
        return VArray();
    }
    VArray result(inq_no_rows(), inq_no_cols());
    std::copy(data.get(), data.get() + std::min(len, result.len), result.data.get());
    result.data[0] += p.x;
    result.data[1] += p.y;
    return result;
}

} // namespace OrvixVisionLib
