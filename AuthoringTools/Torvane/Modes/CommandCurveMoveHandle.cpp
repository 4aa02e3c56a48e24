#include "AuthoringTools/Torvane/Modes/CommandCurveMoveHandle.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"

#include <QCoreApplication>

using OrvixVisionLib::VPoint2D;

namespace {

// The positioner's clearing radius and pruning radius for a placed point: the
// constraints of the neighbouring knot on each side of the same curve go.
constexpr int clear_radius = 1;
constexpr int prune_radius = 2;

} // namespace

CommandCurveMoveHandle::CommandCurveMoveHandle(TorvaneModeMarkupAdjustCurve* mode_in, int person_in,
                                               int curve_set_in, int curve_in, int knot_in, const VPoint2D& point_in,
                                               bool starts_drag_in)
    : CommandCurve(mode_in, person_in, curve_set_in, point_in, starts_drag_in,
                   QCoreApplication::translate("Markup", "move a body curve")),
      curve(curve_in), knot(knot_in)
{
}

VPoint2D CommandCurveMoveHandle::inq_knot_target(const BodySculpting::BodyCurve& curve, int knot, const VPoint2D& pointer)
{
    if (knot < 0 || knot > curve.inq_no_splines() || !pointer.valid || curve.inq_bone() == nullptr)
        return VPoint2D();
    const VPoint2D tv = curve.inq_curve_coordinates(pointer);
    if (!tv.valid)
        return VPoint2D();
    return curve.inq_point_at(VPoint2D(knot, tv.y));
}

bool CommandCurveMoveHandle::apply(BodySculpting::BodyModel& model)
{
    if (inq_curve_set() < 0 || inq_curve_set() >= model.inq_no_curves())
        return false;
    BodySculpting::BodyCurveSet* set = model.inq_curve(static_cast<unsigned>(inq_curve_set()));
    if (curve < 0 || curve >= set->inq_no_curves())
        return false;
    BodySculpting::BodyCurve* c = set->inq_curve(static_cast<unsigned>(curve));
    const VPoint2D target = inq_knot_target(*c, knot, inq_point());
    if (!target.valid)
        return false;
    return set->inq_positioner()->set_image_point(target, curve, clear_radius, prune_radius);
}

bool CommandCurveMoveHandle::same_handle(const CommandCurve& other) const
{
    const auto* o = dynamic_cast<const CommandCurveMoveHandle*>(&other);
    return o != nullptr && o->curve == curve && o->knot == knot;
}

void CommandCurveMoveHandle::note_change()
{
    note_markup_change(main, TorvaneMarkupChange::curves);
}
