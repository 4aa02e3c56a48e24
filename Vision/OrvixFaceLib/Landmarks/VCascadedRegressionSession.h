#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelBase.h"

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VImage;
class VPoint2DVec;
class VRect;
class VTransform2DSim;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VCascadedRegressionModelRefiner;
class VCascadedRegressionResult;
class VFFInitBase;
class VFaceShapeModelBase;
class VPoseIndexedFeaturesStateBase;
struct VFaceDetection;

// What the last fit of a session left: its feature state and the similarity
// from image coordinates to patch pixels.
class VCascadedRegressionSessionState
{
public:
    const std::shared_ptr<VPoseIndexedFeaturesStateBase>& inq_features_state() const { return features_state; }

    std::shared_ptr<VPoseIndexedFeaturesStateBase> features_state;
    std::shared_ptr<OrvixVisionLib::VTransform2DSim> transform;
};

// One photograph's landmark fits: a starting shape from the initialiser (or
// the main model's mean shape in the face rectangle), the main cascade in
// the normalised patch, then each refiner on its landmark group. Results are
// in image coordinates. Used by one thread at a time.
class VCascadedRegressionSession
{
public:
    VCascadedRegressionSession(std::shared_ptr<const VCascadedRegressionModelBase> model_in,
                               std::shared_ptr<const OrvixVisionLib::VImage> image_in,
                               std::shared_ptr<VFFInitBase> initialiser_in,
                               std::vector<std::shared_ptr<const VCascadedRegressionModelRefiner>> refiners_in);
    VCascadedRegressionSession(std::shared_ptr<const VCascadedRegressionModelBase> model_in,
                               std::shared_ptr<const OrvixVisionLib::VImage> image_in);

    // An empty pointer when no starting shape can be had (reported by the
    // model) or there is no image.
    std::shared_ptr<VCascadedRegressionResult> fit_from_face_detection(const VFaceDetection& detection,
                                                                       int max_stages);
    std::shared_ptr<VCascadedRegressionResult> fit_from_points(const OrvixVisionLib::VPoint2DVec& points,
                                                               int max_stages);
    // Fits the state in place in the rectangle's patch; with max_stages
    // above the main model's stage count the refiners follow. A refiner
    // without a region (the eyebrows) is skipped with a report.
    void run_cascade(VCascadedRegressionResult& state, const OrvixVisionLib::VRect& face_rect,
                     unsigned max_stages);

    // n fits from perturbed starts in one patch; their mean shape, mapped
    // into the image, when their spread (inq_shape_spread) is below
    // max_spread, else null.
    std::shared_ptr<VCascadedRegressionResult> fit_multi_start(const OrvixVisionLib::VRect& face_rect,
                                                               double max_spread, int n);
    // result's points become the mean fit of n starts drawn near p by the
    // session's shape model (p itself is fitted too); without a shape model
    // result is left as it is (reported).
    void fit_perturbed_starts(VCascadedRegressionResult& result, const OrvixVisionLib::VPoint2DVec& p, int n);

    const std::shared_ptr<const VCascadedRegressionModelBase>& inq_model() const { return model; }
    const std::shared_ptr<VCascadedRegressionSessionState>& inq_session_state() const { return session_state; }

    std::shared_ptr<const VCascadedRegressionModelBase> model;
    std::vector<std::shared_ptr<const VCascadedRegressionModelRefiner>> refiners;
    std::shared_ptr<VFaceShapeModelBase> shape_model;
    std::shared_ptr<const OrvixVisionLib::VImage> image;
    std::shared_ptr<VCascadedRegressionSessionState> session_state;
    std::shared_ptr<VFFInitBase> initialiser;
};

} // namespace OrvixFaceLib
