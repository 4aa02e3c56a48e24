/*
 * Moves one joint of a person's skeleton and brings the rest of the body model into line with it.
 * apply() checks the request, writes the joint, lets the project's positioner place other joints,
 * and then updates the curves and their validity, each stage building on the one before.
 * same_handle() and note_change() give the base class the joint comparison and the kinds of change
 * to record.
 */
#include "AuthoringTools/Torvane/Modes/CommandCurveMoveJoint.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonPositionerBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QCoreApplication>

using OrvixVisionLib::VPoint2D;

CommandCurveMoveJoint::CommandCurveMoveJoint(TorvaneModeMarkupAdjustCurve* mode_in, int person_in, int curve_set_in,
                                             int joint_in, const VPoint2D& point_in, bool starts_drag_in)
    : CommandCurve(mode_in, person_in, curve_set_in, point_in, starts_drag_in,
                   QCoreApplication::translate("Markup", "move a joint")),
      joint(joint_in)
{
}

bool CommandCurveMoveJoint::apply(BodySculpting::BodyModel& model)
{
    BodySculpting::Skeleton& skeleton = model.inq_skeleton();
    // All the checks come before the first write, so a false return leaves the model untouched.
    if (!inq_point().valid || !TorvaneModeMarkupAdjustCurve::is_movable_joint(joint) ||
        joint >= static_cast<int>(skeleton.inq_no_vertices()))
        return false;
    const VPoint2D old = skeleton.inq_vertex_position(static_cast<unsigned>(joint));
    // The comparison is exact, so even a tiny shift counts as a move; a joint whose old position
    // is not valid counts as moved wherever it is put.
    if (old.valid && old.x == inq_point().x && old.y == inq_point().y)
        return false;
    skeleton.set_vertex_position(static_cast<unsigned>(joint), inq_point());
    BodySculpting::BodyModelProject* project = model.inq_project();
    // The positioner needs the photograph's size; without a project, positioner or image only the
    // dragged joint moves.
    if (project && project->inq_skeleton_positioner() && project->inq_image()) {
        const OrvixVisionLib::VRect size = project->inq_image()->inq_image_size();
        project->inq_skeleton_positioner()->position_skeleton(skeleton, size.width, size.height);
    }
    // The curves follow their bones; the points placed on the photograph stay.
    for (BodySculpting::BodyCurve* c : model.collect_curves())
        c->refresh_frame();
    // This has to follow the loop above, so that the curves are updated from frames that match the
    // moved bones; validity is judged last, on the final curves.
    model.update_curves(false);
    for (BodySculpting::BodyCurveSet* set : model.inq_curve_sets())
        set->update_validity();
    return true;
}

bool CommandCurveMoveJoint::same_handle(const CommandCurve& other) const
{
    // The cast gives null for another kind of curve command, which then never counts as the same
    // handle.
    const auto* o = dynamic_cast<const CommandCurveMoveJoint*>(&other);
    return o != nullptr && o->joint == joint;
}

void CommandCurveMoveJoint::note_change()
{
    // Both kinds are recorded because apply() changes joints and curves alike.
    note_markup_change(main, TorvaneMarkupChange::vertices);
    note_markup_change(main, TorvaneMarkupChange::curves);
}
