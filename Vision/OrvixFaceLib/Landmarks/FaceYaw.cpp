/*
 * Estimates head yaw from five landmarks by bringing them to a standard position, tilt and size
 * and evaluating a fixed piecewise linear formula with a few product terms. inq_yaw_from_shape
 * only selects the five points for the layout at hand. No state is kept, and angles go in and out
 * in radians although the formula works in degrees.
 */
#include "Vision/OrvixFaceLib/Landmarks/FaceYaw.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Used in pairs around one knot, so at most one of the two is above zero and each side gets its
// own slope.
double hinge(double v) { return std::max(v, 0.0); }

} // namespace

double inq_yaw_from_five_points(VPoint2D a, VPoint2D b, VPoint2D n, VPoint2D m1, VPoint2D m2)
{
    // The points were passed by value, so rewriting them in place leaves the caller's landmarks
    // alone.
    std::array<VPoint2D*, 5> points = {&a, &b, &n, &m1, &m2};
    const double theta = std::atan2(b.y - a.y, b.x - a.x);

    VPoint2D centre(0.0, 0.0);
    for (const VPoint2D* p : points)
        centre += *p;
    centre *= 0.2;

    // A to B made horizontal.
    VTransform2DEuc rotation;
    // After this turn A and B share one y, which is why the formula reads only b.y for the eye
    // line.
    rotation.set_rotation_about(centre, -theta);
    for (VPoint2D* p : points)
        *p = rotation.apply(*p);

    VPoint2D rotated_centre(0.0, 0.0);
    for (const VPoint2D* p : points)
        rotated_centre += *p;
    rotated_centre *= 0.2;
    double sum_squares = 0.0;
    for (VPoint2D* p : points) {
        *p -= rotated_centre;
        sum_squares += p->x * p->x + p->y * p->y;
    }
    // Root of the summed squares, not their mean: after the division the ten squared coordinates
    // add up to 1. The knots below are in this unit.
    const double s = std::sqrt(sum_squares);
    for (VPoint2D* p : points)
        *p /= s;

    const double h1 = hinge(b.y + 0.34708), h2 = hinge(-0.34708 - b.y);
    const double h3 = hinge(n.x - 0.21454), h4 = hinge(0.21454 - n.x);
    const double h5 = hinge(m1.y - 0.3384), h6 = hinge(0.3384 - m1.y);
    const double h7 = hinge(n.y + 0.010838), h8 = hinge(-0.010838 - n.y);
    const double h9 = hinge(n.y + 0.055581), h10 = hinge(-0.055581 - n.y);
    // h7 to h10 count only multiplied by h1 or h2. With b.y, n.x and m1.y exactly on their knots
    // all terms vanish and 34.342 degrees, about 0.599 radians, remains.
    const double degrees = 34.342 - 7.0267 * h1 + 10.739 * h2 + 116.29 * h3 - 159.56 * h4 + 12.513 * h5 +
                           7.2764 * h6 + 260.14 * h1 * h7 - 160.64 * h1 * h8 - 284.88 * h2 * h9 +
                           654.54 * h2 * h10;
    return degrees * 0.017453292519943295;
}

double inq_yaw_from_shape(const VPoint2DVec& shape)
{
    // Tested first, because 77 points would also pass the minimum below and be read at the wrong
    // indices.
    if (shape.size() == 77)
        return inq_yaw_from_five_points(shape[34], shape[44], shape[52], shape[59], shape[65]);
    if (shape.size() < 25) {
        report_diagnostic("inq_yaw_from_shape -- the shape has %d points, at least 25 are needed", shape.size());
        return 0.0;
    }
    return inq_yaw_from_five_points(shape[0], shape[6], shape[22], shape[23], shape[24]);
}

double inq_negated_angle_to(const VPoint2D& p, const VPoint2D& q) { return -std::atan2(q.y - p.y, q.x - p.x); }

} // namespace OrvixFaceLib
