#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelBase.h"

namespace OrvixFaceLib {

// One cascade and one mean shape (in the unit square of the scaled face
// rectangle).
class VCascadedRegressionModelFrontal : public VCascadedRegressionModelBase
{
public:
    VCascadedRegressionModelFrontal() = default;

    VCascadeState init_average_face_points_from_face_detection(const VFaceDetection& detection) const override;
    int inq_num_stages() const override { return static_cast<int>(features.size()); }
    // mean_shape, rect_scale, append_shape, patch_size, use_smoothing, then
    // the lists of reductions, regressors and feature extractors.
    bool read(OrvixVisionLib::VFile& file) override;
    OrvixVisionLib::VString inq_type_name() const override;
    // The first regressor gives 20 outputs; false without regressors.
    bool is_ten_point_model() const override;
    std::shared_ptr<VPoseIndexedFeaturesBase> inq_features(const VCascadedRegressionResult& state,
                                                           unsigned stage) const override;
    VRegressorList inq_regressors(const VCascadedRegressionResult& state, unsigned stage,
                                  OrvixVisionLib::VArray& weights) const override;
    std::shared_ptr<OrvixVisionLib::VDimRedBase> inq_dim_red(const VCascadedRegressionResult& state,
                                                             unsigned stage) const override;

    VFeatureList features;
    VRegressorList regressors;
    VDimRedList dim_reds;
    OrvixVisionLib::VPoint2DVec mean_shape;

protected:
    // The frontal body into this model (no checks).
    bool read_frontal_body(OrvixVisionLib::VFile& file);
    // The cascade's lists fit each other and states of n points.
    bool cascade_consistent(const VFeatureList& f, const VRegressorList& r, const VDimRedList& d, int n) const;
    // The mean shape placed in the detection's scaled rectangle.
    OrvixVisionLib::VPoint2DVec placed_shape(const OrvixVisionLib::VPoint2DVec& shape,
                                             const VFaceDetection& detection) const;
};

} // namespace OrvixFaceLib
