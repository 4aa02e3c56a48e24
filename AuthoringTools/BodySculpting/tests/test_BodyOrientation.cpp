#include "AuthoringTools/BodySculpting/Fitting/BodyOrientation.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "BodyModelTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr double pi = std::numbers::pi;

// The skeleton's scale estimate with the given foreshortening of the two
// pelvis bones, the two collar bones and the spine.
void set_foreshortening(BodyModel& m, double pelvis, double collar, double spine)
{
    Skeleton& s = m.inq_skeleton();
    SkeletonScaleEstimate e = s.estimate_scale(true);
    e.foreshortening = VArray(15, 1);
    for (int k = 0; k < 15; ++k)
        e.foreshortening(k) = 1.0;
    e.foreshortening(s.inq_edge_index("left_pelvis")) = pelvis;
    e.foreshortening(s.inq_edge_index("right_pelvis")) = pelvis;
    e.foreshortening(s.inq_edge_index("left_collar")) = collar;
    e.foreshortening(s.inq_edge_index("right_collar")) = collar;
    e.foreshortening(s.inq_edge_index("spine")) = spine;
    s.set_scale_estimate(e);
}

// The upright skeleton seen from behind: every joint flipped about x = 200
// while keeping its name.
Skeleton back_view()
{
    Skeleton s = upright_skeleton();
    for (unsigned j = 0; j < 16; ++j) {
        const VPoint2D p = s.inq_vertex_position(j);
        s.update_vertex_position(j, VPoint2D(400.0 - p.x, p.y));
    }
    return s;
}

// The bone order with the named bones moved to the front, in the order given.
void put_first(BodyModel& m, std::initializer_list<const char*> bones)
{
    std::vector<int32_t> order;
    for (const char* b : bones)
        order.push_back(m.inq_skeleton().inq_edge_index(b));
    for (int32_t i = 0; i < 15; ++i)
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    m.set_curve_priority_list(order);
}

} // namespace

TEST(BodyOrientation, ReversalAndTurn)
{
    EXPECT_FALSE(is_hips_reversed(upright_skeleton()));
    EXPECT_FALSE(is_shoulders_reversed(upright_skeleton()));
    EXPECT_TRUE(is_hips_reversed(back_view()));
    EXPECT_TRUE(is_shoulders_reversed(back_view()));

    struct Case {
        double pelvis, collar, spine, hip_turn, shoulder_turn;
    };
    const Case cases[] = {
        {1.0, 1.0, 1.0, 0.0, 0.0},
        {0.5, 1.0, 1.0, pi / 3, 0.0},
        {0.8, 0.25, 0.5, 0.0, pi / 3},   // a ratio above 1 is clamped
        {-2.0, 0.0, 1.0, pi, pi / 2},
    };
    auto m = fitted_model();
    for (const Case& c : cases) {
        set_foreshortening(*m, c.pelvis, c.collar, c.spine);
        EXPECT_NEAR(inq_hip_turn(*m), c.hip_turn, 1e-12) << c.pelvis;
        EXPECT_NEAR(inq_shoulder_turn(*m), c.shoulder_turn, 1e-12) << c.collar;
    }
    set_foreshortening(*m, 0.5, 1.0, 1.0);
    EXPECT_TRUE(is_hips_turned(*m));
    EXPECT_FALSE(is_shoulders_turned(*m));
}

TEST(BodyOrientation, LegAndArmBehind)
{
    auto m = fitted_model();
    // A small hip turn and equal width profiles on both torso curves.
    set_foreshortening(*m, 1.0, 1.0, 1.0);
    EXPECT_FALSE(is_right_leg_behind(*m));
    EXPECT_NEAR(inq_signed_hip_turn(*m), 0.0, 1e-12);

    // Turned hips: the priority order decides.
    set_foreshortening(*m, 0.5, 1.0, 1.0);
    put_first(*m, {"right_upper_leg", "left_upper_leg"});
    EXPECT_TRUE(is_right_leg_behind(*m));
    EXPECT_NEAR(inq_signed_hip_turn(*m), -pi / 3, 1e-12);
    put_first(*m, {"left_upper_leg", "right_upper_leg"});
    EXPECT_FALSE(is_right_leg_behind(*m));
    EXPECT_NEAR(inq_signed_hip_turn(*m), pi / 3, 1e-12);
    m->set_curve_priority_list({});
    EXPECT_TRUE(is_right_leg_behind(*m));

    struct Case {
        std::initializer_list<const char*> first;
        bool behind;
    };
    const Case arms[] = {
        {{"spine", "left_upper_arm", "right_upper_arm"}, true},
        {{"left_upper_arm", "right_upper_arm", "spine"}, true},
        {{"left_upper_arm", "spine", "right_upper_arm"}, false},
    };
    for (const Case& c : arms) {
        put_first(*m, c.first);
        EXPECT_EQ(is_right_arm_behind(*m), c.behind) << *c.first.begin();
    }
    m->set_curve_priority_list({});
    EXPECT_TRUE(is_right_arm_behind(*m));
}

TEST(BodyOrientation, CurveChoices)
{
    auto m = fitted_model();
    set_foreshortening(*m, 1.0, 1.0, 1.0);
    const BodyCurveSet* torso = m->inq_curve(2);
    // Without a belly button the signed hip turn (0 here) picks curve 0.
    EXPECT_EQ(inq_front_torso_curve(*m), torso->inq_curve(0));
    EXPECT_EQ(inq_back_torso_curve(*m), torso->inq_curve(1));
    EXPECT_EQ(inq_back_thigh_curve(*m), m->inq_curve(3)->inq_curve(3));
    // A belly button on the chest-pelvis line: the cross product is 0, so
    // the front is curve 1; one to the right (+x) of it gives curve 0.
    m->set_belly_button(VPoint2D(200, 300), true);
    EXPECT_EQ(inq_front_torso_curve(*m), torso->inq_curve(1));
    EXPECT_EQ(inq_back_torso_curve(*m), torso->inq_curve(0));
    EXPECT_EQ(inq_back_thigh_curve(*m), m->inq_curve(4)->inq_curve(2));
    m->set_belly_button(VPoint2D(210, 300), true);
    EXPECT_EQ(inq_front_torso_curve(*m), torso->inq_curve(0));
    EXPECT_EQ(inq_back_thigh_curve(*m), m->inq_curve(3)->inq_curve(3));

    EXPECT_EQ(inq_left_inner_thigh_curve(*m), m->inq_curve(4)->inq_curve(3));
    EXPECT_EQ(inq_right_inner_thigh_curve(*m), m->inq_curve(3)->inq_curve(2));
    BodyModel back(*m);
    back.set_skeleton(back_view());
    EXPECT_EQ(inq_left_inner_thigh_curve(back), back.inq_curve(4)->inq_curve(2));
    EXPECT_EQ(inq_right_inner_thigh_curve(back), back.inq_curve(3)->inq_curve(3));

    // The belly button's place between the shoulders (140 ... 260) and hips
    // (170 ... 230): near the middle the body faces the camera.
    struct Case {
        double x;
        bool shoulders, hips;
    };
    const Case places[] = {{200, false, false}, {150, true, true}, {250, true, true}, {190, false, false}};
    for (const Case& c : places) {
        m->set_belly_button(VPoint2D(c.x, 300), true);
        EXPECT_EQ(is_shoulders_turned(*m), c.shoulders) << c.x;
        EXPECT_EQ(is_hips_turned(*m), c.hips) << c.x;
    }
    EXPECT_NEAR(inq_face_scale(*m), m->inq_face()->inq_face_rect().height * 0.05, 1e-15);
}

TEST(BodyOrientation, ThighsOverlap)
{
    // The left leg moved sideways: far from the right leg, then onto it.
    const auto with_left_leg_moved = [](double dx) {
        Skeleton s = upright_skeleton();
        for (const char* j : {"left_hip", "left_knee", "left_ankle"}) {
            const VPoint2D p = s.inq_vertex_position(j);
            s.update_vertex_position(j, VPoint2D(p.x + dx, p.y));
        }
        return s;
    };
    EXPECT_FALSE(is_thighs_overlapping(*fitted_model(with_left_leg_moved(300.0))));
    EXPECT_TRUE(is_thighs_overlapping(*fitted_model(with_left_leg_moved(-55.0))));
}
