/*
 * Builds the five standard curve sets for a skeleton's pose. The joint angles and the facing of
 * shoulders and hips are first turned into plain curve parameters; sets are then created from
 * them, each curve is attached to its bone by name, and unit distances are set last from the
 * skeleton's scale estimate. The order of sets and curves is fixed, and code that pairs curves by
 * index, such as the matching of curves to map layers, depends on it.
 */
#include "AuthoringTools/BodySculpting/Fitting/DefaultCurveSets.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

constexpr double pi = std::numbers::pi;

// The shortening of the inner curves at a bent middle joint: with A, B, C the
// limb's three joints, the left side's angle runs from A - B to C - B (in
// [0, 2 pi)), the right side's is 2 pi minus it; a straight limb gives 0 and
// the inside of a bend up to 0.1.
struct Bend {
    double left = 0.0;
    double right = 0.0;
};

Bend bend_at(const Skeleton& s, const char* a, const char* b, const char* c)
{
    const VPoint2D pa = s.inq_vertex_position(VString(a));
    const VPoint2D pb = s.inq_vertex_position(VString(b));
    const VPoint2D pc = s.inq_vertex_position(VString(c));
    // The difference of two atan2 results lies within [-2 pi, 2 pi], so each loop below runs at
    // most once.
    double angle = std::atan2(pc.y - pb.y, pc.x - pb.x) - std::atan2(pa.y - pb.y, pa.x - pb.x);
    while (angle < 0.0)
        angle += 2.0 * pi;
    while (angle >= 2.0 * pi)
        angle -= 2.0 * pi;
    // Falls linearly from 0.1 at angle 0 to 0 at pi and stays 0 beyond. A joint angle of pi / 2
    // gives left = 0.05, while the right side sees 3 pi / 2 and gets 0, so at most one side is
    // non-zero.
    const auto h = [](double x) { return std::max((pi - x) / pi, 0.0) * 0.1; };
    return {h(angle), h(2.0 * pi - angle)};
}

BodyCurveParams params(const char* bone, bool left, int n, double mean, double max, std::int32_t type, double start,
                       double end)
{
    BodyCurveParams p;
    p.bone_name = bone;
    p.left_of_bone = left;
    p.no_splines = n;
    p.mean_dist = mean;
    p.max_dist = max;
    p.type = type;
    p.start_parameter = start;
    p.end_parameter = end;
    return p;
}

// The four curves of one limb. `upper_left_first` says whether the upper
// bone's left curve starts at the short start (the right limbs seen from the
// front, the left limbs from behind).
std::vector<BodyCurveParams> limb(const char* lower, const char* upper, const Bend& h, double lower_end,
                                  double upper_max, double short_start, double long_start, bool upper_left_short)
{
    // The bend moves the curve ends at the middle joint: with h.left = 0.05 the lower left curve
    // starts at 0.05 instead of 0.1 and the upper left one ends at 0.95 instead of 0.9. The
    // perpendicular flags go to the opposite ends, the lower bone's end and the upper bone's
    // start.
    const auto end_perp = BodyCurveParams::end_only_perp;
    const auto start_perp = BodyCurveParams::start_only_perp;
    return {params(lower, true, 15, 0.3, 2.0, end_perp, 0.1 - h.left, lower_end),
            params(lower, false, 15, 0.3, 2.0, end_perp, 0.1 - h.right, lower_end),
            params(upper, true, 15, 0.3, upper_max, start_perp, upper_left_short ? short_start : long_start,
                   0.9 + h.left),
            params(upper, false, 15, 0.3, upper_max, start_perp, upper_left_short ? long_start : short_start,
                   0.9 + h.right)};
}

} // namespace

// Must match the number of entries default_curve_params returns; nothing derives one from the
// other.
int standard_curve_set_count()
{
    return 5;
}

std::vector<std::vector<BodyCurveParams>> default_curve_params(const Skeleton& skeleton, ShoulderTurn turn)
{
    // Shoulders and hips are judged separately, so a twisted body can have its arms laid out for
    // one facing and its legs for the other.
    const bool arms_front = !is_shoulders_reversed(skeleton);
    const bool legs_front = !is_hips_reversed(skeleton);
    const Bend right_elbow = bend_at(skeleton, "right_shoulder", "right_elbow", "right_wrist");
    const Bend left_elbow = bend_at(skeleton, "left_shoulder", "left_elbow", "left_wrist");
    const Bend right_knee = bend_at(skeleton, "right_hip", "right_knee", "right_ankle");
    const Bend left_knee = bend_at(skeleton, "left_hip", "left_knee", "left_ankle");
    const auto both = BodyCurveParams::both_ends_perp;
    // Left limbs get the negated facing flag, which mirrors them. Facing front, the right upper
    // arm's left curve starts at 0.1 and its right curve at 0, while the left upper arm has 0 and
    // 0.1.
    return {
        // Upper arms start at 0.1 or 0; upper legs at 0.2 or 0.1.
        limb("right_lower_arm", "right_upper_arm", right_elbow, 1.0, 2.0, 0.1, 0.0, arms_front),
        limb("left_lower_arm", "left_upper_arm", left_elbow, 1.0, 2.0, 0.1, 0.0, !arms_front),
        {params("spine", true, 25, 0.7, 3.0, both, turn == ShoulderTurn::right_arm_behind ? 0.0 : 0.1, 1.1),
         params("spine", false, 25, 0.7, 3.0, both, turn == ShoulderTurn::right_arm_in_front ? 0.0 : 0.1, 1.1)},
        limb("right_lower_leg", "right_upper_leg", right_knee, 0.9, 5.0, 0.2, 0.1, legs_front),
        limb("left_lower_leg", "left_upper_leg", left_knee, 0.9, 5.0, 0.2, 0.1, !legs_front),
    };
}

void add_default_curve_sets(std::vector<std::unique_ptr<BodyCurveSet>>& sets, BodyModel* model, Skeleton& skeleton,
                            ShoulderTurn turn)
{
    // Remembers only the sets appended here, so sets already in the vector keep their unit
    // distances. The raw pointers survive growth of the vector because each set is held by its own
    // unique_ptr.
    std::vector<BodyCurveSet*> added;
    for (const std::vector<BodyCurveParams>& definition : default_curve_params(skeleton, turn)) {
        sets.push_back(std::make_unique<BodyCurveSet>(model));
        BodyCurveSet* set = sets.back().get();
        for (const BodyCurveParams& p : definition)
            set->inq_positioner()->add_curve(skeleton.find_edge(p.bone_name), p);
        added.push_back(set);
    }
    // Runs once every curve exists, as it looks up each curve's bone through the stored
    // parameters.
    set_default_unit_distances(added, skeleton);
}

void set_default_unit_distances(const std::vector<BodyCurveSet*>& sets, Skeleton& skeleton)
{
    const SkeletonScaleEstimate& estimate = skeleton.estimate_scale(false);
    for (const BodyCurveSet* set : sets) {
        for (BodyCurve* c : set->inq_curves()) {
            const int bone = skeleton.inq_edge_index(c->inq_params().bone_name);
            // A bone the skeleton lacks has a negative index; passing length 0 avoids casting that
            // index to a huge unsigned value.
            c->set_unit_distance_from_scale(bone < 0 ? 0.0 : estimate.inq_bone_length(static_cast<unsigned>(bone)));
        }
    }
}

} // namespace BodySculpting
