#pragma once

namespace OrvixVisionLib {
class VPoint2D;
class VPoint2DVec;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// Head yaw (radians) from five landmarks: eye corner A, eye corner B, nose,
// mouth corner A, mouth corner B. The points are normalised for position,
// in-plane rotation (A to B made horizontal) and size, and the yaw is read
// off a fixed regression of hinge functions of the normalised coordinates.
// The order of the arguments matters.
double inq_yaw_from_five_points(OrvixVisionLib::VPoint2D a, OrvixVisionLib::VPoint2D b, OrvixVisionLib::VPoint2D n,
                                OrvixVisionLib::VPoint2D m1, OrvixVisionLib::VPoint2D m2);

// The yaw of a whole shape: points 34, 44, 52, 59, 65 of a 77-point shape,
// else points 0, 6, 22, 23, 24 (49- and 51-point shapes). A shape too short
// for the points read is reported and gives 0.
double inq_yaw_from_shape(const OrvixVisionLib::VPoint2DVec& shape);

// -atan2(q.y - p.y, q.x - p.x).
double inq_negated_angle_to(const OrvixVisionLib::VPoint2D& p, const OrvixVisionLib::VPoint2D& q);

} // namespace OrvixFaceLib
