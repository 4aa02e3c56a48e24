/*
 * Gives the shared drag command what is particular to a joint: the undo text, the logged event
 * name and the field that holds the joint; snapshots, redo and undo are inherited.
 */
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSkeleton.h"

#include <QObject>

CommandShapeMoveSkeleton::CommandShapeMoveSkeleton(TorvaneModeEditShape* mode_in, int person_in, int joint_in,
                                                   const OrvixVisionLib::VPoint2D& position_in,
                                                   const BodySculpting::BodyModel& before_in,
                                                   const BodySculpting::BodyModel& after_in)
    : CommandShapeDrag(mode_in, person_in, joint_in, position_in, before_in, after_in, QObject::tr("move joint"),
                       "MoveSkeleton", "vertex")
{
}
