/*
 * Supplies a cascade whose stages hold several regressors, to be blended by how well the current
 * shape matches each view of a face shape model. For a given stage the lookups hand out the first
 * feature extractor, the first reduction and the complete regressor list, together with weights
 * worked out from the state's points. Loading reads the three parts as separate lists of stages,
 * checks that they fit together and only then replaces the model. The shape model is not part of
 * the stored data, so it has to be attached after loading.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelUpdater.h"

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelMultiView.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesBase.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Learning/VDimRedBase.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VString;

namespace {

// Reads a stage count and then one list per stage through read_list, so the same code serves
// reductions, regressors and features. After a failure, groups may hold the stages read so far;
// the caller discards them.
template <class List, class ReadList>
bool read_groups(VFile& file, std::vector<List>& groups, ReadList read_list)
{
    groups.clear();
    int count = 0;
    if (!file.read(count))
        return false;
    // The count is checked before anything is read, allowing at least four bytes for each list.
    // With 40 bytes left, 10 stages pass and 11 are refused, so a damaged count cannot start a
    // huge loop.
    if (count < 0 || count > file.inq_bytes_left() / 4) {
        report_diagnostic("VCascadedRegressionModelUpdater::read -- %d stages cannot be stored in the rest of the "
                          "file\n",
                          count);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        List list;
        if (!read_list(file, list))
            return false;
        groups.push_back(std::move(list));
    }
    return true;
}

} // namespace

VCascadeState VCascadedRegressionModelUpdater::init_average_face_points_from_face_detection(
    const VFaceDetection&) const
{
    report_diagnostic("VCascadedRegressionModelUpdater::init_average_face_points_from_face_detection - function not "
                      "implemented for this model");
    return std::make_shared<VCascadedRegressionResult>();
}

VString VCascadedRegressionModelUpdater::inq_type_name() const
{
    return "updater";
}

bool VCascadedRegressionModelUpdater::is_ten_point_model() const
{
    // Each point takes two outputs, x and y, so the first regressor's output count shows which
    // point layout the cascade works on. The tests before it guard against an empty model, an
    // empty first stage and a null regressor, and must stay in this order.
    return !stage_regressors.empty() && !stage_regressors.front().empty() && stage_regressors.front().front() &&
           static_cast<int>(stage_regressors.front().front()->inq_no_outputs()) == 2 * inq_no_initialiser_points();
}

std::shared_ptr<VPoseIndexedFeaturesBase> VCascadedRegressionModelUpdater::inq_features(
    const VCascadedRegressionResult&, unsigned stage) const
{
    // Either a missing stage or a stage with an empty list gives a null pointer.
    if (stage >= stage_features.size() || stage_features[stage].empty())
        return {};
    return stage_features[stage].front();
}

VRegressorList VCascadedRegressionModelUpdater::inq_regressors(const VCascadedRegressionResult& state,
                                                               unsigned stage, VArray& weights) const
{
    // The weights come from the points as they are at this call, so they can change from stage to
    // stage as the shape moves. They are set even when the stage is out of range and the returned
    // list is empty.
    weights = inq_view_weights(state.points);
    return stage < stage_regressors.size() ? stage_regressors[stage] : VRegressorList();
}

std::shared_ptr<OrvixVisionLib::VDimRedBase> VCascadedRegressionModelUpdater::inq_dim_red(
    const VCascadedRegressionResult&, unsigned stage) const
{
    if (stage >= stage_dim_reds.size() || stage_dim_reds[stage].empty())
        return {};
    return stage_dim_reds[stage].front();
}

VArray VCascadedRegressionModelUpdater::inq_view_weights(const VPoint2DVec& points) const
{
    if (!shape_model)
        return VArray();
    // The cast is valid only because the model type has been checked. The derived pointer is
    // needed for the call with a third argument; other shape models take the two-argument form.
    const auto* multi = shape_model->inq_model_type() == VFaceShapeModelBase::multi_view
                            ? static_cast<const VFaceShapeModelMultiView*>(shape_model.get())
                            : nullptr;
    OrvixVisionLib::VProbModelCat p;
    if (points.size() == inq_no_initialiser_points()) {
        // The initialiser's reduced point set is expanded to a full shape before the shape model
        // sees it, and it uses its own arguments, different from those for a full shape.
        const VPoint2DVec q = expand_initialiser_points(points);
        p = multi ? multi->inq_view_probabilities(q, 1, 0.25) : shape_model->inq_view_probabilities(q, 1);
    } else {
        p = multi ? multi->inq_view_probabilities(points, 80, 0.05) : shape_model->inq_view_probabilities(points, 80);
    }
    return p.inq_probabilities();
}

bool VCascadedRegressionModelUpdater::read(VFile& file)
{
    VCascadedRegressionModelUpdater fresh;
    if (!fresh.read_settings(file) || !read_groups(file, fresh.stage_dim_reds, read_dim_red_list) ||
        !read_groups(file, fresh.stage_regressors, read_regressor_list) ||
        !read_groups(file, fresh.stage_features, read_feature_list) || !fresh.settings_usable())
        return false;
    const std::size_t stages = fresh.stage_regressors.size();
    // The regressor lists define the number of stages, as in inq_num_stages. Extra feature lists
    // are accepted, but too few are refused, and so is a model without stages.
    bool ok = stages > 0 && fresh.stage_features.size() >= stages;
    for (std::size_t i = 0; ok && i < stages; ++i) {
        const VRegressorList& r = fresh.stage_regressors[i];
        ok = !r.empty() && r.front() && !fresh.stage_features[i].empty();
        // The point count follows from the first regressor: 98 outputs mean 49 points. The guard
        // on ok avoids touching a missing regressor.
        const int n = ok ? static_cast<int>(r.front()->inq_no_outputs()) / 2 : 0;
        // A reduction is optional: a stage without one passes null to the check instead of
        // failing.
        const OrvixVisionLib::VDimRedBase* d =
            i < fresh.stage_dim_reds.size() && !fresh.stage_dim_reds[i].empty() ? fresh.stage_dim_reds[i].front().get()
                                                                                 : nullptr;
        // Testing ok first matters, since front() on an empty feature list would be undefined
        // behaviour.
        ok = ok && fresh.stage_consistent(fresh.stage_features[i].front().get(), d, r, n);
    }
    if (!ok) {
        report_diagnostic("VCascadedRegressionModelUpdater::read -- the stages' parts do not fit each other\n");
        return false;
    }
    *this = std::move(fresh);
    return true;
}

} // namespace OrvixFaceLib
