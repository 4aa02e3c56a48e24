#include "AuthoringTools/BodySculpting/BodyModel/CurveSetDragWarp.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "BodyModelTestSupport.h"
#include "WarpTestSupport.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int torso = 2;

const VRect frame(VPoint2D(200, 350), 420, 720, 0.0);

// The torso's curves widened by 8 % about the spine line x = 200.
void widen_torso(BodyModel& m)
{
    for (BodyCurve* c : m.inq_curve(torso)->inq_curves()) {
        VPoint2DVec bezier = c->inq_bezier_points();
        for (int i = 0; i < bezier.size(); ++i)
            bezier[i] = VPoint2D(200 + 1.08 * (bezier[i].x - 200), bezier[i].y);
        c->set_bezier_points(bezier);
    }
}

// The warp's control points worked out here: the outline of both sides as
// one list, then the frame's boundary samples.
VPoint2DVec outline_and_frame(const BodyCurveSet& set)
{
    VPoint2DVec p;
    const VContourVec outline = set.inq_outline();
    for (int i = 0; i < outline.size(); ++i)
        p.append(outline[i].inq_points());
    p.append(frame.inq_boundary_points(20));
    return p;
}

// Face line (top and bottom midpoints of the face box enlarged by 1.25),
// then every set but the torso: joints, Bezier points.
VPoint2DVec layout(const BodyModel& m)
{
    const VRect f = m.inq_face()->inq_face_rect();
    VPoint2DVec p = f.is_empty() ? VPoint2DVec(2) : enlarged_face_line(f);
    for (int k = 0; k < m.inq_no_curves(); ++k)
        if (k != torso) {
            p.append(m.inq_curve(static_cast<unsigned>(k))->inq_skeleton_points());
            p.append(m.inq_curve(static_cast<unsigned>(k))->inq_bezier_points());
        }
    return p;
}

} // namespace

// The transform is the identity on unchanged control points: the rest of the
// person stays where it was.
TEST(CurveSetDragWarp, UnchangedDragLeavesEveryOtherPointInPlace)
{
    auto m = fitted_model();
    const auto before = m->clone();
    CurveSetDragWarp drag(1.0);
    drag.propagate(frame, *m, *m->inq_curve(torso));
    EXPECT_EQ(drag.inq_prepared_set_index(), torso);
    expect_same_points(layout(*m), layout(*before), 1e-6);
    expect_same_points(m->inq_skeleton().inq_vertex_position_vector(),
                       before->inq_skeleton().inq_vertex_position_vector(), 1e-6);
    expect_same_points(m->inq_curve(torso)->inq_bezier_points(), before->inq_curve(torso)->inq_bezier_points(), 0.0);
}

// Prepared on the model before the edit, propagated (twice) into the edited
// copy: the warp keeps the first preparation, and the copy's points are the
// transform's warp evaluated directly.
TEST(CurveSetDragWarp, PropagationIntoAnEditedCopyPreparesOnce)
{
    const auto original = fitted_model();
    auto edited = original->clone();
    widen_torso(*edited);

    VTransform2DMLSAff direct(1.3);
    direct.set_control_points(outline_and_frame(*original->inq_curve(torso)));
    direct.set_mesh_points(layout(*original), VRect());
    direct.set_target_points(outline_and_frame(*edited->inq_curve(torso)));
    const VPoint2DVec w = direct.inq_warped_points();

    CurveSetDragWarp drag(1.0);
    drag.set_alpha(1.3);
    drag.prepare(frame, *original, *original->inq_curve(torso));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        drag.propagate(frame, *edited, *edited->inq_curve(torso));
        expect_same_points(drag.inq_transform().inq_control_points(),
                           outline_and_frame(*original->inq_curve(torso)), 0.0);
        // Forehead and chin from the warped face line; the face box follows.
        const VPoint2D mid = (w[0] + w[1]) / 2.0;
        const VPoint2D forehead = mid + (w[0] - mid) / 1.25;
        expect_near(edited->inq_skeleton().inq_vertex_position(0u), forehead, 1e-9, "forehead");
        expect_near(edited->inq_skeleton().inq_vertex_position(1u), mid + (w[1] - mid) / 1.25, 1e-9, "chin");
        const VRect face = edited->inq_face()->inq_face_rect();
        expect_near((face.inq_top_left() + face.inq_top_right()) / 2.0, forehead, 1e-9, "face box");
        // Joints from the warp; curves rebuilt through the warped knots.
        std::vector<MeshPart> parts(5, MeshPart::joints_and_bezier);
        parts[torso] = MeshPart::none;
        expect_sets_follow_warp(*edited, w, parts, 1e-9);
    }
    // The widened torso pushes the arms outwards.
    EXPECT_LT(edited->inq_skeleton().inq_vertex_position("right_elbow").x,
              original->inq_skeleton().inq_vertex_position("right_elbow").x - 1.0);
}

// Without a face box the two face points are invalid and the face stays;
// the rest of the layout is still in step.
TEST(CurveSetDragWarp, PersonWithoutFaceBoxKeepsTheLayoutInStep)
{
    const auto original = fitted_model();
    original->inq_face()->set_face_rect(VRect());
    auto edited = original->clone();
    widen_torso(*edited);
    CurveSetDragWarp drag(1.0);
    drag.prepare(frame, *original, *original->inq_curve(torso));
    drag.propagate(frame, *edited, *edited->inq_curve(torso));

    const VPoint2DVec mesh = drag.inq_transform().inq_mesh_points();
    EXPECT_FALSE(mesh[0].valid);
    EXPECT_FALSE(mesh[1].valid);
    for (unsigned j : {0u, 1u})
        expect_near(edited->inq_skeleton().inq_vertex_position(j), original->inq_skeleton().inq_vertex_position(j),
                    0.0, "face joint");
    // The arms still move as with a face box.
    auto with_face = fitted_model();
    auto with_face_edited = with_face->clone();
    widen_torso(*with_face_edited);
    CurveSetDragWarp other(1.0);
    other.prepare(frame, *with_face, *with_face->inq_curve(torso));
    other.propagate(frame, *with_face_edited, *with_face_edited->inq_curve(torso));
    expect_near(edited->inq_skeleton().inq_vertex_position("right_wrist"),
                with_face_edited->inq_skeleton().inq_vertex_position("right_wrist"), 1e-9, "wrist");
    EXPECT_GT(edited->inq_skeleton().inq_vertex_position("right_wrist")
                  .inq_dist(original->inq_skeleton().inq_vertex_position("right_wrist")),
              1.0);
}
