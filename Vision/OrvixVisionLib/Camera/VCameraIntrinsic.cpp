/*
 * Maps points between normalised image coordinates and pixels with the camera matrix K and its
 * inverse. The arithmetic sits in the single-point overloads; the vector overloads loop over them
 * and the array overloads convert to a vector and back. The homogeneous overloads carry their own
 * formula, which has to be kept in step.
 */
#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Geometry/VSize2D.h"

#include <algorithm>

namespace OrvixVisionLib {

VCameraIntrinsic::VCameraIntrinsic(unsigned width, unsigned height)
    : VCameraIntrinsic(VSize2D(width, height))
{
}

// focal_y copies focal_x, which works because focal_x is declared first and so initialised first.
// A 640 x 480 size gives 640, 640, 320, 240.
VCameraIntrinsic::VCameraIntrinsic(const VSize2D& size)
    : focal_x(std::max(size.width, size.height)), focal_y(focal_x), centre_x(size.width / 2.0),
      centre_y(size.height / 2.0), skew(0.0)
{
}

VPoint2D VCameraIntrinsic::to_pixels(const VPoint2D& p) const
{
    return VPoint2D(p.x * focal_x + p.y * skew + centre_x, p.y * focal_y + centre_y);
}

VPoint2DVec VCameraIntrinsic::to_pixels(const VPoint2DVec& points) const
{
    VPoint2DVec result(points.size());
    for (int i = 0; i < points.size(); ++i)
        result[i] = to_pixels(points[i]);
    return result;
}

VArray VCameraIntrinsic::to_pixels(const VArray& points) const
{
    return VPoint2D::point_vector_to_array(to_pixels(VPoint2D::array_to_point_vector(points)));
}

VPoint3D VCameraIntrinsic::to_pixels(const VPoint3D& p) const
{
    return VPoint3D(p.x * focal_x + p.y * skew + p.z * centre_x, p.y * focal_y + p.z * centre_y, p.z);
}

VPoint2D VCameraIntrinsic::to_normalised(const VPoint2D& p) const
{
    // y comes first because the skew term of x needs the normalised y, not the pixel row.
    const double y = (p.y - centre_y) / focal_y;
    return VPoint2D((p.x - centre_x - y * skew) / focal_x, y);
}

VPoint2DVec VCameraIntrinsic::to_normalised(const VPoint2DVec& points) const
{
    VPoint2DVec result(points.size());
    for (int i = 0; i < points.size(); ++i)
        result[i] = to_normalised(points[i]);
    return result;
}

VArray VCameraIntrinsic::to_normalised(const VArray& points) const
{
    return VPoint2D::point_vector_to_array(to_normalised(VPoint2D::array_to_point_vector(points)));
}

VPoint3D VCameraIntrinsic::to_normalised(const VPoint3D& p) const
{
    // K^-1 written out, with z scaling the centre; z = 1 gives the two-dimensional result.
    const double u = p.x, v = p.y, z = p.z;
    return VPoint3D(((skew * centre_y - focal_y * centre_x) * z / focal_y + u - skew * v / focal_y) / focal_x,
                    (v - centre_y * z) / focal_y, z);
}

} // namespace OrvixVisionLib
