/*
 * Picks the lip lines out of the 77-point face shape and builds the affine map that brings a mouth
 * into a small upright frame. The point lists share one helper and differ only in their indices
 * and in the midpoints where closed lips meet. separate_inner_lip_points rewrites the mouth part
 * of a copy in two passes, first the inner lines and then the outer points that must enclose them.
 * compute_mouth_frame needs only the two corners, the upper-lip points 61 ... 63 and the lower-lip
 * point 74. No state is kept between calls.
 */
#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// The points come out in the order of the list, not of the shape, so each caller's list fixes the
// direction of its line.
VPoint2DVec pick(const VPoint2DVec& landmarks, std::initializer_list<int> indices)
{
    VPoint2DVec points;
    for (int i : indices)
        points.append_point(landmarks[i]);
    return points;
}

VPoint2D midpoint(const VPoint2D& a, const VPoint2D& b)
{
    return VPoint2D((a.x + b.x) * 0.5, (a.y + b.y) * 0.5);
}

double dot(const VPoint2D& a, const VPoint2D& b)
{
    return a.x * b.x + a.y * b.y;
}

} // namespace

bool has_mouth_landmarks(const VPoint2DVec& landmarks)
{
    return landmarks.size() >= 77;
}

VPoint2DVec inq_outer_upper_lip_points(const VPoint2DVec& landmarks)
{
    return pick(landmarks, {59, 60, 61, 62, 63, 64, 65});
}

VPoint2DVec inq_inner_upper_lip_points(const VPoint2DVec& landmarks)
{
    return pick(landmarks, {59, 68, 67, 66, 65});
}

VPoint2DVec inq_inner_lower_lip_points(const VPoint2DVec& landmarks)
{
    return pick(landmarks, {59, 69, 70, 71, 65});
}

VPoint2DVec inq_outer_lower_lip_points(const VPoint2DVec& landmarks)
{
    return pick(landmarks, {59, 76, 75, 74, 73, 72, 65});
}

VPoint2DVec inq_closed_mouth_line_points(const VPoint2DVec& landmarks)
{
    VPoint2DVec points;
    points.append_point(landmarks[59]);
    points.append_point(midpoint(landmarks[68], landmarks[69]));
    points.append_point(midpoint(landmarks[67], landmarks[70]));
    points.append_point(midpoint(landmarks[66], landmarks[71]));
    points.append_point(landmarks[65]);
    return points;
}

VPoint2DVec inq_mouth_corner_points(const VPoint2DVec& landmarks)
{
    return pick(landmarks, {59, 65});
}

VPoint2DVec inq_closed_lip_shape_points(const VPoint2DVec& landmarks)
{
    VPoint2DVec points = inq_outer_upper_lip_points(landmarks);
    const VPoint2DVec line = inq_closed_mouth_line_points(landmarks);
    // Both corners came in with the outer upper line, so entries 0 and 4 of the closed-mouth line
    // are left out; they would repeat 59 and 65.
    for (int i = 1; i <= 3; ++i)
        points.append_point(line[i]);
    for (int i : {76, 75, 74, 73, 72})
        points.append_point(landmarks[i]);
    return points;
}

VPoint2DVec inq_open_lip_shape_points(const VPoint2DVec& landmarks)
{
    VPoint2DVec points = inq_outer_upper_lip_points(landmarks);
    for (int i : {68, 67, 66, 69, 70, 71, 76, 75, 74, 73, 72})
        points.append_point(landmarks[i]);
    return points;
}

VPoint2DVec separate_inner_lip_points(const VPoint2DVec& landmarks, std::int32_t gap)
{
    VPoint2DVec q = landmarks;
    for (int i = 0; i < 3; ++i) {
        // The pairs are (66, 71), (67, 70) and (68, 69), each one above the other. Taking the
        // higher and lower row of the pair also untangles crossed lips: with gap 1, an upper point
        // at y 40 and a lower one at 38 become 37 and 41.
        const int u = 66 + i, l = 71 - i;
        const double top = std::min(landmarks[u].y, landmarks[l].y);
        const double bottom = std::max(landmarks[u].y, landmarks[l].y);
        q[u] = VPoint2D(landmarks[u].x, top - gap);
        q[l] = VPoint2D(landmarks[l].x, bottom + gap);
    }
    // The extremes are taken from the already separated lines in q and include the corners, so an
    // outer point ends up level with or beyond the whole inner line.
    double b = 1e300, c = -1e300;
    const VPoint2DVec upper = inq_inner_upper_lip_points(q);
    const VPoint2DVec lower = inq_inner_lower_lip_points(q);
    for (int i = 0; i < upper.size(); ++i)
        b = std::min(b, upper[i].y);
    for (int i = 0; i < lower.size(); ++i)
        c = std::max(c, lower[i].y);
    for (int k : {60, 61, 62, 63})
        q[k] = VPoint2D(landmarks[k].x, std::min(landmarks[k].y, b));
    for (int k : {72, 73, 74, 75, 76})
        q[k] = VPoint2D(landmarks[k].x, std::max(landmarks[k].y, c));
    return q;
}

bool compute_mouth_frame(const VPoint2DVec& landmarks, int width, int height, VTransform2DAff& transform,
                         VPoint2DVec& mapped)
{
    // The outputs are set before the checks, so every early return leaves the identity and the
    // unmapped landmarks.
    transform = VTransform2DAff();
    mapped = landmarks;
    if (!has_mouth_landmarks(landmarks) || width < 1 || height < 1)
        return false;
    const VPoint2D p59 = landmarks[59], p65 = landmarks[65], p74 = landmarks[74];
    const VPoint2D d(p65.x - p59.x, p65.y - p59.y);
    const double length2 = dot(d, d);
    if (!(length2 > 0.0) || !std::isfinite(length2))
        return false;
    const double length = std::sqrt(length2);
    const double t = dot(d, VPoint2D(p74.x - p59.x, p74.y - p59.y)) / length2;
    const int x74 = static_cast<int>((width - 1) * t);
    // Unit normal of the corner segment on the upper-lip side (y grows down).
    const VPoint2D n(d.y / length, -d.x / length);
    double m = -1e300;
    for (int k : {61, 62, 63})
        m = std::max(m, dot(n, VPoint2D(landmarks[k].x - p59.x, landmarks[k].y - p59.y)));
    const double g = dot(n, VPoint2D(p74.x - p59.x, p74.y - p59.y));
    // Example for height 80: e is 16, and an upper height m of 10 against a lower height g of -10
    // gives 0.5 * 48 + 16, so the corners go to row 40.
    const int e = height / 5;
    int row = e;
    // Both heights 0 leave the ratio undefined: the corner row stays at H/5.
    if (m >= 0.0 && std::abs(g) + std::abs(m) > 0.0)
        row = static_cast<int>((m / (std::abs(g) + std::abs(m))) * 0.6 * height + e);

    // The affine map that takes the three source points exactly onto the
    // targets: A [s1 - s0, s2 - s0] = [t1 - t0, t2 - t0].
    const VPoint2D s0 = p59, s1 = p65, s2 = p74;
    // The corners land one column outside the frame on each side, so columns 0 ... width - 1 lie
    // between them.
    const VPoint2D t0(-1.0, row), t1(width, row), t2(x74, height - e);
    const double a = s1.x - s0.x, b = s2.x - s0.x, c = s1.y - s0.y, dd = s2.y - s0.y;
    const double det = a * dd - b * c;
    // det is the product of the two side lengths and the sine of the angle between them; dividing
    // out the lengths makes the test for a flat triangle independent of the face's size.
    const double scale = length * std::sqrt(b * b + dd * dd);
    if (!std::isfinite(det) || !(std::abs(det) > 1e-12 * scale))
        return false;
    const double u1 = t1.x - t0.x, u2 = t2.x - t0.x, v1 = t1.y - t0.y, v2 = t2.y - t0.y;
    // [u1 u2; v1 v2] * inverse([a b; c dd]).
    const double a11 = (u1 * dd - u2 * c) / det;
    const double a12 = (u2 * a - u1 * b) / det;
    const double a21 = (v1 * dd - v2 * c) / det;
    const double a22 = (v2 * a - v1 * b) / det;
    // The shift is chosen so that s0 lands on t0; the matrix then carries s1 and s2 to their
    // targets.
    const double tx = t0.x - (a11 * s0.x + a12 * s0.y);
    const double ty = t0.y - (a21 * s0.x + a22 * s0.y);
    transform = VTransform2DAff(a11, a12, a21, a22, tx, ty);
    mapped = transform.apply(landmarks);
    return true;
}

} // namespace OrvixFaceLib
