/*
 * Puts a joint at its dragged point and folds the later moves of a drag into the step that began
 * it. The belly button goes to the body model and other joints go to the skeleton, after which
 * complete_skeleton finishes the change. An apply that returns false has not reached that
 * completion.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkeletonMoveVertex.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeleton.h"

#include <QCoreApplication>

CommandSkeletonMoveVertex::CommandSkeletonMoveVertex(TorvaneModeMarkupSkeleton* mode_in, int joint_in,
                                                     const OrvixVisionLib::VPoint2D& position_in, bool starts_drag_in)
    : CommandSkeleton(mode_in, QCoreApplication::translate("Markup", "move a skeleton joint")), joint(joint_in),
      position(position_in), starts_drag(starts_drag_in)
{
}

bool CommandSkeletonMoveVertex::apply(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project)
{
    OrvixVisionLib::VPoint2D placed(position.x, position.y);
    if (joint == TorvaneDrawSkeleton::belly_button_joint) {
        model.set_belly_button(placed, true);
    } else if (joint < 0 || !model.inq_skeleton().set_vertex_position(static_cast<unsigned>(joint), placed)) {
        return false;
    }
    complete_skeleton(model, project);
    return true;
}

bool CommandSkeletonMoveVertex::mergeWith(const QUndoCommand* other)
{
    const auto* move = dynamic_cast<const CommandSkeletonMoveVertex*>(other);
    // Refusing a step that starts a drag keeps two successive drags of one joint as separate undo
    // steps.
    if (!move || move->starts_drag || move->joint != joint || move->person != person || move->mode != mode ||
        !move->inq_applied())
        return false;
    // Position and after state move together, so this step describes the last move.
    position = move->position;
    take_after_from(*move);
    return true;
}
