// Curve occlusion checked against a brute force: every curve sampled densely
// and each sample tested against the regions that lie in front of its bone.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VCircle.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int bones_per_person = 15;
// The bisection stops at a bracket of 0.01: a computed boundary lies within
// 0.005 of the true crossing.
constexpr double bracket = 0.011;
constexpr double sample_step = 0.004;

std::vector<int> default_order(int people)
{
    // Every spine at the rear, the last person's first.
    std::vector<int> order;
    for (int p = people - 1; p >= 0; --p)
        order.push_back(bones_per_person * p + 8);
    for (int k = 0; k < bones_per_person * people; ++k)
        if (k % bones_per_person != 8)
            order.push_back(k);
    return order;
}

Skeleton shifted_skeleton(const Skeleton& source, const VPoint2D& d)
{
    Skeleton s = source;
    for (unsigned i = 0; i < 16; ++i)
        s.update_vertex_position(i, s.inq_vertex_position(i) + d);
    return s;
}

// The upright figure with the left forearm held across the belly.
Skeleton arm_across_skeleton()
{
    Skeleton s = upright_skeleton();
    s.update_vertex_position("left_wrist", VPoint2D(150, 280));
    return s;
}

// The upright figure with the left elbow out at the side of the torso and
// the forearm hanging down along it.
Skeleton arm_at_side_skeleton()
{
    Skeleton s = upright_skeleton();
    s.update_vertex_position("left_elbow", VPoint2D(340, 250));
    s.update_vertex_position("left_wrist", VPoint2D(340, 330));
    return s;
}

// The upright figure with the left hand down at the middle of the hips,
// below the torso's bone region.
Skeleton hand_on_hips_skeleton()
{
    Skeleton s = upright_skeleton();
    s.update_vertex_position("left_wrist", VPoint2D(210, 395));
    return s;
}

std::unique_ptr<BodyModels> people_set(const std::vector<Skeleton>& skeletons)
{
    auto set = std::make_unique<BodyModels>();
    for (const Skeleton& s : skeletons)
        set->add_body_model(fitted_model(s));
    return set;
}

// The regions that hide each bone slot, gathered by the rules of the depth
// order: the overlapping region in front, the lengthened torso for an arm
// behind its spine, the junction of a set with a bone in front, an
// overlapping face.
std::vector<std::vector<VContour>> occluders(const BodyModels& set, const std::vector<int>& order)
{
    const VContourVec regions = set.inq_bone_contours();
    const int count = regions.size();
    const auto pos = [&](int k) {
        const auto at = std::find(order.begin(), order.end(), k);
        return at == order.end() ? -1 : static_cast<int>(at - order.begin());
    };
    std::vector<std::vector<VContour>> hiding(static_cast<std::size_t>(count));
    const auto hide = [&](int k, const VContour& c) { hiding[static_cast<std::size_t>(k)].push_back(c); };
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (regions[i].inq_overlaps(regions[j]))
                pos(j) < pos(i) ? hide(j, regions[i]) : hide(i, regions[j]);
    for (int a = 0; a < count; ++a)
        for (int s = 0; s < count; ++s)
            if (a % bones_per_person >= 4 && a % bones_per_person <= 7 && s % bones_per_person == 8 &&
                pos(a) < pos(s))
                hide(a, set.inq(static_cast<unsigned>(s / bones_per_person))
                            ->inq_curve(2)
                            ->inq_extended_bone_regions()[0]);
    for (int m = 0; m < set.inq_no_body_models(); ++m) {
        const BodyModel* person = set.inq(static_cast<unsigned>(m));
        for (int c = 0; c < person->inq_no_curves(); ++c) {
            const BodyCurveSet* curve_set = person->inq_curve(static_cast<unsigned>(c));
            std::vector<int> positions;
            for (const BodyCurve* curve : curve_set->inq_curves())
                positions.push_back(pos(m * bones_per_person +
                                        person->inq_skeleton().inq_edge_index(curve->inq_params().bone_name)));
            const int top = positions.empty() ? 0 : *std::max_element(positions.begin(), positions.end());
            for (int k = 0; k < count; ++k)
                if (pos(k) < top)
                    hide(k, curve_set->inq_junction_region());
        }
        const VContour face = person->inq_face()->inq_face_contour();
        for (int k = 0; k < count; ++k)
            if (regions[k].inq_overlaps(face))
                hide(k, face);
    }
    return hiding;
}

// Per bone slot, the rectangles beyond the photograph's borders that its
// region meets.
std::vector<std::vector<VContour>> border_occluders(const BodyModels& set, const VRect& image)
{
    const VContourVec regions = set.inq_bone_contours();
    std::vector<std::vector<VContour>> hiding(static_cast<std::size_t>(regions.size()));
    const double w = image.width, h = image.height;
    for (const VPoint2D& d : {VPoint2D(0, -1.5 * h), VPoint2D(0, 1.5 * h), VPoint2D(-1.5 * w, 0),
                              VPoint2D(1.5 * w, 0)}) {
        const VContour border = VRect(image.centre + d, 2 * w, 2 * h, 0.0).to_contour();
        for (int k = 0; k < regions.size(); ++k)
            if (regions[k].inq_overlaps(border))
                hiding[static_cast<std::size_t>(k)].push_back(border);
    }
    return hiding;
}

// Whether the curve's sample at t is hidden by one of the contours.
bool hidden_by(const BodyCurve& c, double t, const std::vector<VContour>& hiding)
{
    const VPoint2D p = c.inq_spline().inq_position(t);
    return std::any_of(hiding.begin(), hiding.end(), [&](const VContour& r) { return r.inq_is_inside(p); });
}

bool near_boundary(const VPartition& v, double t, int n)
{
    if (t < bracket || t > n - bracket)
        return true;
    return std::any_of(v.inq_boundaries().begin(), v.inq_boundaries().end(),
                       [&](double b) { return std::fabs(b - t) <= bracket; });
}

struct Agreement {
    int samples = 0;
    int hidden = 0;
    int mismatches = 0;
};

// Samples every curve of the set and compares its visibility with the
// brute force; away from the computed crossings the two must agree.
Agreement compare_with_brute_force(const BodyModels& set, const std::vector<std::vector<VContour>>& hiding)
{
    Agreement a;
    for (int m = 0; m < set.inq_no_body_models(); ++m) {
        const BodyModel* person = set.inq(static_cast<unsigned>(m));
        for (const BodyCurve* c : person->collect_curves()) {
            const int slot = m * bones_per_person + person->inq_skeleton().inq_edge_index(c->inq_params().bone_name);
            const auto& h = hiding[static_cast<std::size_t>(slot)];
            const int n = c->inq_no_splines();
            const bool bone_valid = c->inq_bone() && c->inq_bone()->is_valid();
            for (double t = 0.0; t <= n; t += sample_step) {
                const bool expected = c->is_valid() && (h.empty() || (bone_valid && !hidden_by(*c, t, h)));
                const bool got = c->inq_visibility().inq_value(t);
                ++a.samples;
                a.hidden += got ? 0 : 1;
                if (got != expected && !near_boundary(c->inq_visibility(), t, n) && ++a.mismatches <= 5) {
                    ADD_FAILURE() << "person " << m << " bone " << c->inq_params().bone_name.c_str() << " left "
                                  << c->is_left_of_bone() << " t " << t << " expected " << expected;
                }
            }
        }
    }
    return a;
}

const VRect large_image(VPoint2D(200, 400), 2000, 2000, 0.0);

} // namespace

TEST(CurveOcclusion, VisibilityAgreesWithSamplingTheRegions)
{
    std::vector<int> two_reversed = default_order(2);
    std::reverse(two_reversed.begin(), two_reversed.end());
    const struct {
        const char* what;
        std::vector<Skeleton> people;
        std::vector<int> order;
    } cases[] = {
        {"upright, spine at the rear", {upright_skeleton()}, default_order(1)},
        {"arm across the belly", {arm_across_skeleton()}, default_order(1)},
        {"arm along the torso's side", {arm_at_side_skeleton()}, default_order(1)},
        {"arm across, spine in front", {arm_across_skeleton()}, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 8}},
        {"hand on the hips, spine in front", {hand_on_hips_skeleton()},
         {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 8}},
        {"two overlapping people", {upright_skeleton(), shifted_skeleton(arm_across_skeleton(), VPoint2D(70, 20))},
         default_order(2)},
        {"two people, order reversed", {upright_skeleton(), shifted_skeleton(upright_skeleton(), VPoint2D(70, 20))},
         two_reversed},
        {"a person missing from the order", {upright_skeleton(), shifted_skeleton(upright_skeleton(), VPoint2D(70, 0))},
         default_order(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto set_owner = people_set(c.people);
    BodyModels& set = *set_owner;
        set.apply_curve_priorities(c.order, large_image, 0.0, 0.0);
        const Agreement a = compare_with_brute_force(set, occluders(set, c.order));
        EXPECT_EQ(a.mismatches, 0);
        // Something was hidden, and the comparison covered the curves densely.
        EXPECT_GT(a.hidden, 0);
        EXPECT_GT(a.samples, 50000 * static_cast<int>(c.people.size()));
    }
}

TEST(CurveOcclusion, SpineHidesBehindArmsButNotArmsBehindSpine)
{
    const auto set_owner = people_set({arm_at_side_skeleton()});
    BodyModels& set = *set_owner;
    set.apply_curve_priorities(default_order(1), large_image, 0.0, 0.0);
    const BodyModel* person = set.inq(0);
    const VContourVec regions = person->inq_bone_contours();
    const VContour& spine = regions[8];
    const VContour& arm = regions[4];
    ASSERT_TRUE(spine.inq_overlaps(arm));
    // What else lies in front of the upper arm (the junctions of the sets
    // with bones in front of it) may hide it; the spine may not.
    const std::vector<VContour> before_arm = occluders(set, default_order(1))[4];
    int spine_inside = 0;
    int arm_inside = 0;
    for (const BodyCurve* c : person->collect_curves()) {
        const bool on_spine = c->is_on_bone("spine");
        const bool on_arm = c->is_on_bone("left_upper_arm");
        if (!on_spine && !on_arm)
            continue;
        for (double t = 0.0; t <= c->inq_no_splines(); t += 0.02) {
            const VPoint2D p = c->inq_spline().inq_position(t);
            if (near_boundary(c->inq_visibility(), t, c->inq_no_splines()))
                continue;
            if (on_spine && arm.inq_is_inside(p)) {
                ++spine_inside;
                EXPECT_FALSE(c->is_visible_at(t)) << t;
            }
            if (on_arm && spine.inq_is_inside(p) && !hidden_by(*c, t, before_arm)) {
                ++arm_inside;
                EXPECT_TRUE(c->is_visible_at(t)) << t;
            }
        }
    }
    EXPECT_GT(spine_inside, 0);
    EXPECT_GT(arm_inside, 0);
}

TEST(CurveOcclusion, InvalidBoneIsWhollyHidden)
{
    const auto set_owner = people_set({upright_skeleton()});
    BodyModels& set = *set_owner;
    BodyModel* person = set.inq(0);
    person->inq_skeleton().find_edge("left_upper_leg")->set_valid(false);
    for (BodyCurve* c : person->collect_curves())
        c->update_validity();
    set.apply_curve_priorities(default_order(1), large_image, 0.3, 0.0);
    int hidden_curves = 0;
    for (const BodyCurve* c : person->collect_curves()) {
        if (!c->is_on_bone("left_upper_leg"))
            continue;
        ++hidden_curves;
        EXPECT_TRUE(c->inq_visibility().inq_positive_segments(-1e6, 1e6).empty());
    }
    EXPECT_EQ(hidden_curves, 2);

    // A curve whose bone is not valid loses everything to any region.
    BodyCurve* c = person->inq_curve_by_bone_name("left_upper_leg", true);
    c->set_visibility(VPartition(1));
    c->occlude(VContour(VPoint2DVec(), true), 0.0);
    EXPECT_EQ(c->inq_visibility(), VPartition(0));
}

TEST(CurveOcclusion, ShortStretchesGoAtTheirLengthAndSpineKeepsAQuarter)
{
    const std::vector<int> order = default_order(1);
    // The shortest visible stretch, shorter than its curve, of a limb curve
    // (the forearm across the belly loses its end to the other arm) or of a
    // spine curve (the arm along the torso's side hides most of it).
    const auto shortest = [&](const BodyModels& set, bool spine, int& index, VPartitionSegment& stretch) {
        const std::vector<BodyCurve*> curves = set.inq_curves();
        double best = 1e9;
        for (int i = 0; i < static_cast<int>(curves.size()); ++i) {
            if (curves[i]->is_on_bone("spine") != spine)
                continue;
            for (const VPartitionSegment& s : curves[i]->inq_visibility().inq_positive_segments(0, 1e6)) {
                const double len = s.inq_end() - s.inq_start();
                if (len < best && len < curves[i]->inq_no_splines()) {
                    best = len;
                    index = i;
                    stretch = s;
                }
            }
        }
        return best;
    };
    for (const bool spine : {false, true}) {
        SCOPED_TRACE(spine ? "spine" : "limb");
        const auto set_owner = people_set({spine ? arm_at_side_skeleton() : arm_across_skeleton()});
        BodyModels& set = *set_owner;
        set.apply_curve_priorities(order, large_image, 0.0, 0.0);
        int index = -1;
        VPartitionSegment stretch;
        const double len = shortest(set, spine, index, stretch);
        ASSERT_GE(index, 0);
        const auto curve = [&] { return set.inq_curves()[static_cast<std::size_t>(index)]; };
        const int n = curve()->inq_no_splines();
        // The fraction whose length L (a quarter of it on the spine) is
        // exactly the stretch's length.
        const double quarter = spine ? 0.25 : 1.0;
        double f = len / n / quarter;
        while (n * f * quarter > len)
            f = std::nextafter(f, 0.0);
        while (n * f * quarter < len)
            f = std::nextafter(f, 1.0);
        ASSERT_EQ(n * f * quarter, len);
        const double middle = 0.5 * (stretch.inq_start() + stretch.inq_end());

        set.apply_curve_priorities(order, large_image, f, 0.0);
        EXPECT_FALSE(curve()->is_visible_at(middle));
        set.apply_curve_priorities(order, large_image, std::nextafter(f, 0.0), 0.0);
        EXPECT_TRUE(curve()->is_visible_at(middle));

        // With the callers' fraction every stretch left is longer than
        // 0.3 n, or than 0.075 n on the spine, where a stretch shorter than
        // 0.3 n survives.
        set.apply_curve_priorities(order, large_image, 0.3, 0.0);
        bool short_spine_stretch = false;
        for (const BodyCurve* c : set.inq_curves())
            for (const VPartitionSegment& s : c->inq_visibility().inq_positive_segments(0, 1e6)) {
                const double length = s.inq_end() - s.inq_start();
                EXPECT_GT(length, c->inq_no_splines() * (c->is_on_bone("spine") ? 0.075 : 0.3));
                short_spine_stretch = short_spine_stretch || length <= 0.3 * c->inq_no_splines();
            }
        EXPECT_EQ(short_spine_stretch, spine);
    }
}

TEST(CurveOcclusion, CurvesLeavingThePhotographAreHiddenOutsideItWithoutThinning)
{
    const std::vector<int> order = default_order(1);
    // The photograph ends just below the hips and left of the left arm.
    const VRect image(VPoint2D(120, 185), 240, 370, 0.0);
    const auto inside_owner = people_set({upright_skeleton()});
    BodyModels& inside = *inside_owner;
    inside.apply_curve_priorities(order, large_image, 0.3, 0.0);
    const auto cut_owner = people_set({upright_skeleton()});
    BodyModels& cut = *cut_owner;
    cut.apply_curve_priorities(order, image, 0.3, 0.0);

    const std::vector<std::vector<VContour>> borders = border_occluders(cut, image);
    const std::vector<BodyCurve*> before = inside.inq_curves();
    const std::vector<BodyCurve*> after = cut.inq_curves();
    bool short_stretch_kept = false;
    int outside_samples = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const BodyCurve* c = after[i];
        const int n = c->inq_no_splines();
        const auto slot = static_cast<std::size_t>(cut.inq(0)->inq_curve_bone_index(*c));
        for (double t = 0.0; t <= n; t += sample_step) {
            if (near_boundary(c->inq_visibility(), t, n) || near_boundary(before[i]->inq_visibility(), t, n))
                continue;
            // The pass over the regions without the photograph, then the
            // rectangles beyond its borders.
            const bool expected = before[i]->is_visible_at(t) && !hidden_by(*c, t, borders[slot]);
            EXPECT_EQ(c->is_visible_at(t), expected) << c->inq_params().bone_name.c_str() << " " << t;
            outside_samples += image.inq_contains_point(c->inq_spline().inq_position(t)) ? 0 : 1;
        }
        for (const VPartitionSegment& s : c->inq_visibility().inq_positive_segments(0, n))
            short_stretch_kept = short_stretch_kept || s.inq_end() - s.inq_start() <= 0.3 * n;
    }
    EXPECT_GT(outside_samples, 0);
    EXPECT_TRUE(short_stretch_kept);
}

TEST(CurveOcclusion, BorderPassAloneAndOnePersonMatchTheSet)
{
    const VRect image(VPoint2D(120, 185), 240, 370, 0.0);
    const auto set_owner = people_set({upright_skeleton()});
    BodyModels& set = *set_owner;
    set.apply_image_border_occlusion(image);
    auto model = fitted_model();
    model->apply_image_border_occlusion(image);
    const std::vector<std::vector<VContour>> borders = border_occluders(set, image);
    const std::vector<BodyCurve*> own = model->collect_curves();
    const std::vector<BodyCurve*> curves = set.inq_curves();
    ASSERT_EQ(own.size(), curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        EXPECT_EQ(own[i]->inq_visibility(), curves[i]->inq_visibility());
        const BodyCurve* c = curves[i];
        const auto& hiding = borders[static_cast<std::size_t>(set.inq(0)->inq_curve_bone_index(*c))];
        for (double t = 0.0; t <= c->inq_no_splines(); t += sample_step)
            if (!near_boundary(c->inq_visibility(), t, c->inq_no_splines()))
                EXPECT_EQ(c->is_visible_at(t), !hidden_by(*c, t, hiding)) << t;
    }

    // One person with its own list computes what a set of one computes.
    auto alone = fitted_model(arm_across_skeleton());
    const auto one_owner = people_set({arm_across_skeleton()});
    BodyModels& one = *one_owner;
    std::vector<int> order = default_order(1);
    std::swap(order[3], order[9]);
    alone->set_curve_priority_list(order);
    alone->apply_curve_priorities(image, 0.3, 0.0);
    one.apply_curve_priorities(order, image, 0.3, 0.0);
    const std::vector<BodyCurve*> a = alone->collect_curves();
    const std::vector<BodyCurve*> b = one.inq_curves();
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i]->inq_visibility(), b[i]->inq_visibility()) << i;
}

TEST(CurveOcclusion, VisibilityOutsideARectangleOrCircleLeavesTheCurve)
{
    auto model = fitted_model();
    BodyCurve* c = model->inq_curve_by_bone_name("spine", true);
    ASSERT_NE(c, nullptr);
    VPartition own(1);
    own.set_negative_region(1.0, 2.0);
    c->set_visibility(own);
    const VRect rect(VPoint2D(200, 250), 400, 60, 0.0);
    const VCircle circle(VPoint2D(200, 300), 45);
    const VContour polygon = circle.inq_polygon(36);
    const VPartition outside_rect = c->inq_visibility_outside_rect(rect);
    const VPartition outside_circle = c->inq_visibility_outside_circle(circle.centre, circle.radius);
    EXPECT_EQ(c->inq_visibility(), own);
    int hidden = 0;
    for (double t = 0.0; t <= c->inq_no_splines(); t += sample_step) {
        const VPoint2D p = c->inq_spline().inq_position(t);
        if (!near_boundary(outside_rect, t, c->inq_no_splines())) {
            EXPECT_EQ(outside_rect.inq_value(t), own.inq_value(t) && !rect.inq_contains_point(p)) << t;
            hidden += rect.inq_contains_point(p) ? 1 : 0;
        }
        if (!near_boundary(outside_circle, t, c->inq_no_splines()))
            EXPECT_EQ(outside_circle.inq_value(t), own.inq_value(t) && !polygon.inq_is_inside(p)) << t;
    }
    EXPECT_GT(hidden, 0);
}
