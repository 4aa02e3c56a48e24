/*
 * Moves and resizes a curve by putting its spline, constrained points and unit distance through
 * the same map, so that the three stay in agreement; a curve set does this for each of its curves.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"

#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

void BodyCurve::scale(double s)
{
    set_unit_distance(inq_unit_distance_from_bone() * s);
    VPoint2DVec points = inq_constrained_points();
    for (int i = 0; i < points.size(); ++i)
        points[i] = VPoint2D(points[i].x * s, points[i].y * s);
    set_constrained_points(points);
    set_spline(inq_spline().inq_transformed(VTransform2DSim(s)));
}

void BodyCurve::transform(const VTransform2DSim& sim)
{
    // A length follows only the scale: 10 under a scale of 2 becomes 20, whatever the turn or
    // shift.
    set_unit_distance(inq_unit_distance_from_bone() * sim.scale);
    set_constrained_points(sim.apply(inq_constrained_points()));
    set_spline(inq_spline().inq_transformed(sim));
}

void BodyCurveSet::transform(const VTransform2DSim& sim)
{
    for (BodyCurve* c : inq_curves())
        c->transform(sim);
}

} // namespace BodySculpting
