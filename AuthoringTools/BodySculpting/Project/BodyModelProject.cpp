#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetComputeStats.h"
#include "AuthoringTools/BodySculpting/Fitting/VBodySkinDetectionTF.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerMoG.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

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

// ---- curve visibility and bone validity ------------------------------------------------------

namespace {

// Every target bone takes the valid flag of the original bone at the same
// place in the list of all bones.
void copy_bone_validity(const BodyModels& originals, const BodyModels& targets)
{
    const std::vector<SkeletonEdge*> from = originals.inq_bones();
    const std::vector<SkeletonEdge*> to = targets.inq_bones();
    for (std::size_t i = 0; i < to.size() && i < from.size(); ++i)
        to[i]->set_valid(from[i]->is_valid());
}

// Bones the skeleton's scale estimate shows at less than 0.3 of their full
// length are foreshortened too much to carry curves.
void clear_foreshortened_bones(Skeleton& skeleton)
{
    const VArray& foreshortening = skeleton.estimate_scale(false).foreshortening;
    for (int b = 0; b < skeleton.inq_no_edges() && b < foreshortening.inq_no_elements(); ++b)
        if (foreshortening(b) < 0.3)
            skeleton.inq_edge(static_cast<unsigned>(b))->set_valid(false);
}

} // namespace

void BodyModelProject::apply_curve_priorities(double min_visible_fraction, double occluder_growth)
{
    if (curve_priorities->is_empty())
        return;
    body_models->apply_curve_priorities(curve_priorities->inq_priorities(), image->inq_image_size(),
                                        min_visible_fraction, occluder_growth);
    // The targets show what the originals show.
    const std::vector<BodyCurve*> originals = body_models->inq_curves();
    const std::vector<BodyCurve*> targets = target_body_models->inq_curves();
    for (std::size_t i = 0; i < targets.size() && i < originals.size(); ++i)
        targets[i]->set_visibility(originals[i]->inq_visibility());
}

void BodyModelProject::update_edge_validity(const VRect& image_rect, double x)
{
    for (BodyCurveSet* set : body_models->inq_curve_sets())
        set->update_bone_validity(image_rect, x);
    for (int i = 0; i < body_models->inq_no_body_models(); ++i)
        clear_foreshortened_bones(body_models->inq(static_cast<unsigned>(i))->inq_skeleton());
    if (target_body_models->inq_no_body_models() > 0)
        copy_bone_validity(*body_models, *target_body_models);
}

void BodyModelProject::update_edge_validity_in_image()
{
    if (body_models->inq_no_body_models() == 0)
        return;
    BodyModel* model = body_models->inq(0);
    Skeleton& skeleton = model->inq_skeleton();
    const VRect image_rect = image->inq_image_size();
    clear_foreshortened_bones(skeleton);
    for (int b = 0; b < skeleton.inq_no_edges(); ++b) {
        SkeletonEdge* bone = skeleton.inq_edge(static_cast<unsigned>(b));
        if (!bone->is_valid())
            continue;
        if (!image_rect.inq_contains_point(bone->inq_vertex1_position()) &&
            !image_rect.inq_contains_point(bone->inq_vertex2_position())) {
            bone->set_valid(false);
            continue;
        }
        const VPoint2DVec& points = model->inq_bone_contour(b, false, false).inq_points();
        int inside = 0;
        for (int k = 0; k < points.size(); ++k)
            inside += image_rect.inq_contains_point(points[k]) ? 1 : 0;
        if (2 * inside < points.size())
            bone->set_valid(false);
    }
    // The spine stays: the torso's curves hang on it.
    if (SkeletonEdge* spine = skeleton.find_edge("spine"))
        spine->set_valid(true);
    if (target_body_models->inq_no_body_models() > 0)
        copy_bone_validity(*body_models, *target_body_models);
}

void BodyModelProject::update_curve_validity()
{
    for (BodyCurveSet* set : body_models->inq_curve_sets())
        set->update_validity();
    if (target_body_models->inq_no_body_models() > 0)
        for (BodyCurveSet* set : target_body_models->inq_curve_sets())
            set->update_validity();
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
