/*
 * Computes where a brush circle sends lists of points: the warp brushes push, contract or dilate
 * them, and the revert brushes take them back towards their originals. Except in the rigid revert,
 * the strength is a fraction of the image diagonal that gives a step length, and a weight by
 * distance from the centre scales it per point. The rigid revert first fits one motion to all
 * selected points, so its result depends on which points are passed together. The point methods
 * return lists of the same length and order, which ImageWarper needs to cut a reverted list back
 * into curves, joints and mesh.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DEuc.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// exp(-d^2 / (2 sigma^2)) minus the same with a sigma twenty times smaller
// (0.0025 = 0.05^2): zero at the centre, peaking a little way out.
double difference_of_gaussians(double d2, double sigma)
{
    const double s2 = sigma * sigma;
    // With d = 0.05 sigma this gives 0.999 - 0.607 = 0.39, with d = 0.2 sigma already 0.98, and
    // with d = sigma 0.61.
    return std::exp(-0.5 * d2 / s2) - std::exp(-0.5 * d2 / (0.0025 * s2));
}

// Inside the brush circle; a radius that is not a number holds no point.
bool is_inside(const VPoint2D& p, const VPoint2D& centre, double radius)
{
    // The strict test leaves out the rim and gives a zero radius no points, so a caller that tests
    // here before weighting never divides by a zero sigma.
    return p.inq_dist(centre) < radius;
}

// The first border pass keeps points that start on an image edge on it (or
// beyond it) and gives them full weight; the second pass clamps again
// without touching the weights.
void clamp_to_border(const VPoint2D& original, VPoint2D& current, double width, double height, double* weight)
{
    // The comparison is exact, so an original at x = 0.4 counts as interior. An original at x = 0
    // whose current x is 3 goes to 0, while one at -2 stays there. A corner passes both the x and
    // the y test and is held on both axes.
    if (original.x == 0.0) {
        current.x = std::min(current.x, 0.0);
        if (weight)
            *weight = 1.0;
    } else if (original.x == width) {
        current.x = std::max(current.x, width);
        if (weight)
            *weight = 1.0;
    }
    if (original.y == 0.0) {
        current.y = std::min(current.y, 0.0);
        if (weight)
            *weight = 1.0;
    } else if (original.y == height) {
        current.y = std::max(current.y, height);
        if (weight)
            *weight = 1.0;
    }
}

// The revert loops index both lists by the same i, so they may run only on lists of equal length;
// on false the callers return the current points unchanged.
bool accept_revert_lists(const VPoint2DVec& originals, const VPoint2DVec& currents, const char* method)
{
    if (originals.size() == currents.size())
        return true;
    report_diagnostic("%s -- the original and current point lists differ in length (%d, %d)\n", method,
                      originals.size(), currents.size());
    return false;
}

} // namespace

// ---- MeshBrushBase ------------------------------------------------------------------------------------

MeshBrushBase::MeshBrushBase(double radius_in, const VPoint2D& centre_in, const VRect& image_rect_in,
                             double strength_parameter, double maximum, double minimum, double sigma_factor_in)
    : radius(radius_in), sigma_factor(sigma_factor_in), centre(centre_in), image_rect(image_rect_in),
      maximum_strength(maximum), minimum_strength(minimum)
{
    set_strength(strength_parameter);
}

double MeshBrushBase::inq_weight(const VPoint2D& p) const
{
    const double sigma = sigma_factor * radius;
    return std::exp(-0.5 * p.inq_squared_dist(centre) / (sigma * sigma));
}

void MeshBrushBase::set_strength(double s)
{
    // Squaring s gives finer control at the weak end: with limits 0.0001 and 0.005, s = 0.5 gives
    // 0.0001 + 0.0049 * 0.25 = 0.001325. The value of s is not clamped, so above 1 the result
    // passes the maximum.
    strength = minimum_strength + (maximum_strength - minimum_strength) * s * s;
}

double MeshBrushBase::inq_step_length() const
{
    // Scaling by the diagonal makes a brush act alike at different resolutions: strength 0.001325
    // on a 4000 x 3000 image (diagonal 5000) is a step of 6.6 pixels at weight 1.
    return strength * std::sqrt(image_rect.width * image_rect.width + image_rect.height * image_rect.height);
}

// ---- warp brushes ---------------------------------------------------------------------------------------

VPoint2DVec MeshBrushWarpBase::apply_warp(const VPoint2DVec& points) const
{
    VPoint2DVec result(points);
    const double step_length = inq_step_length();
    for (int i = 0; i < points.size(); ++i) {
        const VPoint2D& p = points[i];
        // A point marked missing (a joint not found) keeps its place and flag.
        if (!p.valid || !is_inside(p, inq_centre(), inq_radius()))
            continue;
        result[i] = displace_point(p, inq_weight(p) * step_length);
    }
    return result;
}

MeshBrushWarpMove::MeshBrushWarpMove(double radius, const VPoint2D& centre, const VPoint2D& anchor_in,
                                     const VRect& image_rect, double s)
    : MeshBrushWarpBase(radius, centre, image_rect, s, 0.005, 0.0001, 0.5), anchor(anchor_in)
{
}

VPoint2D MeshBrushWarpMove::displace_point(const VPoint2D& p, double step) const
{
    const VPoint2D drag = inq_centre() - anchor;
    const double length = drag.inq_norm();
    if (length == 0.0)
        return p;
    // The drag is not normalised, so step / length scales it to the step. The cap at 1 stops a
    // point from moving further than the drag itself: a step of 6 on a drag of 4 moves it by 4.
    return p + drag * std::min(step / length, 1.0);
}

MeshBrushWarpContract::MeshBrushWarpContract(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushWarpBase(radius, centre, image_rect, s, 0.0005, 0.00005, 1.0)
{
}

double MeshBrushWarpContract::inq_weight(const VPoint2D& p) const
{
    return difference_of_gaussians(p.inq_squared_dist(inq_centre()), inq_sigma_factor() * inq_radius());
}

VPoint2D MeshBrushWarpContract::displace_point(const VPoint2D& p, double step) const
{
    const VPoint2D outward = p - inq_centre();
    const double length = outward.inq_norm();
    if (length == 0.0)
        return p;
    // The cap lets a point reach the centre but not cross it: 2 pixels away with a step of 5, it
    // lands on the centre.
    return p - outward * std::min(step / length, 1.0);
}

MeshBrushWarpDilate::MeshBrushWarpDilate(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushWarpBase(radius, centre, image_rect, s, 0.0005, 0.00001, 1.0)
{
}

double MeshBrushWarpDilate::inq_weight(const VPoint2D& p) const
{
    return difference_of_gaussians(p.inq_squared_dist(inq_centre()), inq_sigma_factor() * inq_radius());
}

VPoint2D MeshBrushWarpDilate::displace_point(const VPoint2D& p, double step) const
{
    const VPoint2D outward = p - inq_centre();
    const double length = outward.inq_norm();
    if (length == 0.0)
        return p;
    // Moving outwards has no centre to overshoot, so the step is not capped and a point may leave
    // the circle. The point at the centre has no direction and was returned above.
    return p + outward * (step / length);
}

// ---- revert brushes ---------------------------------------------------------------------------------------

MeshBrushRevert::MeshBrushRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushRevert(radius, centre, image_rect, s, 0.003, 0.0001)
{
}

MeshBrushRevert::MeshBrushRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s,
                                 double maximum, double minimum)
    : MeshBrushBase(radius, centre, image_rect, s, maximum, minimum, 0.5)
{
}

VPoint2DVec MeshBrushRevert::revert_points(const VPoint2DVec& originals, const VPoint2DVec& currents) const
{
    VPoint2DVec result(currents);
    if (!accept_revert_lists(originals, currents, "MeshBrushRevert::revert_points"))
        return result;
    const double step_length = inq_step_length();
    for (int i = 0; i < currents.size(); ++i) {
        const VPoint2D& c = currents[i];
        const VPoint2D& o = originals[i];
        // The circle is tested on the current position, so a point dragged into it is reverted
        // even if its original lies outside. Skipping equal points also keeps the division by e
        // below away from zero.
        if (!c.valid || !o.valid || !is_inside(c, inq_centre(), inq_radius()) || o == c)
            continue;
        const double step = inq_weight(c) * step_length;
        const double e = o.inq_dist(c);
        // A point nearer than one step lands exactly on its original, so repeated strokes settle
        // instead of swinging about it. With e = 10 and a step of 2.5 it goes a quarter of the
        // way.
        result[i] = e < step ? o : c + (o - c) * (step / e);
    }
    return result;
}

void MeshBrushRevert::revert_warp_proportions(BodyContours& record) const
{
    // All new arrays first: the references point into the record.
    std::vector<std::pair<int, VArray>> lowered;
    // The reference is taken by value, so setting owner_index changes this copy alone.
    for (BulgeContourRef ref : record.inq_contour_refs()) {
        // The record belongs to one person; the falloff only asks that the
        // reference names an owner.
        ref.owner_index = 0;
        VArray x = record.inq_brushed_proportions(inq_centre(), inq_radius(), -proportion_step, ref);
        if (x.inq_no_elements() > 0)
            lowered.emplace_back(ref.contour_index, std::move(x));
    }
    for (const auto& [i, x] : lowered)
        record.set_proportions(i, x);
}

// The strength here is used directly as a blend fraction, not through the step length, hence
// limits far larger than the plain revert's.
MeshBrushRigidRevert::MeshBrushRigidRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s)
    : MeshBrushRigidRevert(radius, centre, image_rect, s, 0.3, 0.001)
{
}

MeshBrushRigidRevert::MeshBrushRigidRevert(double radius, const VPoint2D& centre, const VRect& image_rect, double s,
                                           double maximum, double minimum)
    : MeshBrushRevert(radius, centre, image_rect, s, maximum, minimum)
{
}

VPoint2DVec MeshBrushRigidRevert::revert_points(const VPoint2DVec& originals, const VPoint2DVec& currents) const
{
    VPoint2DVec result(currents);
    if (!accept_revert_lists(originals, currents, "MeshBrushRigidRevert::revert_points"))
        return result;

    std::vector<int> index;
    for (int i = 0; i < currents.size(); ++i) {
        const VPoint2D& c = currents[i];
        const VPoint2D& o = originals[i];
        // Points already at their original take no part in the fit and are not moved.
        if (c.valid && o.valid && is_inside(c, inq_centre(), inq_radius()) && o.inq_dist(c) > 0.0)
            index.push_back(i);
    }
    const int n = static_cast<int>(index.size());
    if (n == 0)
        return result;

    const double width = inq_image_rect().width;
    const double height = inq_image_rect().height;
    VPoint2DVec o_sel;
    VPoint2DVec c_sel;
    VArray w(n, 1);
    for (int k = 0; k < n; ++k) {
        const int i = index[static_cast<std::size_t>(k)];
        VPoint2D c = currents[i];
        w(k) = inq_weight(c);
        // Clamping comes before the fit, so the motion is fitted to edge points already held to
        // the frame, at full weight.
        clamp_to_border(originals[i], c, width, height, &w(k));
        o_sel.append_point(originals[i]);
        c_sel.append_point(c);
    }

    // The rigid motion of the selected area: a plain translation for one
    // point, else the weighted least-squares rotation and translation.
    VTransform2DEuc rigid;
    if (n == 1) {
        const VPoint2D t = c_sel[0] - o_sel[0];
        rigid.set_params(0.0, t.x, t.y);
    } else {
        rigid.compute(o_sel, c_sel, w);
    }

    const double strength = inq_strength();
    for (int k = 0; k < n; ++k) {
        const double wk = w(k) * strength;
        // The goal is the original carried along by the common motion, so a shift shared by the
        // whole selection stays and only the distortion fades. A single interior point therefore
        // stays put: from 10 to 14 the translation is 4, and 10 + 4 is 14 again. At weight 1 and
        // strength 0.3, a point goes 30% of the way.
        VPoint2D c = c_sel[k] * (1.0 - wk) + rigid.apply(o_sel[k]) * wk;
        // The fitted motion can draw an edge point inwards again, so the blend is clamped once
        // more.
        clamp_to_border(o_sel[k], c, width, height, nullptr);
        result[index[static_cast<std::size_t>(k)]] = c;
    }
    return result;
}

MeshBrushWarpMoveRigid::MeshBrushWarpMoveRigid(double radius, const VPoint2D& centre, const VPoint2D& anchor,
                                               const VRect& image_rect, double s)
    : MeshBrushRigidRevert(radius, centre, image_rect, s, 0.01, 0.0001)
{
    set_strength_value(0.3);
    // With the centre within one pixel of the anchor there is no usable drag direction, and
    // move_brush stays empty.
    if (centre.inq_dist(anchor) > 1.0)
        move_brush = std::make_unique<MeshBrushWarpMove>(radius, centre, anchor, image_rect, s);
}

MeshBrushWarpMoveRigid::~MeshBrushWarpMoveRigid() = default;

} // namespace BodySculpting
