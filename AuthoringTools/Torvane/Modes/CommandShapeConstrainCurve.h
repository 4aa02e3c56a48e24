#pragma once

#include "AuthoringTools/Torvane/Modes/CommandShapeDrag.h"

// One curve drag of the shape mode as an undo step (see CommandShapeDrag), recorded in the
// session's usage log as "ConstrainCurve" with the curve's number among the person's curves
// and where the pointer left it.
class CommandShapeConstrainCurve : public CommandShapeDrag
{
public:
    static constexpr int command_id = 73;

    CommandShapeConstrainCurve(TorvaneModeEditShape* mode_in, int person_in, int curve_in,
                               const OrvixVisionLib::VPoint2D& position_in, const BodySculpting::BodyModel& before_in,
                               const BodySculpting::BodyModel& after_in);

    int id() const override { return command_id; }

    int inq_curve() const { return item; }
};
