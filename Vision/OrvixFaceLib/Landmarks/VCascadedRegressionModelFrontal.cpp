/*
 * Supplies the cascade steps with one extractor, one regressor and at most one reduction a stage,
 * whatever the state looks like. A fit starts from the stored mean shape placed in the detected
 * rectangle, and the base class then asks for the parts stage by stage. Loading fills a temporary
 * model, checks it as a whole and only then replaces this one. The lists run in parallel: index i
 * in each belongs to stage i.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;
using OrvixVisionLib::VTransform2DSim;

VPoint2DVec VCascadedRegressionModelFrontal::placed_shape(const VPoint2DVec& shape,
                                                          const VFaceDetection& detection) const
{
    // Uses the same scale as the patch extraction, so for the same rectangle the starting points
    // return to their mean-shape places in unit coordinates. The shape point (0.5, 0.5) lands on
    // the centre of the rectangle.
    const VRect scaled = detection.rect.inq_scaled_size(rect_scale);
    const VTransform2DSim unit_to_rect(VRect(1.0, 1.0), scaled);
    return unit_to_rect * shape;
}

VCascadeState VCascadedRegressionModelFrontal::init_average_face_points_from_face_detection(
    const VFaceDetection& detection) const
{
    // Each call makes a new state with its own points, so several starts can be fitted without
    // touching each other or the mean shape.
    auto state = std::make_shared<VCascadedRegressionResult>();
    state->points = placed_shape(mean_shape, detection);
    return state;
}

VString VCascadedRegressionModelFrontal::inq_type_name() const
{
    return "frontal";
}

bool VCascadedRegressionModelFrontal::is_ten_point_model() const
{
    return !regressors.empty() && regressors.front() &&
           static_cast<int>(regressors.front()->inq_no_outputs()) == 2 * inq_no_initialiser_points();
}

std::shared_ptr<VPoseIndexedFeaturesBase> VCascadedRegressionModelFrontal::inq_features(
    const VCascadedRegressionResult&, unsigned stage) const
{
    // A stage past the end gives null, which the fitting loops take as the end of the cascade.
    return stage < features.size() ? features[stage] : nullptr;
}

VRegressorList VCascadedRegressionModelFrontal::inq_regressors(const VCascadedRegressionResult&, unsigned stage,
                                                               VArray&) const
{
    // The weights stay untouched: with a single regressor the blend returns its prediction
    // unweighted.
    if (stage >= regressors.size())
        return {};
    return {regressors[stage]};
}

std::shared_ptr<OrvixVisionLib::VDimRedBase> VCascadedRegressionModelFrontal::inq_dim_red(
    const VCascadedRegressionResult&, unsigned stage) const
{
    // An empty list means that no stage is reduced, so null is a normal answer here.
    return stage < dim_reds.size() ? dim_reds[stage] : nullptr;
}

bool VCascadedRegressionModelFrontal::read_frontal_body(VFile& file)
{
    // The && chain follows the order of the file and stops at the first failure, leaving this
    // model partly filled. That is why read calls it on a temporary.
    return read_point_vector(file, mean_shape) && read_settings(file) && read_dim_red_list(file, dim_reds) &&
           read_regressor_list(file, regressors) && read_feature_list(file, features);
}

bool VCascadedRegressionModelFrontal::cascade_consistent(const VFeatureList& f, const VRegressorList& r,
                                                         const VDimRedList& d, int n) const
{
    // Reductions come for every stage or for none; 5 stages with 3 reductions are refused, as the
    // indices would no longer match.
    if (f.empty() || r.size() != f.size() || !(d.empty() || d.size() == f.size())) {
        report_diagnostic("VCascadedRegressionModelFrontal::read -- %d stages with %d regressors and %d "
                          "reductions\n",
                          static_cast<int>(f.size()), static_cast<int>(r.size()), static_cast<int>(d.size()));
        return false;
    }
    // Stops at the first stage that does not fit, so only that one is reported.
    for (std::size_t i = 0; i < f.size(); ++i)
        if (!stage_consistent(f[i].get(), d.empty() ? nullptr : d[i].get(), {r[i]}, n)) {
            report_diagnostic("VCascadedRegressionModelFrontal::read -- the parts of stage %d do not fit each "
                              "other and %d points\n",
                              static_cast<int>(i), n);
            return false;
        }
    return true;
}

bool VCascadedRegressionModelFrontal::read(VFile& file)
{
    VCascadedRegressionModelFrontal fresh;
    // The settings are checked before the cascade. The mean shape's size is the point count each
    // stage must match, and an empty shape fails because a stage needs at least one point.
    if (!fresh.read_frontal_body(file) || !fresh.settings_usable() ||
        !fresh.cascade_consistent(fresh.features, fresh.regressors, fresh.dim_reds, fresh.mean_shape.size()))
        return false;
    *this = std::move(fresh);
    return true;
}

} // namespace OrvixFaceLib
