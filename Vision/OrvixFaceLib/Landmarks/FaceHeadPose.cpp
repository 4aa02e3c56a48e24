#include "Vision/OrvixFaceLib/Landmarks/FaceHeadPose.h"

#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DVector.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

VRotation3DEuler inq_head_pose(const VPoint2DVec& shape, const double camera[2])
{
    const std::vector<VPoint3D> model = VFaceFeatures::inq_pose_model_3d();
    if (shape.size() != static_cast<int>(model.size())) {
        report_diagnostic("inq_head_pose -- point vectors are not the same size\n");
        return VRotation3DEuler();
    }
    const double w = camera[0], h = camera[1];
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) {
        report_diagnostic("inq_head_pose -- the image size is not positive\n");
        return VRotation3DEuler();
    }
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    for (int k = 0; k < shape.size(); ++k) {
        const VPoint3D& m = model[static_cast<std::size_t>(k)];
        if (m.valid && shape[k].valid && std::isfinite(shape[k].x) && std::isfinite(shape[k].y)) {
            object.emplace_back(m.x, m.y, m.z);
            image.emplace_back(shape[k].x, shape[k].y);
        }
    }
    if (object.size() < 7) {
        report_diagnostic("inq_head_pose -- not enough points to estimate pose\n");
        return VRotation3DEuler();
    }
    const cv::Matx33d intrinsic(w, 0.0, w / 2.0, 0.0, w, h / 2.0, 0.0, 0.0, 1.0);
    cv::Vec3d rotation, translation;
    if (!cv::solvePnP(object, image, intrinsic, cv::noArray(), rotation, translation, false, cv::SOLVEPNP_ITERATIVE) ||
        !std::isfinite(rotation[0]) || !std::isfinite(rotation[1]) || !std::isfinite(rotation[2]))
        return VRotation3DEuler();
    return VRotation3DEuler(VRotation3DQuat(VPoint3D(rotation[0], rotation[1], rotation[2])));
}

} // namespace OrvixFaceLib
