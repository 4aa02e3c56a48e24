#include "AuthoringTools/Torvane/Modes/CommandCurveMoveHandle.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupChange.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineMultCurve1DGauss.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

using BodySculpting::BodyCurveSetPositioner;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VPoint2D;

namespace {

// A placed point replaces only the constraints of its own handle's stretch, which the
// command clears itself: the positioner clears and prunes no neighbouring knot.
constexpr int clear_radius = 0;
constexpr int prune_radius = 0;
// The furthest a point goes past a knot while staying on it (the positioner moves a point
// within 0.01 of the next knot onto that knot).
constexpr double knot_end_margin = 0.98;

// The knot that holds a point placed at curve parameter t (a point at the curve's end is
// held by the knot before it).
int placed_knot(double t, int no_splines)
{
    return std::min(static_cast<int>(std::floor(t)), no_splines - 1);
}

// Every curve of the set but `index` keeps its shape whatever the edited curve does: its
// knots take their solved values as the prior's mean and lose their correlation with the
// edited curve's knots. Placed points and the edited curve's own prior stay as they are,
// so a second pass changes nothing.
void hold_other_curves(BodyCurveSetPositioner& positioner, int index)
{
    if (!positioner.is_set_up())
        return;
    OrvixVisionLib::VCubicSplineMultCurve1DGauss model = positioner.inq_model();
    const VArray solved = model.inq_knot_positions();
    VArray mean = model.inq_gauss().inq_mean();
    VArray covariance = model.inq_gauss().inq_full_covariance();
    const int total = mean.inq_no_elements();
    const int own_first = positioner.inq_first_knot(index);
    const int own_end = std::min(total, own_first + positioner.inq_no_spline_positions(index));
    if (solved.inq_no_elements() != total || own_first >= own_end)
        return;
    bool changed = false;
    for (int k = 0; k < total; ++k) {
        if (k >= own_first && k < own_end)
            continue;
        changed = changed || mean(k) != solved(k);
        mean(k) = solved(k);
        for (int j = own_first; j < own_end; ++j) {
            changed = changed || covariance(k, j) != 0.0 || covariance(j, k) != 0.0;
            covariance(k, j) = 0.0;
            covariance(j, k) = 0.0;
        }
    }
    if (!changed)
        return;
    model.set_gauss(OrvixVisionLib::VProbModelMVarGauss(mean, covariance));
    positioner.set_model(model);
}

} // namespace

CommandCurveMoveHandle::CommandCurveMoveHandle(TorvaneModeMarkupAdjustCurve* mode_in, int person_in,
                                               int curve_set_in, int curve_in, int knot_in, const VPoint2D& point_in,
                                               bool starts_drag_in)
    : CommandCurve(mode_in, person_in, curve_set_in, point_in, starts_drag_in,
                   QCoreApplication::translate("Markup", "move a body curve")),
      curve(curve_in), knot(knot_in)
{
}

std::pair<double, double> CommandCurveMoveHandle::inq_reach(const std::vector<double>& points, int no_splines,
                                                             int knot)
{
    const std::vector<int> knots = TorvaneModeMarkupAdjustCurve::inq_handle_knots(no_splines);
    const auto at = std::find(knots.begin(), knots.end(), knot);
    const auto [first, last] = TorvaneModeMarkupAdjustCurve::inq_handle_span(no_splines, knot);
    std::pair<double, double> reach(first, last >= no_splines ? no_splines : last + knot_end_margin);
    if (at == knots.end() || points.size() != knots.size())
        return reach;
    const auto order = static_cast<std::size_t>(at - knots.begin());
    // Up to the knots next to those of the neighbouring handles' points, where they have
    // them; the stretch's end otherwise.
    if (order > 0 && points[order - 1] >= 0.0)
        reach.first = placed_knot(points[order - 1], no_splines) + 1;
    if (order + 1 < points.size() && points[order + 1] >= 0.0)
        reach.second = placed_knot(points[order + 1], no_splines) - 1 + knot_end_margin;
    else if (order + 1 == points.size())
        reach.second = no_splines;
    return reach;
}

bool CommandCurveMoveHandle::apply(BodySculpting::BodyModel& model)
{
    if (inq_curve_set() < 0 || inq_curve_set() >= model.inq_no_curves())
        return false;
    BodySculpting::BodyCurveSet* set = model.inq_curve(static_cast<unsigned>(inq_curve_set()));
    if (curve < 0 || curve >= set->inq_no_curves())
        return false;
    BodySculpting::BodyCurve* c = set->inq_curve(static_cast<unsigned>(curve));
    const int n = c->inq_no_splines();
    if (knot < 0 || knot > n || c->inq_bone() == nullptr)
        return false;
    const VPoint2D pointer = inq_point().valid ? c->inq_curve_coordinates(inq_point()) : VPoint2D();
    if (!pointer.valid)
        return false;
    BodyCurveSetPositioner* positioner = set->inq_positioner();
    hold_other_curves(*positioner, curve);
    // The curve's other handles stay where they stand: those without a placed point of
    // their own get one there (where the curve already passes, so nothing moves).
    const std::vector<int> knots = TorvaneModeMarkupAdjustCurve::inq_handle_knots(n);
    std::vector<double> points = TorvaneModeMarkupAdjustCurve::inq_handle_points(*positioner, curve, n);
    for (std::size_t i = 0; i < knots.size(); ++i)
        if (knots[i] != knot && points[i] < 0.0 &&
            !positioner->set_image_point(c->inq_spline_position(knots[i]), curve, clear_radius, prune_radius))
            return false;
    points = TorvaneModeMarkupAdjustCurve::inq_handle_points(*positioner, curve, n);
    const auto [low, high] = inq_reach(points, n, knot);
    // The handle's own point (also one placed by an earlier move of this drag) gives way.
    const auto order = static_cast<std::size_t>(std::find(knots.begin(), knots.end(), knot) - knots.begin());
    if (order < points.size() && points[order] >= 0.0) {
        const int own = placed_knot(points[order], n);
        positioner->clear_constraints(curve, own, own);
    }
    const VPoint2D target = c->inq_point_at(VPoint2D(std::clamp(pointer.x, low, std::max(low, high)), pointer.y));
    return positioner->set_image_point(target, curve, clear_radius, prune_radius);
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
