/*
 * Keeps a segment as two homogeneous ends plus a line and a mid point derived from them, and
 * combines segments into vanishing points. The constructors that take ends finish in update(),
 * which must run once both ends are set. Lengths are measured after dividing by w, while line work
 * stays homogeneous. The vanishing point estimate maps the ends through the camera, builds a line
 * from each pair and solves for the direction closest to lying on all of them.
 */
#include "Vision/OrvixVisionLib/Geometry/VProjLineSegment2D.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"

#include <Eigen/Dense>

#include <cmath>

namespace OrvixVisionLib {

namespace {

// The same product as VProjPoint2D::cross, returned in the array form in which the line is stored.
std::array<double, 3> cross(const VProjPoint2D& p, const VProjPoint2D& q)
{
    return {p.y * q.w - p.w * q.y, p.w * q.x - p.x * q.w, p.x * q.y - q.x * p.y};
}

VPoint2D euclidean(const VProjPoint2D& p)
{
    return p.w != 0.0 ? VPoint2D(p.x / p.w, p.y / p.w) : VPoint2D();
}

VProjPoint2D normalised(const VCameraIntrinsic& k, const VProjPoint2D& p)
{
    const VPoint3D q = k.to_normalised(VPoint3D(p.x, p.y, p.w));
    return VProjPoint2D(q.x, q.y, q.z);
}

} // namespace

VProjLineSegment2D::VProjLineSegment2D(const VLineSegment2D& segment)
    : VProjLineSegment2D(segment.inq_point_1(), segment.inq_point_2())
{
}

VProjLineSegment2D::VProjLineSegment2D(const VPoint2D& p1, const VPoint2D& p2)
    : point_1(p1.x, p1.y, 1.0), point_2(p2.x, p2.y, 1.0)
{
    update();
}

VProjLineSegment2D::VProjLineSegment2D(const VProjPoint2D& p1, const VProjPoint2D& p2) : point_1(p1), point_2(p2)
{
    update();
}

void VProjLineSegment2D::update()
{
    line = cross(point_1, point_2);
    // This divides by each end's w, so an end at infinity is reported and spoils the mid point,
    // but not the line above.
    mid_point = point_1.inq_middle_point(point_2);
}

VLineSegment2D VProjLineSegment2D::inq_line_segment() const
{
    return VLineSegment2D(euclidean(point_1), euclidean(point_2));
}

double VProjLineSegment2D::inq_squared_length() const
{
    const VPoint2D a = euclidean(point_1), b = euclidean(point_2);
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

double VProjLineSegment2D::inq_length() const
{
    return std::sqrt(inq_squared_length());
}

double VProjLineSegment2D::inq_consistency_distance(const VProjPoint2D& v) const
{
    const std::array<double, 3> l = cross(mid_point, v);
    const double norm = std::sqrt(l[0] * l[0] + l[1] * l[1]);
    // Dividing by the norm turns this into a distance when point_1 has w = 1. Ends (0, 0) and (4,
    // 0) with v = (2, 5, 1) give l = (-5, 0, 10), so 10 / 5 = 2.
    const double value = std::abs(l[0] * point_1.x + l[1] * point_1.y + l[2] * point_1.w);
    // The norm is 0 when v coincides with the mid point, as no line is defined then.
    return norm > 0.0 ? value / norm : 0.0;
}

std::array<double, 3> VProjLineSegment2D::inq_calibrated_line(const VCameraIntrinsic& intrinsics) const
{
    // The ends are mapped before the line is built, because the stored line belongs to the
    // unmapped points.
    return cross(normalised(intrinsics, point_1), normalised(intrinsics, point_2));
}

VProjPoint2D VProjLineSegment2D::inq_intersection(const VProjLineSegment2D& s1, const VProjLineSegment2D& s2)
{
    const std::array<double, 3>& a = s1.line;
    const std::array<double, 3>& b = s2.line;
    return VProjPoint2D(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

VProjPoint2D VProjLineSegment2D::estimate_vanishing_point(const VCameraIntrinsic& intrinsics,
                                                          const std::vector<VProjLineSegment2D>& segments,
                                                          bool calibrated)
{
    if (segments.size() < 2)
        return VProjPoint2D(0.0, 0.0, 0.0);
    Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
    for (const VProjLineSegment2D& s : segments) {
        const std::array<double, 3> l = s.inq_calibrated_line(intrinsics);
        Eigen::Vector3d v(l[0], l[1], l[2]);
        // Unit lines give long and short segments equal weight; a zero line, from coinciding ends,
        // skips the division and adds nothing.
        const double n = v.norm();
        if (n > 0.0)
            v /= n;
        m += v * v.transpose();
    }
    // Eigenvalues ascending: the first vector belongs to the smallest.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m);
    // It minimises the sum of squared products with the lines: (1, 0, 0) and (0, 1, 0) give the z
    // axis. Its sign is arbitrary.
    const Eigen::Vector3d v = solver.eigenvectors().col(0);
    if (calibrated)
        return VProjPoint2D(v(0), v(1), v(2));
    const VPoint3D p = intrinsics.to_pixels(VPoint3D(v(0), v(1), v(2)));
    return VProjPoint2D(p.x, p.y, p.z);
}

} // namespace OrvixVisionLib
