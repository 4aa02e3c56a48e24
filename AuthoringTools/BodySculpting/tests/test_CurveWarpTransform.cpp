#include "AuthoringTools/BodySculpting/BodyModel/CurveWarpTransform.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "BodyModelTestSupport.h"
#include "WarpTestSupport.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Containers/VStringVector.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

int bone_index(const BodyModel& m, const char* name)
{
    return m.inq_skeleton().inq_edge_index(VString(name));
}

// Joints and every curve's Bezier points of a model, in one list.
VPoint2DVec model_points(const BodyModel& m)
{
    VPoint2DVec p = m.inq_skeleton().inq_vertex_position_vector();
    for (int k = 0; k < m.inq_no_curves(); ++k)
        p.append(m.inq_curve(static_cast<unsigned>(k))->inq_bezier_points());
    return p;
}

// The largest distance by which a joint or Bezier point of one model lies from the same
// point of the other.
double largest_move(const BodyModel& from, const BodyModel& to)
{
    const VPoint2DVec before = model_points(from);
    const VPoint2DVec after = model_points(to);
    EXPECT_EQ(before.size(), after.size());
    double largest = 0.0;
    for (int i = 0; i < std::min(before.size(), after.size()); ++i)
        largest = std::max(largest, before[i].inq_dist(after[i]));
    return largest;
}

} // namespace

// The change test looks at the bone ends and at the visible knots only.
TEST(CurveWarp, CurvesChangedByBoneEndsAndVisibleKnots)
{
    const auto o = fitted_model();
    const int b = bone_index(*o, "right_lower_arm");
    struct Case {
        const char* what;
        int change; // 0 none, 1 bone end, 2 visible knot, 3 hidden knot
        bool expected;
    };
    const Case cases[] = {{"unchanged", 0, false},
                          {"bone end moved", 1, true},
                          {"visible knot moved", 2, true},
                          {"hidden knot moved", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto original = o->clone();
        auto edited = o->clone();
        std::vector<BodyCurve*> oc = original->inq_curves_on_bone(b, true);
        std::vector<BodyCurve*> ec = edited->inq_curves_on_bone(b, true);
        ASSERT_FALSE(oc.empty());
        if (c.change == 1) {
            edited->inq_skeleton().update_vertex_position("right_wrist", VPoint2D(141, 352));
        } else if (c.change >= 2) {
            if (c.change == 3) {
                VPartition hidden(0);
                hidden.set_positve_region(1.5, 2.5); // knot 0 hidden
                oc[0]->set_visibility(hidden);
            }
            VPoint2DVec bezier = ec[0]->inq_bezier_points();
            bezier[0] = bezier[0] + VPoint2D(0.5, 0); // knot 0
            ec[0]->set_bezier_points(bezier);
        }
        EXPECT_EQ(curves_changed(oc, ec), c.expected);
    }
    EXPECT_FALSE(curves_changed({}, o->inq_curves_on_bone(0, true)));
}

// Every curve offset ends within 3 of its rest value; offsets within 3 stay.
TEST(CurveWarp, UnchangedEditGivesTheOriginalWithClampedOffsets)
{
    auto o = fitted_model();
    BodyCurve* curve = o->inq_curve(2)->inq_curve(0);
    const struct {
        int knot;
        double deviation, expected;
    } knots[] = {{1, 4.5, 3.0}, {2, 2.9, 2.9}, {3, -4.5, -3.0}, {4, -3.0, -3.0}, {5, 0.0, 0.0}};
    for (const auto& k : knots)
        curve->set_offset_deviation(k.knot, k.deviation);
    const auto e = o->clone();

    CurveWarpTransform warp(1.0);
    const auto r = warp_body_model(warp, *o, *e, o->inq_curve_priority_list(), VStringVector());
    expect_same_points(model_points(*r), model_points(*o), 0.0);
    const VArray deviations = r->inq_curve(2)->inq_curve(0)->inq_offset_deviations();
    for (const auto& k : knots)
        EXPECT_DOUBLE_EQ(deviations(k.knot), k.expected) << "knot " << k.knot;
    // O itself is not touched.
    EXPECT_DOUBLE_EQ(curve->inq_offset_deviations()(1), 4.5);
}

// One bone of a person moved wholesale: the warp's result equals the affine
// moving-least-squares transform evaluated directly on control, anchor and
// mesh points gathered here from the models.
TEST(CurveWarp, BoneWarpMatchesTheTransformEvaluatedDirectly)
{
    const auto o = fitted_model();
    auto e = o->clone();
    const VPoint2D shift(6.0, -4.0);
    e->transform(VTransform2DSim(0.0, 1.0, shift.x, shift.y));
    const char* bone_name = "right_lower_arm";
    const int b = bone_index(*o, bone_name);
    const std::vector<BodyCurve*> source = o->inq_curves_on_bone(b, true);

    // Control points: the bone ends and every knot (all visible). Targets:
    // the bone ends moved by the shift; the knots are placed on R's bone at
    // their distances and offsets changed as from O to E, and a shift changes
    // neither, so they stay.
    VPoint2DVec control;
    control.append_point(source[0]->inq_bone()->inq_vertex1_position());
    control.append_point(source[0]->inq_bone()->inq_vertex2_position());
    for (const BodyCurve* c : source)
        for (int j = 0; j <= c->inq_no_splines(); ++j)
            control.append_point(c->inq_spline().inq_knot_point(static_cast<unsigned>(j)));
    VPoint2DVec target = control;
    target[0] = target[0] + shift;
    target[1] = target[1] + shift;
    // Fixed anchors on the square around the doubled bounding box.
    double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    for (int i = 0; i < control.size(); ++i) {
        x0 = std::min(x0, control[i].x);
        x1 = std::max(x1, control[i].x);
        y0 = std::min(y0, control[i].y);
        y1 = std::max(y1, control[i].y);
    }
    const double side = 2 * std::max(x1 - x0, y1 - y0);
    const VPoint2DVec anchors = VRect(VPoint2D((x0 + x1) / 2, (y0 + y1) / 2), side, side, 0.0).inq_boundary_points(20);
    ASSERT_EQ(anchors.size(), 80);
    control.append(anchors);
    target.append(anchors);
    // Mesh: the face line, then per set its joints (not for the arm holding
    // the bone) and its Bezier points.
    VPoint2DVec mesh = enlarged_face_line(o->inq_face()->inq_face_rect());
    std::vector<bool> has_bone;
    for (int k = 0; k < o->inq_no_curves(); ++k) {
        const BodyCurveSet* set = o->inq_curve(static_cast<unsigned>(k));
        has_bone.push_back(!set->inq_curves_on_bone(source[0]->inq_bone()).empty());
        if (!has_bone.back())
            mesh.append(set->inq_skeleton_points());
        mesh.append(set->inq_bezier_points());
    }
    VTransform2DMLSAff direct(1.5);
    direct.set_control_points(control);
    direct.set_mesh_points(mesh, VRect());
    direct.set_target_points(target);
    const VPoint2DVec w = direct.inq_warped_points();
    ASSERT_EQ(w.size(), mesh.size());

    auto r = o->clone();
    CurveWarpTransform warp(1.5);
    warp_bone_curves(warp, *r, r->inq_curves_on_bone(b, true), source, e->inq_curves_on_bone(b, true),
                     VStringVector());

    // Forehead and chin: the warped face line drawn back by 1 / 1.25.
    const VPoint2D m = (w[0] + w[1]) / 2.0;
    expect_near(r->inq_skeleton().inq_vertex_position(0u), m + (w[0] - m) / 1.25, 1e-6, "forehead");
    expect_near(r->inq_skeleton().inq_vertex_position(1u), m + (w[1] - m) / 1.25, 1e-6, "chin");
    std::vector<MeshPart> parts;
    for (const bool b : has_bone)
        parts.push_back(b ? MeshPart::bezier : MeshPart::joints_and_bezier);
    expect_sets_follow_warp(*r, w, parts, 1e-6);
    // The arm's own joints are not mesh points: its elbow and wrist stay.
    expect_near(r->inq_skeleton().inq_vertex_position("right_wrist"),
                o->inq_skeleton().inq_vertex_position("right_wrist"), 0.0, "wrist");
}

// A bone whose ends alone moved in E still warps R: the torso curves and
// joints near the arm follow, while the unchanged edit moves nothing.
TEST(CurveWarp, MovedBoneEndsAloneWarpTheRest)
{
    const auto o = fitted_model();
    auto e = o->clone();
    e->inq_skeleton().update_vertex_position("right_wrist", VPoint2D(125, 345));
    CurveWarpTransform warp(1.0);
    const auto r = warp_body_model(warp, *o, *e, o->inq_curve_priority_list(), VStringVector());
    EXPECT_GT(largest_move(*o, *r), 1.0);
    // The joints of the edited arm are not the warp's to move.
    EXPECT_EQ(r->inq_skeleton().inq_vertex_position("right_wrist").x, 140.0);
}

// The torso variant warps the named bones only, then pulls the spine back.
TEST(CurveWarp, TorsoVariantWarpsOnlyTheNamedBones)
{
    const auto o = fitted_model();
    auto e = o->clone();
    for (BodyCurve* c : e->inq_curve(0)->inq_curves()) {
        VPoint2DVec bezier = c->inq_bezier_points();
        for (int i = 0; i < bezier.size(); ++i)
            bezier[i] = bezier[i] + VPoint2D(8.0, 0.0);
        c->set_bezier_points(bezier);
    }
    CurveWarpTransform warp(1.0);
    // Only the left thigh named: the changed right arm is left alone and the
    // unchanged thigh and spine warps are identities.
    const auto only_leg =
        warp_body_model_with_torso(warp, *o, *e, o->inq_curve_priority_list(), VStringVector(VString("left_upper_leg")));
    expect_same_points(model_points(*only_leg), model_points(*o), 1e-6);
    // Naming the right lower arm carries its change into the result.
    const auto arm = warp_body_model_with_torso(warp, *o, *e, o->inq_curve_priority_list(),
                                                VStringVector(VString("right_lower_arm")));
    const VPoint2D knot = arm->inq_curve(0)->inq_curve(0)->inq_spline().inq_knot_point(2);
    EXPECT_GT(knot.x - o->inq_curve(0)->inq_curve(0)->inq_spline().inq_knot_point(2).x, 4.0);
}

// The torso step is undone, with a report, when it leaves an offset
// more than 10 from its rest value.
TEST(CurveWarp, TorsoStepUndoneWhenItDistortsTheOffsets)
{
    struct Case {
        double deviation;
        bool undone;
    };
    for (const Case c : {Case {10.5, true}, Case {9.5, false}}) {
        SCOPED_TRACE(c.deviation);
        auto o = fitted_model();
        // The spine's torso curve carries the deviation; the torso step
        // gives R the spine offsets of O.
        const int spine = bone_index(*o, "spine");
        o->inq_curves_on_bone(spine, true)[0]->set_offset_deviation(2, c.deviation);
        auto e = o->clone();
        e->transform(VTransform2DSim(0.0, 1.0, 3.0, 0.0));
        CurveWarpTransform warp(1.0);
        ReportCapture capture;
        testing::internal::CaptureStdout();
        const auto r = warp_body_model_with_torso(warp, *o, *e, o->inq_curve_priority_list(),
                                                  VStringVector(VString("no_such_bone")));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string reports = capture.inq_messages().join("").toStdString();
        EXPECT_EQ(reports.find("warp_body_model_with_torso -- the torso step bends the curves too far") !=
                      std::string::npos,
                  c.undone)
            << reports;
        if (c.undone)
            expect_same_points(model_points(*r), model_points(*o), 0.0);
        // Clamped either way.
        EXPECT_DOUBLE_EQ(r->inq_curves_on_bone(spine, true)[0]->inq_offset_deviations()(2), 3.0);
    }
}

// A constrained warp given to the holder is used through its own protocol.
TEST(CurveWarp, ConstrainedTransformWarpsThroughItsOutputMesh)
{
    auto manager = std::make_shared<VWarpConstraintManager>();
    CurveWarpTransform warp(std::make_unique<VTransform2DConstrainedMLSAff>(manager));
    VTransform2DConstrainedMLSAff direct(manager);
    const VPoint2DVec control(VPoint2D(0, 0), VPoint2D(100, 0), VPoint2D(0, 100), VPoint2D(100, 100),
                              VPoint2D(50, 50));
    const VPoint2DVec target(VPoint2D(0, 0), VPoint2D(100, 0), VPoint2D(0, 100), VPoint2D(100, 100),
                             VPoint2D(60, 45));
    const VPoint2DVec mesh(VPoint2D(40, 40), VPoint2D(70, 20), VPoint2D(10, 90));
    direct.set_control_points(control);
    direct.set_mesh_points(mesh);
    direct.set_output_control_points(target);
    const VPoint2DVec expected = *direct.calculate_output_mesh();
    const VPoint2DVec w = apply_curve_warp(warp, control, mesh, target);
    expect_same_points(w, expected, 1e-12);
    EXPECT_GT(w[0].inq_dist(mesh[0]), 1.0);
}


// A person whose legs are out of frame, marked with hip, knee and ankle on one point:
// the leg bones have no length and so no direction. Edits of those bones (a joint
// pulled off the point, their curves moved) and of bones beside them go through both
// body warps to finite joints, curve points and splines; a moved joint or a curve of a
// bone with a length is carried, the curves of a bone of no length are not shown and so
// change nothing.
TEST(CurveWarp, BonesOfNoLengthWarpToFinitePoints)
{
    VPoint2DVec joints;
    for (const VPoint2D& q : {VPoint2D(200, 50), VPoint2D(200, 100), VPoint2D(200, 150), VPoint2D(260, 150),
                              VPoint2D(260, 250), VPoint2D(260, 350), VPoint2D(140, 150), VPoint2D(140, 250),
                              VPoint2D(140, 350), VPoint2D(200, 716), VPoint2D(236, 716), VPoint2D(236, 716),
                              VPoint2D(236, 716), VPoint2D(163, 716), VPoint2D(163, 716), VPoint2D(163, 716)})
        joints.append_point(q);
    const auto o = fitted_model(Skeleton::build_from_points(joints));
    ASSERT_EQ(o->inq_skeleton().inq_edge(bone_index(*o, "right_lower_leg"))->inq_length(), 0.0);
    const auto finite = [](const BodyModel& m) {
        int bad = 0;
        const VPoint2DVec points = model_points(m);
        for (int i = 0; i < points.size(); ++i)
            bad += !(std::isfinite(points[i].x) && std::isfinite(points[i].y));
        for (const BodyCurve* c : m.collect_curves())
            for (int k = 0; k <= c->inq_no_splines(); ++k) {
                const VPoint2D q = c->inq_spline_position(k);
                bad += !(std::isfinite(q.x) && std::isfinite(q.y));
            }
        return bad == 0;
    };
    ASSERT_TRUE(finite(*o));

    struct Case
    {
        const char* bone;
        bool joint;  // its far joint pulled away, else its first curve moved
        bool carried;
    };
    const Case cases[] = {{"right_lower_leg", true, true},  {"right_lower_leg", false, false},
                          {"right_upper_leg", true, true},  {"right_upper_leg", false, false},
                          {"left_lower_leg", false, false}, {"spine", false, true},
                          {"right_lower_arm", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bone) + (c.joint ? " joint" : " curve"));
        auto e = o->clone();
        const int b = bone_index(*e, c.bone);
        if (c.joint) {
            const SkeletonEdge* bone = e->inq_skeleton().inq_edge(static_cast<unsigned>(b));
            e->inq_skeleton().update_vertex_position(static_cast<unsigned>(bone->inq_vertex2_index()),
                                                     bone->inq_vertex2_position() + VPoint2D(3.0, 2.0));
        } else {
            const std::vector<BodyCurve*> curves = e->inq_curves_on_bone(b, true);
            ASSERT_FALSE(curves.empty());
            for (int k = 0; k <= curves[0]->inq_no_splines(); ++k)
                EXPECT_EQ(curves[0]->is_visible_at(k), c.carried) << "knot " << k;
            VPoint2DVec bezier = curves[0]->inq_bezier_points();
            for (int i = 0; i < bezier.size(); ++i)
                bezier[i] = bezier[i] + VPoint2D(4.0, 0.5);
            curves[0]->set_bezier_points(bezier);
        }
        ASSERT_TRUE(finite(*e));
        CurveWarpTransform warp(1.0);
        const auto r = warp_body_model(warp, *o, *e, o->inq_curve_priority_list(), VStringVector());
        EXPECT_TRUE(finite(*r));
        if (c.carried)
            EXPECT_GT(largest_move(*o, *r), 0.5);
        else
            EXPECT_EQ(largest_move(*o, *r), 0.0);
        EXPECT_TRUE(finite(*warp_body_model_with_torso(warp, *o, *e, o->inq_curve_priority_list(),
                                                       VStringVector(VString(c.bone)))));
    }
}

// One warp kept over many evaluations (as a slider drag keeps it) gives every result bit for
// bit as a warp made for it alone: the same bone of the same person again (its weights
// reused), another bone, another person, and the first again.
TEST(CurveWarp, AWarpKeptOverManyEditsGivesTheResultsOfFreshOnes)
{
    const auto o = fitted_model();
    VPoint2DVec moved = upright_skeleton().inq_vertex_position_vector();
    for (int j = 0; j < moved.size(); ++j)
        moved[j] = moved[j] * 1.1 + VPoint2D(9.0, -4.0);
    const auto other = fitted_model(Skeleton::build_from_points(moved));
    const auto edit = [](const BodyModel& m, const char* joint, double dx) {
        auto e = m.clone();
        const VPoint2D p = e->inq_skeleton().inq_vertex_position(joint);
        e->inq_skeleton().update_vertex_position(joint, VPoint2D(p.x + dx, p.y));
        return e;
    };
    struct Step
    {
        const BodyModel* person;
        const char* joint;
        double dx;
    };
    const Step steps[] = {{o.get(), "right_wrist", 10},  {o.get(), "right_wrist", 14}, {o.get(), "right_wrist", 14},
                          {o.get(), "left_knee", -8},    {other.get(), "right_wrist", 10}, {o.get(), "right_wrist", 6}};
    CurveWarpTransform kept(1.0);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.joint << " " << s.dx);
        const auto e = edit(*s.person, s.joint, s.dx);
        CurveWarpTransform fresh(1.0);
        const auto expected = warp_body_model(fresh, *s.person, *e, s.person->inq_curve_priority_list(), VStringVector());
        const auto got = warp_body_model(kept, *s.person, *e, s.person->inq_curve_priority_list(), VStringVector());
        const VPoint2DVec a = model_points(*expected), b = model_points(*got);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(largest_move(*s.person, *got), 1.0);
        for (int i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].x, b[i].x) << i;
            EXPECT_EQ(a[i].y, b[i].y) << i;
        }
    }
}
