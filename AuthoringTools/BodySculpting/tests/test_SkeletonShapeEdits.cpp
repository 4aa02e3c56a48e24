/*
 * Checks the edits that reshape a skeleton by a single factor, such as widening the hips or
 * lengthening the legs. Each edit is paired with an independent rule in complex arithmetic that
 * gives all sixteen joints, and the two are compared on random poses. Combined edits are checked
 * against mixtures of single ones, and a few cases are worked by hand. The tests also hold the
 * edits to leaving their source untouched and cover missing and invalid joints.
 */
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonShapeEdits.h"

#include "SkeletonTestSupport.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

using C = std::complex<double>;
using Joints = std::vector<C>;
using Edit = Skeleton (*)(const Skeleton&, double);

// Standard joint positions.
enum : std::size_t {
    // The values double as vertex indices and as positions in the point vectors, so their order
    // must stay that of the standard skeleton.
    forehead, chin, chest, l_shoulder, l_elbow, l_wrist, r_shoulder, r_elbow, r_wrist,
    pelvis, l_hip, l_knee, l_ankle, r_hip, r_knee, r_ankle
};

// A zero vector is returned as it is. The rules rely on this when a direction vanishes, as the
// bisector of a straight arm does.
C unit(C v) { return std::abs(v) == 0.0 ? v : v / std::abs(v); }

// The pair spread about its midpoint by k.
Joints widen(Joints p, double k, std::size_t a, std::size_t b)
{
    // The midpoint is taken before either joint moves, and the second joint is the mirror image of
    // the first. For x = 100 and 200 with k = 1.25 it is 150, so the first goes to 150 - 62.5 =
    // 87.5 and the second to 300 - 87.5 = 212.5.
    const C m = (p[a] + p[b]) / 2.0;
    p[a] = m + k * (p[a] - m);
    p[b] = 2.0 * m - p[a];
    return p;
}

// Knee and far joint rescaled by k from the near joint.
Joints lengthen(Joints p, double k, std::size_t near, std::size_t knee, std::size_t far)
{
    // The far joint needs the old knee, so the knee is overwritten last. On a line with joints at
    // 0, 10 and 20 and k = 1.1, the knee goes to 11 and the far joint to 11 + 11 = 22.
    const C new_knee = p[near] + k * (p[knee] - p[near]);
    p[far] = new_knee + k * (p[far] - p[knee]);
    p[knee] = new_knee;
    return p;
}

// Reads all sixteen positions and drops their valid flags, which expect_joints checks separately.
Joints joints_of(const Skeleton& s)
{
    Joints p;
    for (unsigned i = 0; i < 16; ++i)
        p.emplace_back(s.inq_vertex_position(i).x, s.inq_vertex_position(i).y);
    return p;
}

// The rules written out in complex numbers (x + iy; i v is the 90-degree
// turn (-y, x)), each giving all sixteen expected positions.
struct EditCase
{
    const char* name;
    Edit edit;
    double k;        // the factor tried
    double identity; // the factor that changes nothing
    // Takes the joints by value, so a rule can change its copy freely.
    std::function<Joints(Joints, double)> rule;
};

const std::vector<EditCase>& edit_cases()
{
    static const std::vector<EditCase> cases = {
        {"stretch neck", skeleton_stretch_neck, 0.25, 0.0,
         [](Joints p, double k) {
             // The shift is k times the face length, pointing from chest to chin. It is computed
             // before either joint moves, and moving both by it keeps the face's size and tilt.
             const C s = k * std::abs(p[chin] - p[forehead]) * unit(p[chin] - p[chest]);
             p[chin] += s;
             p[forehead] += s;
             return p;
         }},
        {"translate face", skeleton_translate_face, 0.25, 0.0,
         [](Joints p, double k) {
             // Turning the neck direction by 90 degrees gives the sideways direction. A neck
             // pointing up the image, (0, -50), turns into (50, 0); one pointing down turns into
             // (-50, 0) and is flipped, so the face moves towards larger x in both cases.
             C n = unit(C(0, 1) * (p[chin] - p[chest]));
             if (n.real() < 0)
                 n = -n;
             const C s = k * std::abs(p[chin] - p[forehead]) * n;
             p[chin] += s;
             p[forehead] += s;
             return p;
         }},
        {"widen shoulders", skeleton_widen_shoulders, 1.25, 1.0, [](Joints p, double k) { return widen(p, k, l_shoulder, r_shoulder); }},
        {"widen hips", skeleton_widen_hips, 0.8, 1.0, [](Joints p, double k) { return widen(p, k, l_hip, r_hip); }},
        {"widen knees", skeleton_widen_knees, 1.3, 1.0, [](Joints p, double k) { return widen(p, k, l_knee, r_knee); }},
        {"stretch torso", skeleton_stretch_torso, 1.1, 1.0,
         [](Joints p, double k) {
             // The pelvis stays and the upper body moves away from it. With a torso of 100 pixels
             // and k = 1.1 the chest, shoulders and face move by 10, the elbows by 5 and the
             // wrists by 2.5, so the arms follow in decreasing measure.
             const C t = (k - 1.0) * (p[chest] - p[pelvis]);
             for (std::size_t j : {chest, l_shoulder, r_shoulder, chin, forehead})
                 p[j] += t;
             p[l_elbow] += t / 2.0;
             p[r_elbow] += t / 2.0;
             p[l_wrist] += t / 4.0;
             p[r_wrist] += t / 4.0;
             return p;
         }},
        {"stretch torso down", skeleton_stretch_torso_down, 1.2, 1.0,
         [](Joints p, double k) {
             // The counterpart of the edit above: the chest, face and arms stay, and the pelvis
             // carries both legs along without changing their shape.
             const C t = (k - 1.0) * (p[pelvis] - p[chest]);
             for (std::size_t j : {pelvis, l_hip, r_hip, l_knee, r_knee, l_ankle, r_ankle})
                 p[j] += t;
             return p;
         }},
        {"raise hips", skeleton_raise_hips, 1.25, 1.0,
         [](Joints p, double k) {
             // The pelvis moves by only nine tenths of the hips' shift. With the chest at y = 0,
             // the pelvis at 100, the hips at 110 and k = 1.25, the shift is -25: the hips reach
             // 85 and the pelvis 77.5.
             const C t = (k - 1.0) * (p[chest] - p[pelvis]);
             p[l_hip] += t;
             p[r_hip] += t;
             p[pelvis] += 0.9 * t;
             return p;
         }},
        {"lengthen legs", skeleton_lengthen_legs, 1.1, 1.0,
         [](Joints p, double k) {
             p = lengthen(p, k, l_hip, l_knee, l_ankle);
             return lengthen(p, k, r_hip, r_knee, r_ankle);
         }},
        {"lengthen legs from feet", skeleton_lengthen_legs_from_feet, 1.1, 1.0,
         [](Joints p, double k) {
             // The same helper run from the other end: the ankles stay and the hips are the far
             // joints. The pelvis keeps its place here.
             p = lengthen(p, k, l_ankle, l_knee, l_hip);
             p = lengthen(p, k, r_ankle, r_knee, r_hip);
             return p;
         }},
        {"lengthen legs from feet with pelvis", skeleton_lengthen_legs_from_feet_with_pelvis, 0.9, 1.0,
         [](Joints p, double k) {
             // The old hips are kept because both are overwritten before the pelvis is moved by
             // the mean of their two shifts.
             const Joints before = p;
             p = lengthen(p, k, l_ankle, l_knee, l_hip);
             p = lengthen(p, k, r_ankle, r_knee, r_hip);
             p[pelvis] += ((p[l_hip] - before[l_hip]) + (p[r_hip] - before[r_hip])) / 2.0;
             return p;
         }},
        {"tilt hips", skeleton_tilt_hips, 0.5, 0.0,
         [](Joints p, double k) {
             // The hip line turned by atan(k) and lengthened by sqrt(1 + k^2)
             // about its midpoint, the pelvis with it.
             const C m = (p[l_hip] + p[r_hip]) / 2.0;
             // Multiplying by 1 + ik turns and lengthens in one step. For k = 0.5 the turn is 26.6
             // degrees and the factor 1.118, so a hip at (30, 0) from the midpoint goes to (30,
             // 15).
             const C turn(1.0, k);
             for (std::size_t j : {l_hip, r_hip, pelvis})
                 p[j] = m + (p[j] - m) * turn;
             return p;
         }},
        {"shift hips", skeleton_shift_hips, 0.3, 0.0,
         [](Joints p, double k) {
             // Half the hip line, pointing to the left hip, times k. Hips 60 pixels apart with k =
             // 0.3 move 9 pixels, and the pelvis moves with them.
             const C e = k * (p[l_hip] - p[r_hip]) / 2.0;
             for (std::size_t j : {l_hip, r_hip, pelvis})
                 p[j] += e;
             return p;
         }},
        {"bend left elbow", skeleton_bend_left_elbow, 0.15, 0.0,
         [](Joints p, double k) {
             // Both vectors point to the elbow, so their bisector leads away from the line between
             // shoulder and wrist, and the step is k times the shorter bone. With the shoulder at
             // (0, 0), the elbow at (100, 0) and the wrist at (100, 100), the elbow moves 15
             // pixels along (0.71, -0.71).
             const C a = p[l_elbow] - p[l_shoulder];
             const C b = p[l_elbow] - p[l_wrist];
             p[l_elbow] += k * std::min(std::abs(a), std::abs(b)) * unit(unit(a) + unit(b));
             return p;
         }},
        {"bend right elbow", skeleton_bend_right_elbow, 0.15, 0.0,
         [](Joints p, double k) {
             const C a = p[r_elbow] - p[r_shoulder];
             const C b = p[r_elbow] - p[r_wrist];
             p[r_elbow] += k * std::min(std::abs(a), std::abs(b)) * unit(unit(a) + unit(b));
             return p;
         }},
    };
    return cases;
}

// Demands valid joints as well as the right places, so it suits only skeletons in which all
// sixteen are valid.
void expect_joints(const Skeleton& s, const Joints& expected)
{
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(s.inq_vertex_position(i).x, expected[i].real(), 1e-9) << "joint " << i;
        EXPECT_NEAR(s.inq_vertex_position(i).y, expected[i].imag(), 1e-9) << "joint " << i;
        EXPECT_TRUE(s.inq_vertex_position(i).valid);
    }
}

Skeleton standard_from(const std::vector<std::pair<std::size_t, VPoint2D>>& placed)
{
    // The joints not listed come from a fixed seed, so each example states just the ones it
    // depends on.
    VPoint2DVec points = random_standard_points(2531, 400, 600);
    for (const auto& [j, p] : placed)
        points[static_cast<int>(j)] = p;
    return Skeleton::build_from_points(points);
}

} // namespace

TEST(SkeletonShapeEdits, EveryEditFollowsItsRuleAndLeavesTheSource)
{
    for (unsigned seed = 0; seed < 5; ++seed) {
        const Skeleton source = Skeleton::build_from_points(random_standard_points(2540 + seed, 400, 600));
        // A separate copy to compare with after all the edits, which would show any change to the
        // source.
        const Skeleton copy(source);
        for (const EditCase& c : edit_cases()) {
            SCOPED_TRACE(c.name);
            const Skeleton edited = c.edit(source, c.k);
            expect_joints(edited, c.rule(joints_of(source), c.k));
            // Everything but the positions is the source's.
            expect_same_skeleton(edited, source, 1e6);
            // The factor that changes nothing.
            expect_same_skeleton(c.edit(source, c.identity), source, 1e-9);
        }
        expect_same_skeleton(source, copy);
        // The combined edits from their single edits.
        const Joints up = joints_of(skeleton_stretch_torso(source, 1.1));
        const Joints down = joints_of(skeleton_stretch_torso_down(source, 1.1));
        const Joints legs = joints_of(skeleton_lengthen_legs(source, 1.1));
        Joints centred(16), torso_and_legs(16);
        for (std::size_t j = 0; j < 16; ++j) {
            centred[j] = (up[j] + down[j]) / 2.0;
            // The weights 2/5 and 3/5 split the change: for 1.1 the torso grows by 4 percent and
            // the legs by 6.
            torso_and_legs[j] = (2.0 * up[j] + 3.0 * legs[j]) / 5.0;
        }
        expect_joints(skeleton_stretch_torso_centred(source, 1.1), centred);
        expect_joints(skeleton_stretch_torso_and_legs(source, 1.1), torso_and_legs);
        Joints both = joints_of(source);
        // Each single bend moves nothing but its own elbow, so the two results can be put together
        // joint by joint.
        both[l_elbow] = joints_of(skeleton_bend_left_elbow(source, 0.15))[l_elbow];
        both[r_elbow] = joints_of(skeleton_bend_right_elbow(source, 0.15))[r_elbow];
        expect_joints(skeleton_bend_elbows(source, 0.15), both);
    }
}

TEST(SkeletonShapeEdits, WorkedExamples)
{
    const Skeleton shoulders = standard_from({{l_shoulder, VPoint2D(100, 200)}, {r_shoulder, VPoint2D(200, 200)}});
    const Skeleton widened = skeleton_widen_shoulders(shoulders, 1.25);
    // Halves and quarters are exact in binary, so equality can be asked for; the pelvis below
    // involves 0.9 and needs a tolerance.
    EXPECT_EQ(widened.inq_vertex_position(VString("left_shoulder")), VPoint2D(87.5, 200));
    EXPECT_EQ(widened.inq_vertex_position(VString("right_shoulder")), VPoint2D(212.5, 200));

    const Skeleton hips = standard_from({{chest, VPoint2D(0, 0)},
                                         {pelvis, VPoint2D(0, 100)},
                                         {l_hip, VPoint2D(-30, 110)},
                                         {r_hip, VPoint2D(30, 110)}});
    const Skeleton raised = skeleton_raise_hips(hips, 1.25);
    EXPECT_EQ(raised.inq_vertex_position(VString("left_hip")), VPoint2D(-30, 85));
    EXPECT_EQ(raised.inq_vertex_position(VString("right_hip")), VPoint2D(30, 85));
    EXPECT_NEAR(raised.inq_vertex_position(VString("pelvis")).y, 77.5, 1e-12);

    // A straight arm: the bisector is zero and the elbow stays.
    const Skeleton straight = standard_from(
        {{l_shoulder, VPoint2D(10, 10)}, {l_elbow, VPoint2D(40, 50)}, {l_wrist, VPoint2D(70, 90)}});
    // The two directions are (0.6, 0.8) and (-0.6, -0.8), which cancel.
    EXPECT_EQ(skeleton_bend_left_elbow(straight, 0.15).inq_vertex_position(VString("left_elbow")), VPoint2D(40, 50));

    // Legs lengthened by 1.1: hips stay, each ankle 1.1 times as far from
    // the new knee as from the old one.
    const Skeleton source = Skeleton::build_from_points(random_standard_points(2532, 400, 600));
    const Skeleton longer = skeleton_lengthen_legs(source, 1.1);
    for (auto [hip, knee, ankle] : {std::array {l_hip, l_knee, l_ankle}, std::array {r_hip, r_knee, r_ankle}}) {
        const auto at = [](const Skeleton& s, std::size_t j) { return s.inq_vertex_position(static_cast<unsigned>(j)); };
        EXPECT_EQ(at(longer, hip), at(source, hip));
        const VPoint2D before = at(source, ankle) - at(source, knee);
        const VPoint2D after = at(longer, ankle) - at(longer, knee);
        EXPECT_NEAR(std::hypot(after.x, after.y), 1.1 * std::hypot(before.x, before.y), 1e-9);
    }

    // The face moves towards increasing x whichever way the neck points.
    for (double direction : {1.0, -1.0}) {
        // With direction -1 the figure stands on its head: forehead at y = 160, chest at 50. The
        // face is 60 pixels long both ways, so the shift is 0.25 * 60 = 15 and x ends at 115.
        const Skeleton neck = standard_from({{forehead, VPoint2D(100, 100 - 60 * direction)},
                                             {chin, VPoint2D(100, 100)},
                                             {chest, VPoint2D(100, 100 + 50 * direction)}});
        const Skeleton moved = skeleton_translate_face(neck, 0.25);
        EXPECT_NEAR(moved.inq_vertex_position(VString("chin")).x, 115.0, 1e-9);
        EXPECT_NEAR(moved.inq_vertex_position(VString("forehead")).x, 115.0, 1e-9);
    }
}

TEST(SkeletonShapeEdits, MissingAndInvalidJoints)
{
    // Without a chest the neck is measured from (0, 0).
    Skeleton s;
    s.add_joint(VString("forehead"), VPoint2D(30, 0));
    s.add_joint(VString("chin"), VPoint2D(30, 40));
    const Skeleton stretched = skeleton_stretch_neck(s, 0.5);
    // u = unit(30, 40) = (0.6, 0.8); h = 40; shift 20 (0.6, 0.8).
    EXPECT_NEAR(stretched.inq_vertex_position(VString("chin")).x, 42.0, 1e-12);
    EXPECT_NEAR(stretched.inq_vertex_position(VString("chin")).y, 56.0, 1e-12);
    EXPECT_NEAR(stretched.inq_vertex_position(VString("forehead")).y, 16.0, 1e-12);
    // The edit must not add the chest it had to do without.
    EXPECT_EQ(stretched.inq_no_vertices(), 2);

    // Displaced joints keep their flag; built ones become valid.
    VPoint2DVec points = random_standard_points(2533, 400, 600);
    // The flag alone is cleared; the coordinates remain and the edits still compute with them.
    points[static_cast<int>(l_elbow)].valid = false;
    points[static_cast<int>(l_shoulder)].valid = false;
    const Skeleton partly = Skeleton::build_from_points(points);
    EXPECT_FALSE(skeleton_bend_left_elbow(partly, 0.15).inq_vertex_position(VString("left_elbow")).valid);
    // The shoulder was invalid too, but widening builds its position anew instead of displacing
    // the old one.
    EXPECT_TRUE(skeleton_widen_shoulders(partly, 1.25).inq_vertex_position(VString("left_shoulder")).valid);

    // The result owns its joints.
    Skeleton edited = skeleton_widen_hips(partly, 1.5);
    // Writing to the result must not reach the skeleton it was made from.
    edited.update_vertex_position(VString("left_hip"), VPoint2D(-1, -1));
    EXPECT_EQ(partly.inq_vertex_position(VString("left_hip")), points[static_cast<int>(l_hip)]);
}
