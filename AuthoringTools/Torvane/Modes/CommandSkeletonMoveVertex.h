#pragma once

#include "AuthoringTools/Torvane/Modes/CommandSkeleton.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

// Moves one joint of the current person (16: the belly button) to where the user dragged
// it. The joint is pinned there, and the joints not pinned follow it through the skeleton
// positioner when it has a model. A drag is one undo step: the step pushed first in a
// drag carries `starts_drag`, and each later step of the same drag and joint merges into
// it, so the step holds the skeleton from before the drag and after its last move.
class CommandSkeletonMoveVertex : public CommandSkeleton
{
public:
    static constexpr int command_id = 55;

    CommandSkeletonMoveVertex(TorvaneModeMarkupSkeleton* mode_in, int joint_in,
                              const OrvixVisionLib::VPoint2D& position_in, bool starts_drag_in);

    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    int inq_joint() const { return joint; }
    const OrvixVisionLib::VPoint2D& inq_position() const { return position; }
    bool inq_starts_drag() const { return starts_drag; }

protected:
    bool apply(BodySculpting::BodyModel& model, const BodySculpting::BodyModelProject& project) override;

private:
    int joint = -1;
    OrvixVisionLib::VPoint2D position;
    bool starts_drag = false;
};
