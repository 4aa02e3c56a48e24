/*
 * Replaces the warp proportions of one body contour as an undo step. The constructor looks up the
 * contour under the press and keeps it as a pair of indices with the old and new proportions; when
 * none is found the indices stay at -1 and apply returns at once. Redo and undo both go through
 * apply, which checks the indices and the size against the project as it is at that moment,
 * switches the sections, writes the proportions and has the picture redrawn.
 */
#include "AuthoringTools/Torvane/Modes/CommandToolsApplyBulgeBuster.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BulgeEstimator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>

using OrvixVisionLib::VArray;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

CommandToolsApplyBulgeBuster::CommandToolsApplyBulgeBuster(TorvaneModeEditTools* mode_in, const VPoint2D& centre,
                                                           const VArray& new_proportions_in)
    : mode(mode_in), section_was_on(mode_in->inq_section_on())
{
    const TorvaneModeEditShape* shape = mode->inq_shape_mode();
    // Without a shape mode the section counts as on, the same state that redo asks for.
    shape_section_was_on = shape == nullptr || shape->inq_section_on();
    setText(QObject::tr("fix bulges and pinches"));
    const double r = mode->inq_bulge_buster_radius();
    BodySculpting::ImageWarper* warper = mode->inq_image_warper();
    BodySculpting::BulgeEstimator* estimator = mode->inq_warp_estimator();
    if (warper != nullptr && estimator != nullptr && estimator->inq_project() != nullptr) {
        const VPoint2D p = warper->inq_image_meshes()->map_to_original(centre);
        const BodySculpting::BulgeContourRef ref = estimator->find_bulge_at(p, r);
        if (ref.is_usable()) {
            person = ref.owner_index;
            contour = ref.contour_index;
            old_proportions = *ref.proportions;
            // As the project file keeps them: the bodies shown after the step and after its
            // redo are the ones a save and a reopening give back.
            new_proportions = new_proportions_in;
            // Rounds to the nearest float and widens again: 0.1 becomes about 0.1000000015. It
            // happens before changes_anything compares, so the comparison sees the rounded values.
            for (int i = 0; i < new_proportions.inq_no_elements(); ++i)
                new_proportions(i) = static_cast<float>(new_proportions(i));
        }
    }
    // A press that found nothing to change is no edit.
    if (!changes_anything())
        return;
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
    // The log gets the press as it was passed in, not the mapped point p.
    if (TorvaneSessionInfo* info = mode->inq_session_info())
        info->add_event(VString("BulgeBuster"), VString("x"), centre.x, VString("y"), centre.y, VString("radius"), r);
}

bool CommandToolsApplyBulgeBuster::changes_anything() const
{
    // Index 0 is a valid person or contour; only the initial -1 means that none was found.
    return person >= 0 && contour >= 0 && !(old_proportions == new_proportions);
}

void CommandToolsApplyBulgeBuster::redo()
{
    // Redo turns both sections on whatever their state, while undo returns each to its state at
    // construction.
    apply(new_proportions, true, true);
}

void CommandToolsApplyBulgeBuster::undo()
{
    apply(old_proportions, section_was_on, shape_section_was_on);
}

void CommandToolsApplyBulgeBuster::apply(const VArray& proportions, bool section_on, bool shape_section_on)
{
    BodySculpting::BodyModelProject* project = mode->inq_project();
    // The sign is tested before the cast to unsigned below, which would turn -1 into a huge index.
    // The upper bound is tested each time because the project may hold fewer people than when the
    // command was made.
    if (person < 0 || contour < 0 || project == nullptr || person >= project->inq_no_target_body_models())
        return;
    BodySculpting::BodyModel* target = project->inq_target_body_model(static_cast<unsigned>(person));
    // The record may have been estimated again since: then it is left alone.
    if (target == nullptr || !target->has_contours() || contour >= target->inq_contours().inq_no_contours())
        return;
    BodySculpting::BodyContours& record = target->inq_contours();
    // One proportion belongs to each contour point, so 38 proportions are refused by a contour
    // that now has 40 points. This return comes before the switches, so the sections stay as they
    // are too.
    if (proportions.inq_no_elements() != record.inq_estimated_contours()[contour].size() ||
        record.inq_proportions(contour) == proportions)
        return;
    // Switching the shape section rebuilds the targets from its sliders, record and all: it
    // goes first, and the record as it stood is put back into the rebuilt target.
    const BodySculpting::BodyContours kept = record;
    mode->set_section_on(section_on);
    mode->set_shape_section_on(shape_section_on);
    // Looked up again because the rebuild may have replaced the model. The reference to the record
    // points into the earlier one and must not be used from here on, which is why a copy was kept.
    target = project->inq_target_body_model(static_cast<unsigned>(person));
    if (target == nullptr)
        return;
    // The whole record goes back first and the one contour is changed after it, so the other
    // contours keep the proportions they had before the switch.
    target->inq_contours() = kept;
    target->inq_contours().set_proportions(contour, proportions);
    if (BodySculpting::ImageWarper* warper = mode->inq_image_warper()) {
        // Both marks must be set before the display update, or the picture could be drawn from a
        // warp made with the previous proportions.
        warper->set_mesh_dirty();
        warper->set_constraints_dirty();
    }
    mode->update_display_image();
    mode->refresh_overlays();
}
