#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/VBodySkinDetectionTF.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMoG.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <exception>

using namespace OrvixVisionLib;

namespace BodySculpting {

BodyModelProject::BodyModelProject()
{
    init_members();
    load_models();
}

BodyModelProject::BodyModelProject(const VImage& source)
{
    init_members();
    image->set_image(source);
    if (image->has_image()) {
        status = 0;
        load_models();
    }
}

BodyModelProject::~BodyModelProject()
{
    male_curve_stats.reset();
    female_curve_stats.reset();
    curve_priorities.reset();
    image.reset();
    body_models.reset();
    target_body_models.reset();
    skin_model.reset();
    skeleton_positioner.reset();
}

void BodyModelProject::init_members()
{
    status = 1;
    curve_priorities = std::make_unique<CurvePriorities>(this);
    image = std::make_unique<BodyModelProjectImage>(this);
    body_models = std::make_unique<BodyModels>(this);
    target_body_models = std::make_unique<BodyModels>(this);
    male_curve_stats.reset();
    female_curve_stats.reset();
    skeleton_positioner.reset();
}

void BodyModelProject::load_models()
{
    male_curve_stats =
        std::make_unique<BodyCurveSetComputeStats>(BodyCurveSetComputeStats::inq_data_file(true), true);
    female_curve_stats =
        std::make_unique<BodyCurveSetComputeStats>(BodyCurveSetComputeStats::inq_data_file(false), false);

    auto positioner = std::make_shared<SkeletonPositionerMoG>();
    bool loaded = false;
    try {
        loaded = positioner->read(SkeletonPositionerBase::data_file_path("skeleton_positioner.bin"));
    } catch (const std::exception&) {
        // A missing or unreadable file is the same failure as a bad one.
    }
    if (!loaded)
        report_diagnostic("Failed to load skeleton positioner\n");
    skeleton_positioner = positioner;

    // No skin network can run yet: the slot stays empty and the skin pass
    // says so once.
    skin_model.reset();
}

int BodyModelProject::inq_no_body_models() const
{
    return body_models->inq_no_body_models();
}

int BodyModelProject::inq_no_target_body_models() const
{
    return target_body_models->inq_no_body_models();
}

BodyModel* BodyModelProject::inq_body_model(unsigned i) const
{
    return body_models->inq(i);
}

BodyModel* BodyModelProject::inq_target_body_model(unsigned i) const
{
    return target_body_models->inq(i);
}

void BodyModelProject::set_body_models(const BodyModels& source)
{
    auto copy = std::make_unique<BodyModels>(this);
    *copy = source;
    copy->bind_to_project(this);
    body_models = std::move(copy);
}

void BodyModelProject::set_target_body_models(const BodyModels& source)
{
    target_body_models = source.clone();
    target_body_models->bind_to_project(this);
}

void BodyModelProject::reset_target_body_models(bool force)
{
    if (!force && target_body_models->inq_no_body_models() > 0)
        return;
    set_target_body_models(*body_models);
}

void BodyModelProject::estimate_skin_maps(bool whole_image)
{
    if (!skin_model) {
        // Without the network the user paints the skin; say so once.
        if (!skin_model_absence_reported) {
            report_diagnostic("BodyModelProject::estimate_skin_maps -- automatic skin detection is not available; "
                              "paint the skin by hand\n");
            skin_model_absence_reported = true;
        }
        return;
    }
    body_models->estimate_skin_maps(skin_model.get(), whole_image);
}

void BodyModelProject::replace_body_models(const BodyModel& model)
{
    body_models->clear();
    auto copy = std::make_unique<BodyModel>(model, this);
    copy->inq_face()->set_from_skeleton(model.inq_skeleton());
    body_models->add_body_model(std::move(copy));
}

} // namespace BodySculpting
