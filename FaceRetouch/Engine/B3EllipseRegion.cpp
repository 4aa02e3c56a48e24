/*
 * Places the ellipse from measured radii, derives the copy a render pass uses, weighs single
 * pixels against it and turns it with the image. The two axis vectors and det must describe the
 * same matrix, because ring_weight() divides by det to get back to unit-circle coordinates. Every
 * setter therefore writes det along with the axes, and inner_ratio_sq along with inner_ratio.
 */
#include "FaceRetouch/Engine/B3EllipseRegion.h"

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZTriangle.h"

#include <algorithm>
#include <cmath>

// The radius must not be 0, since the pupil ratio is divided by it. Radius 10 with `flatten` gives
// a first axis of 3, a second of 10 and det 30.
void B3EllipseRegion::set_circle(double x, double y, double radius, double inner, bool flatten)
{
    centre_x = x;
    centre_y = y;
    axis1_x = flatten ? 0.3 * radius : radius;
    axis1_y = 0;
    axis2_x = 0;
    axis2_y = radius;
    inner_ratio = inner / radius;
    inner_ratio_sq = inner_ratio * inner_ratio;
    det = radius * axis1_x;
    valid = 1;
}

void B3EllipseRegion::set_axis_aligned(double x, double y, double ax, double ay, double inner)
{
    centre_x = x;
    centre_y = y;
    axis1_x = ax;
    axis1_y = 0;
    axis2_x = 0;
    axis2_y = ay;
    inner_ratio = inner / ax;
    inner_ratio_sq = inner_ratio * inner_ratio;
    det = ax * ay;
    valid = 1;
}

void B3EllipseRegion::set_scaled_from(const B3EllipseRegion& source, double dx, double dy, int level,
                                      double ox, double oy, double size_change, double inner_change,
                                      const std::vector<ZDoublePoint>& source_points,
                                      const std::vector<ZDoublePoint>& warped_points,
                                      const std::vector<int>& triangles)
{
    // The shift (dx, dy) is in full-resolution pixels, so it is added before the triangle lookup
    // and before the division by the level's factor.
    ZDoublePoint p(source.centre_x + dx, source.centre_y + dy);
    const auto in_range = [&](int i) {
        return i >= 0 && static_cast<size_t>(i) < source_points.size() &&
               static_cast<size_t>(i) < warped_points.size();
    };
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const int a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        if (!in_range(a) || !in_range(b) || !in_range(c))
            continue;
        const ZTriangle from(source_points[a], source_points[b], source_points[c]);
        if (!from.contains(p))
            continue;
        const ZTriangle to(warped_points[a], warped_points[b], warped_points[c]);
        ZDoublePoint mapped;
        from.map_point(p, mapped, to);
        p = mapped;
        // Without leaving here, the already moved centre would be tested against the remaining
        // source triangles and could be moved twice.
        break;
    }

    const double f = std::ldexp(1.0, level);
    // Copy what is read from the source first: the source may be this region.
    const double a1x = source.axis1_x, a1y = source.axis1_y, a2x = source.axis2_x, a2y = source.axis2_y;
    const double ax = source.aux_x, ay = source.aux_y, ratio = source.inner_ratio;
    const double k = 1.0 + size_change;
    centre_x = p.x / f - ox;
    centre_y = p.y / f - oy;
    axis1_x = a1x * k / f;
    axis1_y = a1y * k / f;
    axis2_x = a2x * k / f;
    axis2_y = a2y * k / f;
    update_det();
    aux_x = ax / f;
    aux_y = ay / f;
    valid = 1;
    // A ratio of 0.4 with inner_change 0.5 becomes 0.5 * 0.4 + 0.5 = 0.7.
    inner_ratio = (1.0 - inner_change) * ratio + inner_change;
    inner_ratio_sq = inner_ratio * inner_ratio;
}

double B3EllipseRegion::ring_weight(int x, int y) const
{
    if (det == 0.0)
        return 0.0;
    const double dx = static_cast<double>(x) - centre_x;
    const double dy = static_cast<double>(y) - centre_y;
    // u and v are the offset multiplied by the inverse axis matrix, so the iris edge lies at
    // length 1 whatever the ellipse's shape or tilt.
    const double u = (axis2_y * dx - axis2_x * dy) / det;
    const double v = (axis1_x * dy - axis1_y * dx) / det;
    const double r2 = u * u + v * v;
    // With a ratio of 0.4, lengths 1.05 and 0.35 both weigh 0.5.
    if (r2 > 1.0)
        return std::max(0.0, 1.0 - (std::sqrt(r2) - 1.0) * 10.0);
    if (r2 >= inner_ratio_sq)
        return 1.0;
    return std::max(0.0, 1.0 - (inner_ratio - std::sqrt(r2)) * 10.0);
}

namespace {

void turn_vector(int turns, double& x, double& y)
{
    const double ox = x, oy = y;
    switch (turns) {
    case 1: x = oy; y = -ox; break;
    case 2: x = -ox; y = -oy; break;
    case 3: x = -oy; y = ox; break;
    default: break;
    }
}

} // namespace

void B3EllipseRegion::rotate_quarter(int turns, int width, int height)
{
    const double x = centre_x, y = centre_y;
    switch (turns) {
    case 1: centre_x = y; centre_y = width - x; break;
    case 2: centre_x = width - x; centre_y = height - y; break;
    case 3: centre_x = height - y; centre_y = x; break;
    default: return;
    }
    // Directions turn without the width or height term that the centre needs.
    turn_vector(turns, axis1_x, axis1_y);
    turn_vector(turns, axis2_x, axis2_y);
    turn_vector(turns, aux_x, aux_y);
}
