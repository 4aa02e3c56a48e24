/*
 * Works with lines held as coefficients of a x + b y + c = 0, whose scale is free, and fits such
 * lines to points. The robust fit draws random point pairs, keeps the line with the most close
 * points, and hands those points to the least-squares fit, which builds its result from the
 * centroid and a direction.
 */
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cmath>

namespace OrvixVisionLib {

VPoint2D VLine2D::inq_foot_point(const VPoint2D& p) const
{
    // Dividing by the squared normal length makes any scaling of the coefficients work, but a and
    // b must not both be zero. For x + y - 2 = 0 and the origin, n = 2 and the foot is (1, 1).
    const double n = a * a + b * b;
    return VPoint2D((b * (b * p.x - a * p.y) - a * c) / n, (a * (a * p.y - b * p.x) - b * c) / n);
}

bool VLine2D::is_parallel(const VLine2D& other) const
{
    // Pairs of horizontal or vertical lines are settled first, as the quotients below could be 0 /
    // 0 or infinities of opposite sign.
    if (a == 0.0 && other.a == 0.0)
        return true;
    if (b == 0.0 && other.b == 0.0)
        return true;
    return a / b == other.a / other.b;
}

bool VLine2D::is_perpendicular(const VLine2D& other) const
{
    return a * other.a + b * other.b == 0.0;
}

VLine2D VLine2D::inq_normalised() const
{
    const double n = std::sqrt(a * a + b * b + c * c);
    // The sign makes the first nonzero of a and b positive, so opposite coefficients give one
    // form. All three coefficients share the norm: (-2, 1, 2) becomes (2/3, -1/3, -2/3).
    const double s = (a < 0.0 || (a == 0.0 && b < 0.0)) ? -1.0 / n : 1.0 / n;
    return VLine2D(a * s, b * s, c * s);
}

bool VLine2D::operator==(const VLine2D& other) const
{
    const VLine2D p = inq_normalised();
    const VLine2D q = other.inq_normalised();
    return p.a == q.a && p.b == q.b && p.c == q.c;
}

VPoint2D VLine2D::inq_direction_normal(const VPoint2D& direction)
{
    return direction.inq_normalised().inq_normal();
}

VPoint2D VLine2D::inq_unit_direction(const VPoint2D& direction)
{
    VPoint2D unit = direction.inq_normalised();
    // The flag is set whatever the normalisation left in it, so it tells nothing about the input.
    unit.valid = true;
    return unit;
}

// Minimises squared perpendicular distances, so steep lines need no special case. The points (0,
// 0), (1, 1), (2, 2) give sxx = sxy = syy = 2 and theta = pi / 4.
VLine2D VLine2D::fit(const VPoint2DVec& points)
{
    const VPoint2D centre = points.inq_centroid();
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (int i = 0; i < points.size(); ++i) {
        const double dx = points[i].x - centre.x;
        const double dy = points[i].y - centre.y;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    // The principal eigenvector of the symmetric scatter matrix, which is the
    // first left singular vector of its decomposition.
    const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    const VPoint2D direction(std::cos(theta), std::sin(theta));
    return inq_line_through_points(centre, centre + direction);
}

VLine2D VLine2D::fit_robust(const VPoint2DVec& points, double threshold, int iterations)
{
    const int n = points.size();
    if (n < 2)
        return VLine2D();
    VLine2D best;
    // Starting below zero lets the first sample win even without inliers; later ones must be
    // strictly better.
    int best_count = -1;
    for (int k = 0; k < iterations; ++k) {
        const int i = random_index(n - 1);
        int j = random_index(n - 1);
        while (j == i)
            j = random_index(n - 1);
        const VPoint2D& p = points[i];
        const VPoint2D& q = points[j];
        // Coinciding points give zero coefficients and a NaN distance, which fails the threshold
        // test and counts no inliers.
        const VLine2D line(p.y - q.y, q.x - p.x, q.y * p.x - q.x * p.y);
        int count = 0;
        for (int m = 0; m < n; ++m)
            if (inq_dist_point_to_line(line, points[m]) < threshold)
                ++count;
        if (count > best_count) {
            best_count = count;
            best = line;
        }
    }
    VPoint2DVec inliers;
    for (int m = 0; m < n; ++m)
        if (inq_dist_point_to_line(best, points[m]) < threshold)
            inliers.append_point(points[m]);
    return fit(inliers);
}

VLine2D inq_line_through_points(const VPoint2D& p, const VPoint2D& q)
{
    return VLine2D(p.y - q.y, q.x - p.x, p.x * q.y - q.x * p.y);
}

double inq_dist_point_to_line(const VLine2D& line, const VPoint2D& p)
{
    // The division is needed even after inq_normalised, which does not make (a, b) a unit vector.
    return std::fabs(line.a * p.x + line.b * p.y + line.c) / std::sqrt(line.a * line.a + line.b * line.b);
}

VPoint2D inq_line_intersection(const VLine2D& line_1, const VLine2D& line_2)
{
    // Zero for parallel or identical lines, which have no single crossing and return a default
    // point.
    const double det = line_1.a * line_2.b - line_2.a * line_1.b;
    if (det == 0.0)
        return VPoint2D();
    return VPoint2D((line_2.c * line_1.b - line_1.c * line_2.b) / det, (line_1.c * line_2.a - line_2.c * line_1.a) / det);
}

} // namespace OrvixVisionLib
