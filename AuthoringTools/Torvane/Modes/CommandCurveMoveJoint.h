#pragma once

#include "AuthoringTools/Torvane/Modes/CommandCurve.h"

// A move of a joint handle of the curve markup. The joint goes to the point and is pinned;
// the skeleton positioner moves the joints the user has not placed; every curve follows
// its bone, keeping the points the user placed on the photograph where they are.
class CommandCurveMoveJoint : public CommandCurve
{
public:
    static constexpr int command_id = 61;

    CommandCurveMoveJoint(TorvaneModeMarkupAdjustCurve* mode_in, int person_in, int curve_set_in, int joint_in,
                          const OrvixVisionLib::VPoint2D& point_in, bool starts_drag_in);

    int id() const override { return command_id; }
    int inq_joint() const { return joint; }

protected:
    bool apply(BodySculpting::BodyModel& model) override;
    bool same_handle(const CommandCurve& other) const override;
    void note_change() override;

private:
    int joint = 0;
};
