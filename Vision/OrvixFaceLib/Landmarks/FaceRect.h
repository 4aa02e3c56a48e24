#pragma once

namespace OrvixVisionLib {
class VPoint2D;
class VPoint2DVec;
class VRect;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The face box of a landmark shape, defined the same way whatever produced the
// landmarks: the head's yaw picks a pose category, and the similarity that
// carries the category's canonical landmark positions (in a 250 x 250 face
// frame) onto the image landmarks maps the canonical face square (centre
// (125, 125), side 150) into the image.

// Anchors A, B (eye corners), C (nose), D, E (mouth corners), F (lip point)
// and the outline points X1 (lower), X2 (upper) of a 77-point shape
// (layout77) or a 49- or 51-point one; with use_extra false X1 and X2 are
// passed as missing. A shape too short for the indices read is reported and
// gives the empty rectangle.
OrvixVisionLib::VRect inq_face_rect_from_shape(const OrvixVisionLib::VPoint2DVec& shape, bool layout77,
                                               bool use_extra);

// Empty rectangle (zero size, centre not valid) when any of A to F is missing
// or the pose category is -1. X1 and X2 join the fit only when both are valid.
OrvixVisionLib::VRect inq_face_rect_from_points(const OrvixVisionLib::VPoint2D& a, const OrvixVisionLib::VPoint2D& b,
                                                const OrvixVisionLib::VPoint2D& c, const OrvixVisionLib::VPoint2D& d,
                                                const OrvixVisionLib::VPoint2D& e, const OrvixVisionLib::VPoint2D& f,
                                                const OrvixVisionLib::VPoint2D& x1,
                                                const OrvixVisionLib::VPoint2D& x2);

// 0 strongly turned one way, 1 moderately, 2 frontal, 3 moderately the other
// way, 4 strongly; -1 none. Only A valid gives 4, only B valid 0.
int inq_pose_category(const OrvixVisionLib::VPoint2D& a, const OrvixVisionLib::VPoint2D& b,
                      const OrvixVisionLib::VPoint2D& c, const OrvixVisionLib::VPoint2D& d,
                      const OrvixVisionLib::VPoint2D& e);

// Bins in degrees: below -35 is 0, [-35, -14) 1, [-14, 14) 2, [14, 35] 3
// (35 itself mirrors -35), above 35 4; NaN gives 0.
int inq_pose_category_from_yaw(double yaw);

} // namespace OrvixFaceLib
