// The passes that run one estimation or maintenance step over every person of
// a body-model set: curve statistics, missing curve sets, refits, and the
// curve-set positioners' Gaussians in their stream form.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/CurveImageFitter.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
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

void BodyModels::build_missing_curve_sets(CurveImageFitter* fitter)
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

bool BodyModels::read_positioner_models(ZRStream& stream)
{
    // Every Gaussian is read and checked before any positioner takes one, so a
    // stream that ends early or holds a Gaussian of another size changes
    // nothing.
    const std::vector<BodyCurveSet*> sets = inq_curve_sets();
    std::vector<VProbModelMVarGauss> gaussians(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!gaussians[i].Read(stream)) {
            report_diagnostic("BodyModels::read_positioner_models -- the stream ends before the Gaussian of curve set "
                              "%d\n",
                              static_cast<int>(i));
            return false;
        }
        if (gaussians[i].inq_no_dims() != sets[i]->inq_no_knots()) {
            report_diagnostic("BodyModels::read_positioner_models -- the Gaussian of curve set %d has %d dimensions "
                              "for %d knots\n",
                              static_cast<int>(i), gaussians[i].inq_no_dims(), sets[i]->inq_no_knots());
            return false;
        }
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        BodyCurveSetPositioner* positioner = sets[i]->inq_positioner();
        positioner->set_gaussian(gaussians[i]);
        positioner->store_original();
    }
    for (const auto& model : body_models)
        model->update_curves(true);
    return true;
}

void BodyModels::write_positioner_models(ZWStream& stream) const
{
    for (const BodyCurveSet* set : inq_curve_sets())
        set->inq_positioner()->inq_original_gaussian().Write(stream);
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
