#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelBase.h"

namespace OrvixFaceLib {

class VFaceShapeModelBase;

// A cascade whose stages blend one regressor per view of a face shape
// model by the shape's view probabilities.
class VCascadedRegressionModelUpdater : public VCascadedRegressionModelBase
{
public:
    VCascadedRegressionModelUpdater() = default;

    // Reported; an empty state.
    VCascadeState init_average_face_points_from_face_detection(const VFaceDetection& detection) const override;
    int inq_num_stages() const override { return static_cast<int>(stage_regressors.size()); }
    // rect_scale, append_shape, patch_size, use_smoothing, then the counted
    // groups of reduction, regressor and feature lists. Every stage needs a
    // feature extractor and at least one regressor, all its regressors the
    // same outputs; the shape model is reset.
    bool read(OrvixVisionLib::VFile& file) override;
    OrvixVisionLib::VString inq_type_name() const override;
    bool is_ten_point_model() const override;
    std::shared_ptr<VPoseIndexedFeaturesBase> inq_features(const VCascadedRegressionResult& state,
                                                           unsigned stage) const override;
    VRegressorList inq_regressors(const VCascadedRegressionResult& state, unsigned stage,
                                  OrvixVisionLib::VArray& weights) const override;
    std::shared_ptr<OrvixVisionLib::VDimRedBase> inq_dim_red(const VCascadedRegressionResult& state,
                                                             unsigned stage) const override;

    // The view probabilities of the points as a column; empty without a
    // shape model.
    OrvixVisionLib::VArray inq_view_weights(const OrvixVisionLib::VPoint2DVec& points) const;

    std::vector<VRegressorList> stage_regressors;
    std::shared_ptr<VFaceShapeModelBase> shape_model;
    std::vector<VDimRedList> stage_dim_reds;
    std::vector<VFeatureList> stage_features;
};

} // namespace OrvixFaceLib
