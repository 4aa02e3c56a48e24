#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

namespace OrvixVisionLib {

class VPoint2DVec;

// The straight line a x + b y + c = 0. Nothing is normalised: (a, b) need not
// be a unit vector.
class VLine2D
{
public:
    VLine2D() = default;
    VLine2D(double a_in, double b_in, double c_in) : a(a_in), b(b_in), c(c_in) {}

    // The orthogonal projection of p on the line, valid.
    VPoint2D inq_foot_point(const VPoint2D& p) const;
    bool is_vertical() const { return b == 0.0; }
    bool is_horizontal() const { return a == 0.0; }
    // Exact tests on the coefficients.
    bool is_parallel(const VLine2D& other) const;
    bool is_perpendicular(const VLine2D& other) const;
    // The triple divided by sqrt(a^2 + b^2 + c^2), its sign chosen so that a > 0,
    // or a == 0 and b >= 0: one line given with opposite signs normalises alike.
    VLine2D inq_normalised() const;
    // Equal normalised triples.
    bool operator==(const VLine2D& other) const;

    // The unit normal (inq_normal) of the normalised direction.
    static VPoint2D inq_direction_normal(const VPoint2D& direction);
    // The direction normalised, valid.
    static VPoint2D inq_unit_direction(const VPoint2D& direction);
    // The total-least-squares line through the points: through their mean,
    // along their principal direction.
    static VLine2D fit(const VPoint2DVec& points);
    // Random-sample consensus: `iterations` lines through two distinct points
    // drawn from the calling thread's generator, the one with most points
    // closer than `threshold` wins (ties keep the earlier), then fit of those
    // points. Fewer than two points give the zero line.
    static VLine2D fit_robust(const VPoint2DVec& points, double threshold, int iterations);

    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

// The line (p.y - q.y, q.x - p.x, p.x q.y - q.x p.y) through two points.
VLine2D inq_line_through_points(const VPoint2D& p, const VPoint2D& q);
// |a x + b y + c| / sqrt(a^2 + b^2).
double inq_dist_point_to_line(const VLine2D& line, const VPoint2D& p);
// The crossing of two lines, valid; parallel or equal lines give (0, 0) invalid.
VPoint2D inq_line_intersection(const VLine2D& line_1, const VLine2D& line_2);

} // namespace OrvixVisionLib
