/*
 * Judges how a body stands by weighing joint positions, bone foreshortening and the bone priority
 * order. The reversal tests and turn angles come from the skeleton; the leg and arm tests add the
 * priority order, and inq_signed_hip_turn merges reversal, turn and leg order into one angle. The
 * choices of torso and back thigh curve use the belly button when it is placed and the sign of
 * that angle otherwise. No result is kept between calls, so each answer follows the model's
 * present state.
 */
#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// cos(pi / 6) is about 0.866, so a body counts as turned once its mean foreshortening falls below
// roughly 0.866 of the spine's.
constexpr double turned_angle = std::numbers::pi / 6.0;

// Standard curve-set positions.
constexpr unsigned right_leg_set = 3;
constexpr unsigned left_leg_set = 4;
constexpr unsigned torso_set = 2;

// With the left joint at (10, 0), the right at (0, 0) and the chest 50 above the pelvis, l = (10,
// 0), n = (0, -1), t = (0, -50) and the product is 50: not reversed. Swapping the two joints gives
// -50. The division by the length leaves the sign alone.
bool is_reversed(const Skeleton& skeleton, const char* left, const char* right)
{
    const VPoint2D l = skeleton.inq_vertex_position(VString(left)) - skeleton.inq_vertex_position(VString(right));
    const VPoint2D t = skeleton.inq_vertex_position(VString("chest")) - skeleton.inq_vertex_position(VString("pelvis"));
    const VPoint2D n = VPoint2D(l.y, -l.x) / l.inq_norm();
    return t.inq_dot_product(n) < 0.0;
}

VPoint2D joint(const Skeleton& s, const char* name)
{
    const SkeletonVertex* v = s.find_vertex(name);
    return v ? v->inq_position() : VPoint2D();
}

double cross(const VPoint2D& a, const VPoint2D& b)
{
    return a.x * b.y - a.y * b.x;
}

// The foreshortening of each named bone from the skeleton's scale estimate
// (or a fresh one on a copy when it holds none).
double turn_angle(const BodyModel& model, const char* left_bone, const char* right_bone)
{
    const Skeleton& s = model.inq_skeleton();
    SkeletonScaleEstimate estimate = s.inq_scale_estimate();
    if (estimate.is_empty()) {
        Skeleton copy(s);
        estimate = copy.estimate_scale(false);
    }
    const auto f = [&](const char* name) {
        // A bone that is unknown or beyond the estimate's entries counts as 0, which lowers the
        // mean and makes the body look more turned.
        const int k = s.inq_edge_index(name);
        return k >= 0 && k < estimate.foreshortening.inq_no_elements() ? estimate.foreshortening(k) : 0.0;
    };
    // Both sides at 0.8 with the spine at 1 give acos(0.8), about 0.64, which is turned. Rounding
    // or a short spine can push the ratio past 1, where acos has no value, hence the clamp below.
    const double ratio = (f(left_bone) + f(right_bone)) / 2.0 / f("spine");
    // A ratio that is not a number (no spine measured) counts as not turned.
    return std::acos(std::isnan(ratio) ? 1.0 : std::clamp(ratio, -1.0, 1.0));
}

// An unlisted bone has rank -1 and so comes before every listed one; of two unlisted bones neither
// comes before the other.
bool comes_before(const BodyModel& model, const char* a, const char* b)
{
    return inq_bone_rank(model, a) < inq_bone_rank(model, b);
}

BodyCurve* curve_of(const BodyModel& model, unsigned set_index, unsigned curve_index)
{
    const BodyCurveSet* set = model.inq_curve(set_index);
    return set ? set->inq_curve(curve_index) : nullptr;
}

// cross(pelvis - chest, belly - chest) < 0: the belly button lies on the
// side of torso curve 0.
bool belly_on_curve_0_side(const BodyModel& model)
{
    const Skeleton& s = model.inq_skeleton();
    const VPoint2D chest = joint(s, "chest");
    // Image y grows downwards: with the pelvis at (0, 100) and the belly button at (10, 60) from
    // the chest, the product is 0 * 60 - 100 * 10 = -1000, so curve 0 is the one on the image's
    // right.
    return cross(joint(s, "pelvis") - chest, model.inq_belly_button() - chest) < 0.0;
}

// Mean of values first ... last of the array starting at offset.
double mean_of(const VArray& values, int offset, int first, int last)
{
    double sum = 0.0;
    for (int i = first; i <= last; ++i)
        sum += values(offset + i);
    return last >= first ? sum / (last - first + 1) : 0.0;
}

} // namespace

bool is_hips_reversed(const Skeleton& skeleton)
{
    return is_reversed(skeleton, "left_hip", "right_hip");
}

bool is_shoulders_reversed(const Skeleton& skeleton)
{
    return is_reversed(skeleton, "left_shoulder", "right_shoulder");
}

int inq_bone_rank(const BodyModel& model, const char* bone)
{
    const int index = model.inq_skeleton().inq_edge_index(bone);
    const std::vector<int32_t> order = model.inq_curve_priority_list();
    const auto at = std::find(order.begin(), order.end(), index);
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

double inq_hip_turn(const BodyModel& model)
{
    return turn_angle(model, "left_pelvis", "right_pelvis");
}

double inq_shoulder_turn(const BodyModel& model)
{
    return turn_angle(model, "left_collar", "right_collar");
}

ShoulderTurn inq_shoulder_turn_kind(const BodyModel& model)
{
    if (inq_shoulder_turn(model) <= turned_angle)
        return ShoulderTurn::none;
    return is_right_arm_behind(model) ? ShoulderTurn::right_arm_behind : ShoulderTurn::right_arm_in_front;
}

bool is_right_leg_behind(const BodyModel& model)
{
    if (inq_hip_turn(model) > turned_angle) {
        if (model.inq_curve_priority_list().empty())
            return true;
        return comes_before(model, "right_upper_leg", "left_upper_leg");
    }
    const BodyCurveSet* torso = model.inq_curve(torso_set);
    if (!torso)
        return false;
    // The solved knot values: curve 0's in the first half, curve 1's in the
    // second.
    const VArray values = torso->inq_positioner()->inq_model().inq_knot_positions();
    const int e = values.inq_no_elements() / 2;
    if (e == 0)
        return false;
    // For e = 40 the sections are knots 4 to 17 and 30 to 39. With e at least 1 neither section is
    // empty, so the means below are real ones.
    const int i1 = static_cast<int>(std::floor(0.12 * e));
    const int i2 = static_cast<int>(std::floor(0.44 * e));
    const int i3 = static_cast<int>(std::floor(0.76 * e));
    const double c = mean_of(values, 0, i1, i2);
    const double a = mean_of(values, e, i1, i2);
    const double b = mean_of(values, 0, i3, e - 1);
    const double d = mean_of(values, e, i3, e - 1);
    // True when curve 0 drops more from the early section to the late one than curve 1 does: c =
    // 10, b = 8, a = d = 9 gives 2. Equal profiles give 0 and answer false.
    return c - b - a + d > 0.0;
}

// Comes down to the left upper arm lying in front of the spine or the right one behind it. The
// order left arm, spine, right arm therefore answers false.
bool is_right_arm_behind(const BodyModel& model)
{
    if (model.inq_curve_priority_list().empty())
        return true;
    if (comes_before(model, "spine", "left_upper_arm"))
        return true;
    if (comes_before(model, "right_upper_arm", "spine"))
        return true;
    return comes_before(model, "right_upper_arm", "left_upper_arm");
}

double inq_signed_hip_turn(const BodyModel& model)
{
    const double x = inq_hip_turn(model);
    const bool r = is_hips_reversed(model.inq_skeleton());
    const bool b = is_right_leg_behind(model);
    // For x = 0.7 the four cases give -2.44 (reversed, right leg behind), 2.44 (reversed), -0.7
    // (right leg behind) and 0.7.
    if (r && b)
        return x - std::numbers::pi;
    if (r)
        return std::numbers::pi - x;
    if (b)
        return -x;
    return x;
}

BodyCurve* inq_front_torso_curve(const BodyModel& model)
{
    const bool curve_0 = model.inq_belly_button().valid ? belly_on_curve_0_side(model)
                                                        : inq_signed_hip_turn(model) >= 0.0;
    return curve_of(model, torso_set, curve_0 ? 0u : 1u);
}

BodyCurve* inq_back_torso_curve(const BodyModel& model)
{
    // This must stay the same test as in inq_front_torso_curve, with only the indexes swapped
    // below; otherwise both functions could return the same curve.
    const bool curve_0 = model.inq_belly_button().valid ? belly_on_curve_0_side(model)
                                                        : inq_signed_hip_turn(model) >= 0.0;
    return curve_of(model, torso_set, curve_0 ? 1u : 0u);
}

// Picks the leg curve that continues the back torso curve, with the same pairing of leg and torso
// curves as join_leg_and_torso_outlines. The two must change together.
BodyCurve* inq_back_thigh_curve(const BodyModel& model)
{
    const bool r = is_hips_reversed(model.inq_skeleton());
    const bool first = model.inq_belly_button().valid ? belly_on_curve_0_side(model)
                                                      : inq_signed_hip_turn(model) >= 0.0;
    if (first)
        return curve_of(model, r ? left_leg_set : right_leg_set, 3u);
    return curve_of(model, r ? right_leg_set : left_leg_set, 2u);
}

BodyCurve* inq_left_inner_thigh_curve(const BodyModel& model)
{
    // Reversal swaps the leg's two sides in the image, so the inner curve's index swaps too; the
    // right leg mirrors this.
    return curve_of(model, left_leg_set, is_hips_reversed(model.inq_skeleton()) ? 2u : 3u);
}

BodyCurve* inq_right_inner_thigh_curve(const BodyModel& model)
{
    return curve_of(model, right_leg_set, is_hips_reversed(model.inq_skeleton()) ? 3u : 2u);
}

bool is_thighs_overlapping(const BodyModel& model)
{
    const BodyCurve* right = inq_right_inner_thigh_curve(model);
    const BodyCurve* left = inq_left_inner_thigh_curve(model);
    const BodyCurveSet* right_leg = model.inq_curve(right_leg_set);
    if (!right || !left || !right_leg)
        return false;
    const VContour outline = right_leg->inq_bone_region(right->inq_bone());
    const int n = left->inq_no_splines();
    int inside = 0;
    for (int k = 0; k <= n; ++k)
        if (outline.inq_is_inside(left->inq_spline_position(k)))
            ++inside;
    // n splines have n + 1 knots. With n = 8 the limit is 6 of 9, so 7 knots must lie inside.
    return inside > (n + 1) * 2.0 / 3.0;
}

bool is_shoulders_turned(const BodyModel& model)
{
    if (!model.inq_belly_button().valid)
        return inq_shoulder_turn(model) > turned_angle;
    const Skeleton& s = model.inq_skeleton();
    const VPoint2D left = joint(s, "left_shoulder");
    const VPoint2D across = joint(s, "right_shoulder") - left;
    const double length = across.inq_norm();
    if (length == 0.0)
        return true;
    // The belly button's perpendicular foot on the shoulder line, 0 at the left shoulder and 1 at
    // the right: 10 along a line of 100 gives 0.1, turned.
    const double t = across.inq_normalised().inq_dot_product(model.inq_belly_button() - left) / length;
    return t < 0.15 || t > 0.85;
}

bool is_hips_turned(const BodyModel& model)
{
    if (!model.inq_belly_button().valid)
        return inq_hip_turn(model) > turned_angle;
    const Skeleton& s = model.inq_skeleton();
    const VPoint2D belly = model.inq_belly_button();
    const VPoint2D left = joint(s, "left_hip");
    const VPoint2D right = joint(s, "right_hip");
    const VPoint2D up = joint(s, "chest") - joint(s, "pelvis");
    // Unlike the shoulder test, the belly button is carried to the hip line parallel to the torso
    // axis, so a leaning body does not shift the result by the button's height above the hips.
    const VPoint2D meet = inq_line_intersection(inq_line_through_points(belly, belly + up),
                                                inq_line_through_points(left, right));
    const VPoint2D across = right - left;
    const double squared = across.inq_squared_norm();
    // Parallel lines have no meeting point: the body counts as turned.
    if (!meet.valid || squared == 0.0)
        return true;
    const double t = (meet - left).inq_dot_product(across) / squared;
    return t < 0.15 || t > 0.85;
}

double inq_face_scale(const BodyModel& model)
{
    // Without a face the scale is 0, so a caller must check before dividing by it.
    return model.inq_face() ? model.inq_face()->inq_face_rect().height * 0.05 : 0.0;
}

} // namespace BodySculpting
