#pragma once

#include "AuthoringTools/Torvane/Modes/CommandCurve.h"

// A move of a curve handle of the curve markup. The handle stands for a knot of one curve
// of the set; the knot goes where the pointer is, taken across the curve (along the line
// on which the knot's distance from its bone is measured), that curve point becomes a
// constrained point and the set's positioner refits the other curves around it. A point
// inside the bone puts the knot on the bone; one beyond the curve's furthest distance
// stops there.
class CommandCurveMoveHandle : public CommandCurve
{
public:
    static constexpr int command_id = 60;

    CommandCurveMoveHandle(TorvaneModeMarkupAdjustCurve* mode_in, int person_in, int curve_set_in, int curve_in,
                           int knot_in, const OrvixVisionLib::VPoint2D& point_in, bool starts_drag_in);

    int id() const override { return command_id; }
    int inq_curve() const { return curve; }
    int inq_knot() const { return knot; }

    // The image point at the curve's knot whose distance from the bone is that of the
    // pointer: where the handle goes. Invalid when the curve or knot does not exist.
    static OrvixVisionLib::VPoint2D inq_knot_target(const BodySculpting::BodyCurve& curve, int knot,
                                                    const OrvixVisionLib::VPoint2D& pointer);

protected:
    bool apply(BodySculpting::BodyModel& model) override;
    bool same_handle(const CommandCurve& other) const override;
    void note_change() override;

private:
    int curve = 0;
    int knot = 0;
};
