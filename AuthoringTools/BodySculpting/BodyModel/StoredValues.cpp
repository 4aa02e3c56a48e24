/*
 * Decides whether numbers, and the geometry built from them, are finite and within the stored
 * limit. Every check comes down to is_stored_value, directly or through the point and curve
 * checks, so the bound is applied in one place. One bad number fails the whole object, while a
 * list without elements passes. The checks only read their arguments and keep no state.
 */
#include "AuthoringTools/BodySculpting/BodyModel/StoredValues.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

bool is_stored_curve(const VCubicSplineCurve1D& curve)
{
    // The limit applies to each coefficient by itself, not to points evaluated along the curve.
    return std::all_of(curve.inq_splines().begin(), curve.inq_splines().end(), [](const VCubicSpline1D& s) {
        return is_stored_value(s.inq_a()) && is_stored_value(s.inq_b()) && is_stored_value(s.inq_c()) &&
               is_stored_value(s.inq_d());
    });
}

} // namespace

bool is_stored_value(double v)
{
    // The limit itself is accepted on both sides: -1e7 passes and 10000001 fails. NaN and the
    // infinities fail the first test.
    return std::isfinite(v) && std::fabs(v) <= stored_value_limit;
}

bool is_stored_point(const VPoint2D& p)
{
    return is_stored_value(p.x) && is_stored_value(p.y);
}

bool are_stored_points(const VPoint2DVec& points)
{
    return std::all_of(points.inq_points().begin(), points.inq_points().end(), is_stored_point);
}

bool is_stored_array(const VArray& a)
{
    for (int i = 0; i < a.inq_no_elements(); ++i)
        if (!is_stored_value(a(i)))
            return false;
    return true;
}

bool is_stored_rect(const VRect& r)
{
    // The angle is held to the same bound as the lengths. Only magnitudes count, so a negative
    // side within the limit passes.
    return is_stored_point(r.centre) && is_stored_value(r.width) && is_stored_value(r.height) &&
           is_stored_value(r.angle);
}

bool is_stored_spline(const VCubicSplineCurve2D& s)
{
    return is_stored_curve(s.inq_x()) && is_stored_curve(s.inq_y());
}

bool is_stored_partition(const VPartition& p)
{
    // Each boundary is tested alone; their order is not looked at.
    return std::all_of(p.inq_boundaries().begin(), p.inq_boundaries().end(), is_stored_value);
}

bool are_stored_contours(const VContourVec& contours)
{
    // A contour without points passes and does not affect the others.
    return std::all_of(contours.inq_contours().begin(), contours.inq_contours().end(),
                       [](const VContour& c) { return are_stored_points(c.inq_points()); });
}

} // namespace BodySculpting
