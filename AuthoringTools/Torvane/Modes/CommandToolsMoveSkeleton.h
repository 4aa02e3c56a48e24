#pragma once

#include "AuthoringTools/Torvane/Modes/CommandToolsModels.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

// A finished joint drag of the warp tools: redo puts the body with the joint moved back,
// undo the body before the drag. Recorded in the usage log ("ToolsMoveSkeleton").
class CommandToolsMoveSkeleton : public CommandToolsModels
{
public:
    static constexpr int command_id = 37;

    CommandToolsMoveSkeleton(TorvaneModeEditTools* mode_in, int joint_in, const OrvixVisionLib::VPoint2D& position);

    void undo() override;
    void redo() override;
    int id() const override { return command_id; }
    int inq_joint() const { return joint; }

private:
    int joint = -1;
};
