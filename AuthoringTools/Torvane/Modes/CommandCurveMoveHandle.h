#pragma once

#include "AuthoringTools/Torvane/Modes/CommandCurve.h"

#include <utility>
#include <vector>

// A move of a curve handle of the curve markup. The curve point under the pointer (its
// place along the bone and its distance from it) becomes the handle's one placed point,
// so the curve passes where the handle is dropped. The curve's other handles keep their
// places (a handle without a placed point is pinned where it stands) and the set's other
// curves keep their shape, so the refit bends the curve only between the neighbouring
// handles. Along the bone a handle reaches up to the knots next to its neighbours'
// points (it cannot pass them); a point inside the bone puts the curve on the bone, one
// beyond the curve's furthest distance stops there.
class CommandCurveMoveHandle : public CommandCurve
{
public:
    static constexpr int command_id = 60;

    CommandCurveMoveHandle(TorvaneModeMarkupAdjustCurve* mode_in, int person_in, int curve_set_in, int curve_in,
                           int knot_in, const OrvixVisionLib::VPoint2D& point_in, bool starts_drag_in);

    int id() const override { return command_id; }
    int inq_curve() const { return curve; }
    int inq_knot() const { return knot; }

    // The range of curve parameters (low, high) where the handle at `knot` of a curve of
    // n segments may place its point, given the points of the curve's handles
    // (TorvaneModeMarkupAdjustCurve::inq_handle_points): up to the knots next to those
    // holding its neighbours' points, or to the ends of its stretch.
    static std::pair<double, double> inq_reach(const std::vector<double>& points, int no_splines, int knot);

protected:
    bool apply(BodySculpting::BodyModel& model) override;
    bool same_handle(const CommandCurve& other) const override;
    void note_change() override;

private:
    int curve = 0;
    int knot = 0;
};
