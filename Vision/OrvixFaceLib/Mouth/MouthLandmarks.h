#pragma once

#include <cstdint>

namespace OrvixVisionLib {
class VPoint2DVec;
class VTransform2DAff;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The mouth part of the 77-point face shape and the mouth frame.
//
// Landmark indices (from 0): 59 and 65 are the left and right mouth corners,
// 60 ... 64 the outer edge of the upper lip (left to right), 68, 67, 66 its
// inner edge, 69, 70, 71 the inner edge of the lower lip and 76 ... 72 its
// outer edge (left to right). The lip lines run from the left corner to the
// right one. The point-list functions do not check that the vector holds 77
// points; callers do (see has_mouth_landmarks).
//
// The mouth frame is a small W x H image (100 x 80 here) in which the two
// corners lie on one row just outside the left and right edges and the
// middle of the lower lip one fifth of the height above the bottom; y grows
// downwards.

// True when the vector holds the 77 points whose mouth part these functions read.
bool has_mouth_landmarks(const OrvixVisionLib::VPoint2DVec& landmarks);

// 59, 60, 61, 62, 63, 64, 65.
OrvixVisionLib::VPoint2DVec inq_outer_upper_lip_points(const OrvixVisionLib::VPoint2DVec& landmarks);
// 59, 68, 67, 66, 65.
OrvixVisionLib::VPoint2DVec inq_inner_upper_lip_points(const OrvixVisionLib::VPoint2DVec& landmarks);
// 59, 69, 70, 71, 65.
OrvixVisionLib::VPoint2DVec inq_inner_lower_lip_points(const OrvixVisionLib::VPoint2DVec& landmarks);
// 59, 76, 75, 74, 73, 72, 65.
OrvixVisionLib::VPoint2DVec inq_outer_lower_lip_points(const OrvixVisionLib::VPoint2DVec& landmarks);
// 59, (68 + 69) / 2, (67 + 70) / 2, (66 + 71) / 2, 65: where closed lips meet.
OrvixVisionLib::VPoint2DVec inq_closed_mouth_line_points(const OrvixVisionLib::VPoint2DVec& landmarks);
// 59, 65.
OrvixVisionLib::VPoint2DVec inq_mouth_corner_points(const OrvixVisionLib::VPoint2DVec& landmarks);

// The closed-mouth shape: the outer upper line (7), the three middle points
// of the closed-mouth line, the five middle points of the outer lower line:
// 15 points.
OrvixVisionLib::VPoint2DVec inq_closed_lip_shape_points(const OrvixVisionLib::VPoint2DVec& landmarks);
// The open-mouth shape: the outer upper line (7); 68, 67, 66; 69, 70, 71;
// 76, 75, 74, 73, 72: 18 points.
OrvixVisionLib::VPoint2DVec inq_open_lip_shape_points(const OrvixVisionLib::VPoint2DVec& landmarks);

// A copy whose inner lip lines are pulled at least 2 gap apart (each upper
// inner point gap above the higher of the pair, each lower one gap below the
// lower), with the outer upper points 60 ... 63 raised to the top of the inner
// upper line and the outer lower points 72 ... 76 lowered to the bottom of the
// inner lower line where they lie inside them. x is never changed; 64 is
// left as it is.
OrvixVisionLib::VPoint2DVec separate_inner_lip_points(const OrvixVisionLib::VPoint2DVec& landmarks, std::int32_t gap);

// The affine transform from image coordinates into the W x H mouth frame:
// corner 59 goes to (-1, row), corner 65 to (W, row) and landmark 74 to
// (x74, H - H/5), where x74 = (W - 1) t truncated (t the projection parameter
// of 74 on the corner segment) and the corner row lies between H/5 and
// H/5 + 0.6 H, lower the thicker the upper lip is against the lower one
// (H/5 when the upper lip lies below the corner line, or when both lips
// have no height). mapped receives every landmark mapped by it.
//
// False, with the identity and the landmarks copied as they are, when the
// shape has fewer than 77 points, the corners coincide, or the three points
// lie on one line (no frame can be made from them).
bool compute_mouth_frame(const OrvixVisionLib::VPoint2DVec& landmarks, int width, int height,
                         OrvixVisionLib::VTransform2DAff& transform, OrvixVisionLib::VPoint2DVec& mapped);

} // namespace OrvixFaceLib
