#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"

namespace OrvixFaceLib {

// A frontal and a profile cascade chosen by the head yaw: a face turned
// beyond yaw_threshold uses the profile cascade, one turned the other way
// (yaw below -yaw_threshold) is fitted mirrored and mirrored back.
class VCascadedRegressionModelMultiYaw : public VCascadedRegressionModelFrontal
{
public:
    VCascadedRegressionModelMultiYaw() = default;

    VFeatureStatePtr fit(const VCascadeState& state, const OrvixVisionLib::VImage& patch,
                         int max_stages) const override;
    OrvixVisionLib::VImage extract_face_patch(const OrvixVisionLib::VRect& face_rect,
                                              const VCascadedRegressionResult& state,
                                              const OrvixVisionLib::VImage& image,
                                              OrvixVisionLib::VTransform2DSim* to_patch) const override;
    VCascadeState init_average_face_points_from_face_detection(const VFaceDetection& detection) const override;
    bool read(OrvixVisionLib::VFile& file) override;
    OrvixVisionLib::VString inq_type_name() const override;
    std::shared_ptr<VPoseIndexedFeaturesBase> inq_features(const VCascadedRegressionResult& state,
                                                           unsigned stage) const override;
    VRegressorList inq_regressors(const VCascadedRegressionResult& state, unsigned stage,
                                  OrvixVisionLib::VArray& weights) const override;
    std::shared_ptr<OrvixVisionLib::VDimRedBase> inq_dim_red(const VCascadedRegressionResult& state,
                                                             unsigned stage) const override;

    bool is_profile(const VCascadedRegressionResult& state) const;

    VFeatureList profile_features;
    VRegressorList profile_regressors;
    VDimRedList profile_dim_reds;
    OrvixVisionLib::VPoint2DVec profile_mean_shape;
    // Radians; not stored in the file.
    double yaw_threshold = 0.35;
};

} // namespace OrvixFaceLib
