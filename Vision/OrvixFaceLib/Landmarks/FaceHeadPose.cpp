/*
 * Estimates how a head is turned by fitting a pinhole camera to landmarks paired with a fixed 3D
 * face model, then reading the rotation out of the camera's pose. Input that is refused and fits
 * that fail give a default-constructed VRotation3DEuler.
 */
#include "Vision/OrvixFaceLib/Landmarks/FaceHeadPose.h"

#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixVisionLib/Camera/VCameraPinhole.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DVector.h"

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

// Landmarks must come in the model's number and order, since they are matched by index; camera
// points to the image's width and height.
VRotation3DEuler inq_head_pose(const VPoint2DVec& shape, const double camera[2])
{
    const std::vector<VPoint3D> model = VFaceFeatures::inq_pose_model_3d();
    if (shape.size() != static_cast<int>(model.size())) {
        report_diagnostic("inq_head_pose -- point vectors are not the same size\n");
        return VRotation3DEuler();
    }
    const double w = camera[0], h = camera[1];
    // Written as !(w > 0.0) so that a NaN is refused along with zero and negative sizes.
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
        report_diagnostic("inq_head_pose -- the image size is not positive\n");
        return VRotation3DEuler();
    }
    // The camera's own estimate (it reports fewer than 7 pairs with both points valid and
    // keeps the identity pose); shape points that are not finite take no part.
    VPoint2DVec points(shape);
    for (int k = 0; k < points.size(); ++k)
        if (!std::isfinite(points[k].x) || !std::isfinite(points[k].y))
            points[k].valid = false;
    VCameraPinhole camera_model(w, h);
    if (camera_model.estimate_extrinsic(model, points, VArray()) < 0.0)
        return VRotation3DEuler();
    // A rotation that is not finite is stopped here, before it can turn into meaningless angles.
    const VRotation3DQuat rotation(camera_model.inq_camera_transform());
    if (!std::isfinite(rotation.w) || !std::isfinite(rotation.x) || !std::isfinite(rotation.y) ||
        !std::isfinite(rotation.z))
        return VRotation3DEuler();
    return VRotation3DEuler(rotation);
}

} // namespace OrvixFaceLib
