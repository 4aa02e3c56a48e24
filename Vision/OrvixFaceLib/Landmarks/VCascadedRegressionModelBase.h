#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VDimRedBase;
class VFile;
class VImage;
class VRect;
class VRegressMultiPredBase;
class VString;
class VTransform2DSim;
} // namespace OrvixVisionLib

namespace OrvixFaceLib {

class VCascadedRegressionResult;
class VPoseIndexedFeaturesBase;
class VPoseIndexedFeaturesStateBase;
struct VFaceDetection;

using VCascadeState = std::shared_ptr<VCascadedRegressionResult>;
using VFeatureStatePtr = std::shared_ptr<VPoseIndexedFeaturesStateBase>;
using VDimRedList = std::vector<std::shared_ptr<OrvixVisionLib::VDimRedBase>>;
using VRegressorList = std::vector<std::shared_ptr<OrvixVisionLib::VRegressMultiPredBase>>;
using VFeatureList = std::vector<std::shared_ptr<VPoseIndexedFeaturesBase>>;

// A cascade of regression stages that places a face's landmarks. During a
// fit the points are in unit patch coordinates: (0, 0) is the top-left corner
// of the normalised face patch (the face rectangle scaled by rect_scale and
// resampled into patch_size x patch_size pixels), (1, 1) its bottom-right.
// Each stage samples pose-indexed features at the points, optionally reduces
// them, predicts a displacement of every point and adds it.
//
// Models are read once (all or nothing: a body whose parts do not fit each
// other is refused and the model keeps what it had) and then shared
// read-only by every fit.
class VCascadedRegressionModelBase
{
public:
    virtual ~VCascadedRegressionModelBase() = default;

    // Runs min(stages, max_stages) stages on the state's points (unit patch
    // coordinates); returns the last feature state. An empty patch is
    // reported and moves nothing.
    virtual VFeatureStatePtr fit(const VCascadeState& state, const OrvixVisionLib::VImage& patch,
                                 int max_stages) const;
    // The same stages on several states sharing one feature state a stage;
    // the states of a stage run in parallel.
    VFeatureStatePtr fit_many(const std::vector<VCascadeState>& states, const OrvixVisionLib::VImage& patch,
                              int max_stages) const;
    // n starting states from the mean shape in copies of the face rectangle
    // moved, scaled and turned at random (draws from the vision library's
    // generator).
    std::vector<VCascadeState> init_perturbed_states(const OrvixVisionLib::VRect& face_rect, int n) const;
    // Fits the states (image coordinates) in the first one's patch; they are
    // left in unit patch coordinates and the answer maps those back into the
    // image.
    OrvixVisionLib::VTransform2DSim fit_states(const std::vector<VCascadeState>& states,
                                               const OrvixVisionLib::VRect& face_rect,
                                               const OrvixVisionLib::VImage& image) const;
    // The normalised grey patch of the face rectangle; to_patch, when given,
    // receives the similarity from image coordinates to patch pixels.
    virtual OrvixVisionLib::VImage extract_face_patch(const OrvixVisionLib::VRect& face_rect,
                                                      const VCascadedRegressionResult& state,
                                                      const OrvixVisionLib::VImage& image,
                                                      OrvixVisionLib::VTransform2DSim* to_patch) const;
    virtual VCascadeState init_average_face_points_from_face_detection(const VFaceDetection& detection) const = 0;
    virtual int inq_num_stages() const = 0;
    virtual bool read(OrvixVisionLib::VFile& file) = 0;
    virtual OrvixVisionLib::VString inq_type_name() const = 0;
    // The face box of the state's points (the refiner: its group's region).
    virtual OrvixVisionLib::VRect inq_face_rect(const VCascadedRegressionResult& state) const;
    virtual bool is_ten_point_model() const = 0;
    virtual std::shared_ptr<VPoseIndexedFeaturesBase> inq_features(const VCascadedRegressionResult& state,
                                                                   unsigned stage) const = 0;
    // The stage's regressors; weights receives the blend weights when the
    // kind blends several.
    virtual VRegressorList inq_regressors(const VCascadedRegressionResult& state, unsigned stage,
                                          OrvixVisionLib::VArray& weights) const = 0;
    virtual std::shared_ptr<OrvixVisionLib::VDimRedBase> inq_dim_red(const VCascadedRegressionResult& state,
                                                                     unsigned stage) const;
    // Adds the 2N x 1 displacement (x0, y0, ...) to the points; one of
    // another length is reported and moves nothing.
    virtual void apply_update(VCascadedRegressionResult& state, const OrvixVisionLib::VArray& update,
                              unsigned stage) const;
    // The 3 x 3 box filter of weights 1/9 in place.
    virtual void smooth_patch(OrvixVisionLib::VImage& patch) const;
    // Extension hooks for kinds that carry extra data: every kind here answers
    // with nothing (an empty handle, an empty list) and the fit never asks.
    virtual std::shared_ptr<void> inq_reserved_handle_a() const { return {}; }
    virtual std::vector<std::shared_ptr<void>> inq_reserved_list() const { return {}; }
    virtual std::shared_ptr<void> inq_reserved_handle_b() const { return {}; }

    // One stage on the state.
    void run_stage(VCascadedRegressionResult& state, int stage, const VFeatureStatePtr& features_state) const;
    // R[0]'s prediction; with two or more regressors and one weight each,
    // w0 R[0] plus w_j R[j] for every j >= 1 whose weight is above 0.05 (the
    // others are not evaluated). Without weights (no shape model to give
    // them) R[0] alone.
    static OrvixVisionLib::VArray inq_blended_prediction(const VRegressorList& regressors,
                                                         const OrvixVisionLib::VArray& features,
                                                         const OrvixVisionLib::VArray& weights);

    // The ten anchor points of a ten-point model in the 49-point layout.
    static int inq_no_initialiser_points() { return 10; }
    static OrvixVisionLib::VArray inq_initialiser_point_mask();
    // Ten points into 49 (the others absent); another count gives an empty
    // list (reported).
    static OrvixVisionLib::VPoint2DVec expand_initialiser_points(const OrvixVisionLib::VPoint2DVec& points);

    // The list records: an int32 count, then each object by its own reader.
    // A count the rest of the file cannot hold is refused.
    static bool read_dim_red_list(OrvixVisionLib::VFile& file, VDimRedList& list);
    static bool read_regressor_list(OrvixVisionLib::VFile& file, VRegressorList& list);
    static bool read_feature_list(OrvixVisionLib::VFile& file, VFeatureList& list);
    // An int32 count, then per point double x, double y, int32 flag.
    static bool read_point_vector(OrvixVisionLib::VFile& file, OrvixVisionLib::VPoint2DVec& points);

    std::uint32_t patch_size = 0;
    double rect_scale = 1.0;
    bool use_smoothing = false;
    bool append_shape = false;

protected:
    VCascadedRegressionModelBase() = default;
    VCascadedRegressionModelBase(const VCascadedRegressionModelBase&) = default;
    VCascadedRegressionModelBase& operator=(const VCascadedRegressionModelBase&) = default;

    // rect_scale, append_shape, patch_size, use_smoothing.
    bool read_settings(OrvixVisionLib::VFile& file);
    bool settings_usable() const;
    // Whether a stage's parts fit each other for states of n points: the
    // features' length (with the appended shape) is the reduction's input,
    // the reduction's output (or the features) every regressor's input, and
    // every regressor gives 2n outputs.
    bool stage_consistent(const VPoseIndexedFeaturesBase* features, const OrvixVisionLib::VDimRedBase* dim_red,
                          const VRegressorList& regressors, int n) const;
};

} // namespace OrvixFaceLib
