#pragma once

#include "AuthoringTools/Torvane/Modes/CommandShapeDrag.h"

// One joint drag of the shape mode as an undo step (see CommandShapeDrag), recorded in the
// session's usage log as "MoveSkeleton" with the joint and where it went.
class CommandShapeMoveSkeleton : public CommandShapeDrag
{
public:
    static constexpr int command_id = 72;

    CommandShapeMoveSkeleton(TorvaneModeEditShape* mode_in, int person_in, int joint_in,
                             const OrvixVisionLib::VPoint2D& position_in, const BodySculpting::BodyModel& before_in,
                             const BodySculpting::BodyModel& after_in);

    int id() const override { return command_id; }

    int inq_joint() const { return item; }
};
