#pragma once

namespace OrvixVisionLib {
class VPoint2DVec;
class VRotation3DEuler;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

// The head's rotation seen by a pinhole camera: the sparse 3-D pose model of
// VFaceFeatures::inq_pose_model_3d matched slot by slot with a 77-point shape (both
// valid), the camera's extrinsic pose estimated from them by the pinhole camera
// (VCameraPinhole::estimate_extrinsic; focal length w on both axes, principal point
// (w/2, h/2), no distortion), its rotation as heading, attitude and bank through the
// quaternion. A shape that is not 77 points long, fewer than 7 matched slots or an image
// size that is not positive are reported and give the identity pose's angles (0, 0, 0).
OrvixVisionLib::VRotation3DEuler inq_head_pose(const OrvixVisionLib::VPoint2DVec& shape, const double camera[2]);

} // namespace OrvixFaceLib
