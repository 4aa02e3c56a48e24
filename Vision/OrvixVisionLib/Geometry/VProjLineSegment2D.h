#pragma once

#include "Vision/OrvixVisionLib/Geometry/VProjPoint2D.h"

#include <array>
#include <vector>

namespace OrvixVisionLib {

class VCameraIntrinsic;
class VLineSegment2D;
class VPoint2D;

// A line segment in homogeneous coordinates, with its Euclidean mid point
// (w = 1) and the homogeneous line point_1 x point_2 through its ends, so that
// segments can be intersected and combined into vanishing points.
class VProjLineSegment2D
{
public:
    VProjLineSegment2D() = default;
    explicit VProjLineSegment2D(const VLineSegment2D& segment);
    // (x, y, 1) of each point, validity flags ignored.
    VProjLineSegment2D(const VPoint2D& p1, const VPoint2D& p2);
    VProjLineSegment2D(const VProjPoint2D& p1, const VProjPoint2D& p2);

    const VProjPoint2D& inq_point_1() const { return point_1; }
    const VProjPoint2D& inq_point_2() const { return point_2; }
    const VProjPoint2D& inq_mid_point() const { return mid_point; }
    // (a, b, c) of a x + b y + c w = 0.
    const std::array<double, 3>& inq_line() const { return line; }

    // The Euclidean segment; an end at infinity becomes the invalid (0, 0).
    VLineSegment2D inq_line_segment() const;
    double inq_length() const;
    double inq_squared_length() const;
    // The distance of point_1 from the line through the mid point and v: 0
    // when the segment points exactly at v.
    double inq_consistency_distance(const VProjPoint2D& v) const;
    // The line through K^-1 point_1 and K^-1 point_2.
    std::array<double, 3> inq_calibrated_line(const VCameraIntrinsic& intrinsics) const;

    // line(s1) x line(s2): w = 0 for parallel segments.
    static VProjPoint2D inq_intersection(const VProjLineSegment2D& s1, const VProjLineSegment2D& s2);
    // The least-squares common point of the segments' calibrated lines: the
    // eigenvector of the smallest eigenvalue of sum l l^T over the unit
    // lines; a direction in camera coordinates when calibrated, else K v.
    // Fewer than two segments give (0, 0, 0).
    static VProjPoint2D estimate_vanishing_point(const VCameraIntrinsic& intrinsics,
                                                 const std::vector<VProjLineSegment2D>& segments, bool calibrated);

private:
    void update();

    VProjPoint2D point_1;
    VProjPoint2D point_2;
    VProjPoint2D mid_point;
    std::array<double, 3> line {0.0, 0.0, 0.0};
};

} // namespace OrvixVisionLib
