#pragma once

#include "AuthoringTools/Torvane/Modes/CommandToolsModels.h"

// A finished curve drag of the warp tools ("edit body" or "edit body local"): redo puts
// the dragged body back, undo the body before the drag (its curve drawers forgetting the
// drag).
class CommandToolsMoveCurve : public CommandToolsModels
{
public:
    static constexpr int command_id = 38;

    explicit CommandToolsMoveCurve(TorvaneModeEditTools* mode_in);

    void undo() override;
    void redo() override;
    int id() const override { return command_id; }
};
