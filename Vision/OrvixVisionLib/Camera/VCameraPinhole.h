#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLin.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"

#include <vector>

namespace OrvixVisionLib {

// A camera that projects 3-D points into an image.
class VCameraBase
{
public:
    virtual ~VCameraBase();

    virtual VPoint2D project_point(const VPoint3D& point) const = 0;
    virtual void calibrate(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d) = 0;
    // Valid points projected; an invalid one gives (0, 0) invalid.
    virtual VPoint2DVec project_points(const std::vector<VPoint3D>& points) const;

    // The mean distance between the projections of the pairs whose two points
    // are valid and their 2-D points; -1 when the lengths differ or no pair
    // is valid (reported).
    double compute_mean_reprojection_error(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d) const;
};

// The pinhole camera with two radial distortion terms. Its pose maps model
// points X to camera coordinates R X + t; pixels are K (d x', d y') with
// x' = x / z, y' = y / z and d = 1 + k1 r^2 + k2 r^4.
//
// estimate_extrinsic finds the pose from matched 3-D and 2-D points (a
// linear estimate refined by L-BFGS on the reprojection error);
// calibrate and calibrate_views also find the intrinsics and distortion from
// one view of a 3-D target or several views of a planar one (z = 0).
class VCameraPinhole : public VOptNonLin, public VCameraBase
{
public:
    VCameraPinhole() = default;
    VCameraPinhole(const VCameraIntrinsic& intrinsics_in, const VTransform3DEuc& pose_in, double k1_in, double k2_in);
    // fx = fy = width, the principal point at the centre, no distortion.
    explicit VCameraPinhole(const double size[2]);
    VCameraPinhole(double width, double height);
    VCameraPinhole(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d);
    ~VCameraPinhole() override;

    void set_extrinsic(const VTransform3DEuc& pose_in) { pose = pose_in; }
    void set_intrinsics(const VCameraIntrinsic& intrinsics_in) { intrinsics = intrinsics_in; }
    // The pose: model to camera coordinates.
    VTransform3DEuc inq_camera_transform() const { return pose; }
    const VCameraIntrinsic& inq_intrinsics() const { return intrinsics; }

    // No test for z = 0.
    VPoint2D project_point(const VPoint3D& point) const override;
    void calibrate(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d) override;
    void calibrate_views(const std::vector<std::vector<VPoint3D>>& points_3d, const std::vector<VPoint2DVec>& points_2d);

    // The final extrinsic cost, or -1 (reported, pose unchanged) for vectors
    // of different lengths or fewer than 7 pairs with both points valid.
    // Weights of the input length weight the squared distances; otherwise
    // the weights stored earlier stay.
    double estimate_extrinsic(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d,
                              const VArray& weights_in);
    double refine_extrinsic();

    double inq_cost() override;
    double inq_extrinsic_cost();

    // Steps of the estimations, public for the tests.
    double estimate_planar_pose(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d);
    bool refine_intrinsics(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d);
    double optimise_all(std::vector<VTransform3DEuc>& poses);

    VTransform3DEuc pose;
    VCameraIntrinsic intrinsics;
    double k1 = 0.0;
    double k2 = 0.0;
    double pose_weight = 0.0;
    std::vector<std::vector<VPoint3D>> view_points_3d;
    std::vector<VPoint2DVec> view_points_2d;
    VArray weights;
    bool extrinsic_only = false;

private:
    // The linear estimate of the pose from the kept pairs.
    void estimate_linear_pose(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d);
    double refine_pose(const std::vector<VPoint3D>& points_3d, const VPoint2DVec& points_2d);
};

} // namespace OrvixVisionLib
