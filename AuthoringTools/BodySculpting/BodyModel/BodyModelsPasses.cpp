// The passes that run one estimation or maintenance step over every person of
// a body-model set: curve statistics, missing curve sets, refits, hands and
// feet, skin maps, and the curve-set positioners' Gaussians in their stream
// form. Analysis of the photograph runs at the project's working pyramid
// level on a copy of each person scaled down to it; results are scaled back.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinProbabilityEstimate.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveImageFitter.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinMapEstimator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <algorithm>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The image width for which a person's mirrored copy is made.
constexpr double mirrored_copy_width = 800.0;

// The project's female statistics for a person whose face record says female,
// the male ones for everyone else; null without a project.
BodyCurveSetComputeStats* chosen_statistics(const BodyModelProject* project, const BodyModel& model)
{
    if (!project)
        return nullptr;
    const bool female = model.inq_face() && model.inq_face()->is_female();
    return female ? project->inq_female_curve_stats() : project->inq_male_curve_stats();
}

// The project's photograph, or null with a report naming the pass.
const BodyModelProjectImage* photograph(const BodyModelProject* project, const char* pass)
{
    const BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    if (!image || !image->has_image()) {
        report_diagnostic("BodyModels::%s -- no photograph to estimate from\n", pass);
        return nullptr;
    }
    return image;
}

// 2 to the power of the working level as an integer: how much larger the
// photograph is than its working image.
int working_scale(const BodyModelProjectImage& image)
{
    return static_cast<int>(image.inq_working_level_scale());
}

// A copy of the person (without its skin map) in working-image coordinates.
std::unique_ptr<BodyModel> working_copy(const BodyModel& model, int scale)
{
    std::unique_ptr<BodyModel> copy = model.clone();
    if (scale != 1)
        copy->scale(1.0 / scale);
    return copy;
}

// A person whose skin map still needs an estimate (the map is made on first
// use).
bool needs_skin_estimate(BodyModel& model)
{
    return !model.inq_skin_map().is_initialised() && model.inq_no_curves() > 0;
}

bool anyone_needs_skin_estimate(const std::vector<std::unique_ptr<BodyModel>>& models)
{
    return std::any_of(models.begin(), models.end(), [](const auto& model) { return needs_skin_estimate(*model); });
}

// The estimate resized to the photograph becomes the person's probability
// map; an edit map is made only when the person has none. The resize
// replicates the border pixels (an affine warp that is zero outside the
// source would fade the last rows and columns of a map scaled up). An empty
// estimate leaves the map as it is.
void store_skin_estimate(BodyModel& model, const VImage& estimate, const BodyModelProjectImage& image)
{
    if (estimate.is_empty())
        return;
    model.inq_skin_map().set_probability_image(
        estimate.inq_resized_cv(image.inq_image_width(), image.inq_image_height()));
}

} // namespace

void BodyModels::compute_curve_stats()
{
    if (!project) {
        report_diagnostic("BodyModels::compute_curve_stats -- project not specified\n");
        return;
    }
    for (const auto& model : body_models)
        model->set_curve_statistics(chosen_statistics(project, *model));
}

void BodyModels::build_missing_curve_sets(BodyCurveImageFitter* fitter)
{
    for (const auto& model : body_models) {
        if (model->inq_no_curves() > 0)
            continue;
        BodyCurveSetComputeStats* statistics = chosen_statistics(project, *model);
        model->rebuild_curve_sets(statistics);
        const bool from_statistics = statistics && !statistics->is_empty();
        for (int j = 0; j < model->inq_no_curves(); ++j) {
            BodyCurveSet* set = model->inq_curve(j);
            if (from_statistics)
                set->inq_positioner()->update_curves();
            if (fitter) {
                fitter->fit_curve_set(*set);
                set->update_validity();
            }
        }
    }
}

void BodyModels::rebuild_curves()
{
    for (BodyCurveSet* set : inq_curve_sets())
        set->apply_positioner();
}

void BodyModels::update_positioner_means()
{
    for (BodyCurveSet* set : inq_curve_sets())
        set->update_positioner_mean();
}

void BodyModels::compute_hands_feet()
{
    // Without a photograph the models' own coordinates are the working ones.
    const BodyModelProjectImage* image = project ? project->inq_image() : nullptr;
    const int scale = image && image->has_image() ? working_scale(*image) : 1;
    for (const auto& model : body_models) {
        HandsFeet& record = model->inq_hands_feet();
        if (record.inq_initialised() || model->inq_no_curves() == 0)
            continue;
        VContourVec regions = working_copy(*model, scale)->compute_hand_foot_contours();
        for (int i = 0; i < regions.size(); ++i)
            regions[i] *= scale;
        record = HandsFeet(regions);
    }
}

void BodyModels::compute_skin_maps_gaussian()
{
    if (!anyone_needs_skin_estimate(body_models))
        return;
    const BodyModelProjectImage* image = photograph(project, "compute_skin_maps_gaussian");
    if (!image)
        return;
    const SkinMapEstimator::GaussianSkinMap gaussian = SkinMapEstimator::acquire_gaussian_skin_map();
    if (!gaussian)
        return;
    const int scale = working_scale(*image);
    const VImage working = image->inq_working_vimage();
    for (const auto& model : body_models) {
        if (!needs_skin_estimate(*model))
            continue;
        store_skin_estimate(*model, gaussian(working, *working_copy(*model, scale)), *image);
    }
}

void BodyModels::estimate_skin_maps(VBodySkinDetectionTF* skin_model, bool whole_image)
{
    if (!anyone_needs_skin_estimate(body_models))
        return;
    if (!skin_model) {
        report_diagnostic("BodyModels::estimate_skin_maps -- no skin model\n");
        return;
    }
    const BodyModelProjectImage* image = photograph(project, "estimate_skin_maps");
    if (!image)
        return;
    const int scale = working_scale(*image);
    const VImage working = image->inq_working_vimage();
    // The whole-image estimate is the same for every person: run once.
    VImage whole;
    for (const auto& model : body_models) {
        if (!needs_skin_estimate(*model))
            continue;
        if (whole_image) {
            if (whole.is_empty())
                whole = estimate_skin_whole_image(*skin_model, working);
            store_skin_estimate(*model, whole, *image);
        } else {
            store_skin_estimate(*model, estimate_skin_for_person(*skin_model, working, *working_copy(*model, scale)),
                                *image);
        }
    }
}

bool BodyModels::read_positioner_models(ZRStream& stream)
{
    if (!read_positioner_priors(stream, inq_curve_sets(), "BodyModels::read_positioner_models"))
        return false;
    for (const auto& model : body_models)
        model->update_positioners_keeping_curves();
    return true;
}

void BodyModels::write_positioner_models(ZWStream& stream) const
{
    write_positioner_priors(stream, inq_curve_sets());
}

void BodyModels::copy_positioner_models(const BodyModels& other)
{
    const std::vector<BodyCurveSet*> own = inq_curve_sets();
    const std::vector<BodyCurveSet*> theirs = other.inq_curve_sets();
    const std::size_t count = std::min(own.size(), theirs.size());
    for (std::size_t i = 0; i < count; ++i)
        own[i]->inq_positioner()->set_gaussian(theirs[i]->inq_positioner()->inq_gaussian());
}

void BodyModels::append_mirrored_copies()
{
    const std::size_t count = body_models.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto copy = std::make_unique<BodyModel>(*body_models[i]);
        copy->mirror(mirrored_copy_width);
        body_models.push_back(std::move(copy));
    }
}

} // namespace BodySculpting
