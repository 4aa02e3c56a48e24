#pragma once

namespace OrvixVisionLib {
class VContourVec;
class VPoint2DVec;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;
class Skeleton;

// Small outline pieces that the body model's warp contours add to its side
// outlines. They need the five standard curve sets (0 right arm, 1 left
// arm, 2 torso, 3 right leg, 4 left leg); a missing set is reported by the
// model and the piece is left out.

// For right_upper_arm then left_upper_arm, when the bone is valid, the
// two-point contour from (shoulder - (1, 0)) to (shoulder + (1, 0)) at the
// right, respectively left, shoulder.
OrvixVisionLib::VContourVec inq_shoulder_marks(const BodyModel& model);
// With P0 and P1 the torso curves' spline points at parameter (n + 1) x:
// (2 P0 + P1) / 3, (P0 + P1) / 2, (P0 + 2 P1) / 3.
OrvixVisionLib::VPoint2DVec inq_torso_cross_points(const BodyModel& model, double x);
// Whether the line from the first to the third cross point is free of the
// arms lying in front of the torso (by the bone priority order).
bool is_torso_cross_line_clear(const BodyModel& model, double x);
// The three cross points of the model as an open contour when the line is
// clear in the other model (the model itself when null); else nothing.
OrvixVisionLib::VContourVec inq_torso_cross_line(const BodyModel& model, const BodyModel* other, double x);
// Joins each upper-leg outline to the torso outline on the same side of the
// image (the pairing follows whether the skeleton's hips are reversed): the
// first contour of the leg's source list is taken out of it and appended to
// the last contour of the torso's target list, whose last point moves to the
// middle of the gap. A pair is joined only when its leg curve is visible at
// its start and its torso curve at its end, and both lists hold a contour.
void join_leg_and_torso_outlines(const BodyModel& model, OrvixVisionLib::VContourVec& target_1,
                                 OrvixVisionLib::VContourVec& source_1_reversed, OrvixVisionLib::VContourVec& target_0,
                                 OrvixVisionLib::VContourVec& source_0_reversed,
                                 OrvixVisionLib::VContourVec& source_1_normal,
                                 OrvixVisionLib::VContourVec& source_0_normal, const Skeleton& skeleton);

} // namespace BodySculpting
