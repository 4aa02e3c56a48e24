/*
 * Runs one of two landmark cascades, picked by the size of the yaw that the state carries. The
 * starting state is placed from the matching mean shape and given the detection's yaw; after that
 * the stage lookups consult this yaw and either pass to the frontal base class or serve the
 * profile lists. Patch extraction and fitting form a pair: one flips the patch for a yaw below the
 * negative threshold, the other flips the fitted points back, so both must test the same
 * condition.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelMultiYaw.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesBase.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <cmath>

namespace OrvixFaceLib {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;
using OrvixVisionLib::VTransform2DSim;

bool VCascadedRegressionModelMultiYaw::is_profile(const VCascadedRegressionResult& state) const
{
    // Both turning directions count, and the comparison is strict: with the default threshold of
    // 0.35, yaws of 0.4 and -0.4 are profile, while exactly 0.35 still takes the frontal cascade.
    return std::abs(state.yaw) > yaw_threshold;
}

VFeatureStatePtr VCascadedRegressionModelMultiYaw::fit(const VCascadeState& state, const VImage& patch,
                                                       int max_stages) const
{
    VFeatureStatePtr fs = VCascadedRegressionModelBase::fit(state, patch, max_stages);
    // The patch of a face turned the other way was mirrored: so are the points.
    if (state && state->yaw < -yaw_threshold)
        for (int i = 0; i < state->points.size(); ++i) {
            // The patch is one unit wide here, so x = 0.2 becomes 0.8 and y stays as it is.
            VPoint2D& p = state->points[i];
            p = VPoint2D(1.0 - p.x, p.y);
        }
    return fs;
}

VImage VCascadedRegressionModelMultiYaw::extract_face_patch(const VRect& face_rect,
                                                            const VCascadedRegressionResult& state,
                                                            const VImage& image, VTransform2DSim* to_patch) const
{
    VImage patch = VCascadedRegressionModelBase::extract_face_patch(face_rect, state, image, to_patch);
    // The flip comes after to_patch has been filled and does not change it, so to_patch still
    // describes the unflipped patch. The points are therefore flipped back in fit, before a caller
    // applies the inverse of to_patch.
    if (state.yaw < -yaw_threshold)
        patch.flip_x();
    return patch;
}

VCascadeState VCascadedRegressionModelMultiYaw::init_average_face_points_from_face_detection(
    const VFaceDetection& detection) const
{
    auto state = std::make_shared<VCascadedRegressionResult>();
    const bool profile = std::abs(detection.yaw_mean) > yaw_threshold;
    state->points = placed_shape(profile ? profile_mean_shape : mean_shape, detection);
    // The stage lookups, the flip and its undoing read the yaw from the state; left at 0, a turned
    // face would go through the frontal cascade although it started from the profile mean shape.
    state->yaw = detection.yaw_mean;
    return state;
}

VString VCascadedRegressionModelMultiYaw::inq_type_name() const
{
    return "multi_yaw";
}

std::shared_ptr<VPoseIndexedFeaturesBase> VCascadedRegressionModelMultiYaw::inq_features(
    const VCascadedRegressionResult& state, unsigned stage) const
{
    if (!is_profile(state))
        return VCascadedRegressionModelFrontal::inq_features(state, stage);
    return stage < profile_features.size() ? profile_features[stage] : nullptr;
}

VRegressorList VCascadedRegressionModelMultiYaw::inq_regressors(const VCascadedRegressionResult& state,
                                                                unsigned stage, VArray& weights) const
{
    if (!is_profile(state))
        return VCascadedRegressionModelFrontal::inq_regressors(state, stage, weights);
    // A profile stage has a single regressor, so weights is left as the caller passed it. A stage
    // past the end gives an empty list.
    if (stage >= profile_regressors.size())
        return {};
    return {profile_regressors[stage]};
}

std::shared_ptr<OrvixVisionLib::VDimRedBase> VCascadedRegressionModelMultiYaw::inq_dim_red(
    const VCascadedRegressionResult& state, unsigned stage) const
{
    if (!is_profile(state))
        return VCascadedRegressionModelFrontal::inq_dim_red(state, stage);
    return stage < profile_dim_reds.size() ? profile_dim_reds[stage] : nullptr;
}

bool VCascadedRegressionModelMultiYaw::read(VFile& file)
{
    // Everything is read into a separate object, so a failure at any point leaves this model as it
    // was, although the file position has moved on.
    VCascadedRegressionModelMultiYaw fresh;
    // The threshold is not in the file. Without this copy the final move would put the default
    // back over a value set by the caller.
    fresh.yaw_threshold = yaw_threshold;
    // The order of these calls is the order of the data in the file: frontal body, profile mean
    // shape, reductions, regressors, features. The first failure stops the reading.
    if (!fresh.read_frontal_body(file) || !read_point_vector(file, fresh.profile_mean_shape) ||
        !read_dim_red_list(file, fresh.profile_dim_reds) || !read_regressor_list(file, fresh.profile_regressors) ||
        !read_feature_list(file, fresh.profile_features) || !fresh.settings_usable())
        return false;
    // Both cascades fit states of their own mean shape's size; the stage
    // counts agree, since the stage loop counts the frontal stages.
    if (fresh.profile_mean_shape.size() != fresh.mean_shape.size() ||
        fresh.profile_features.size() != fresh.features.size() ||
        !fresh.cascade_consistent(fresh.features, fresh.regressors, fresh.dim_reds, fresh.mean_shape.size()) ||
        !fresh.cascade_consistent(fresh.profile_features, fresh.profile_regressors, fresh.profile_dim_reds,
                                  fresh.profile_mean_shape.size())) {
        OrvixVisionLib::report_diagnostic(
            "VCascadedRegressionModelMultiYaw::read -- the frontal and profile cascades do not agree\n");
        return false;
    }
    *this = std::move(fresh);
    return true;
}

} // namespace OrvixFaceLib
