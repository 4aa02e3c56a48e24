// The warper's mesh brushes: what a brush does to the final mesh, the brush
// offsets and the target body models.

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"
#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "BodyModelTestSupport.h"
#include "WarpTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

double largest_distance(const VPoint2DVec& a, const VPoint2DVec& b)
{
    double worst = 0.0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, a[i].inq_dist(b[i]));
    return worst;
}

// One person (the upright figure) on a plain 400 x 720 photograph, targets a
// copy of the originals, the warp brought up to date. The warper sets
// process-wide region settings; they are put back.
class ImageWarperBrushesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project = std::make_unique<BodyModelProject>(VImage(720, 400, 3));
        project->add_body_model_copy(*fitted_model());
        project->reset_target_body_models(true);
        warper = std::make_unique<ImageWarper>(project.get());
        warper->update_warp();
        ASSERT_GT(meshes().inq_final_vertices().size(), 100);
    }
    void TearDown() override
    {
        warper.reset();
    }

    ImageMeshes& meshes() { return *warper->inq_image_meshes(); }
    BodyModel& target() { return *project->inq_target_body_model(0); }
    BodyModel& original() { return *project->inq_body_model(0); }
    VRect image_rect() const { return project->inq_image()->inq_image_size(); }
    std::vector<VPoint2DVec> target_bezier_points()
    {
        std::vector<VPoint2DVec> sets;
        for (int k = 0; k < target().inq_no_curves(); ++k)
            sets.push_back(target().inq_curve(static_cast<unsigned>(k))->inq_bezier_points());
        return sets;
    }
    // final = warp + brush + face, vertex by vertex.
    void expect_final_is_the_sum()
    {
        const VPoint2DVec& f = meshes().inq_final_vertices();
        const VPoint2DVec& w = meshes().inq_warp_mesh();
        const VPoint2DVec& b = meshes().inq_brush_offsets();
        const VPoint2DVec& face = meshes().inq_face_warper()->inq_mesh_offsets();
        ASSERT_EQ(w.size(), f.size());
        ASSERT_EQ(b.size(), f.size());
        ASSERT_EQ(face.size(), f.size());
        for (int i = 0; i < f.size(); ++i)
            expect_near(f[i], w[i] + b[i] + face[i], 1e-9, "final = warp + brush + face");
    }

    std::unique_ptr<BodyModelProject> project;
    std::unique_ptr<ImageWarper> warper;
};

} // namespace

TEST_F(ImageWarperBrushesTest, MoveBrushCarriesMeshJointsAndCurves)
{
    // A drag of 20 pixels to the right at the left elbow (260, 250); the
    // step at the centre is 0.005 x the diagonal, about 4.1 pixels.
    const VPoint2D elbow = target().inq_skeleton().inq_vertex_position("left_elbow");
    const MeshBrushWarpMove brush(60.0, elbow, elbow - VPoint2D(20.0, 0.0), image_rect(), 1.0);
    const VPoint2DVec final_before = meshes().inq_final_vertices();
    const VPoint2DVec joints_before = target().inq_skeleton().inq_vertex_position_vector();
    const std::vector<VPoint2DVec> curves_before = target_bezier_points();
    const VPoint2DVec original_joints = original().inq_skeleton().inq_vertex_position_vector();

    warper->apply_mesh_brush(brush);

    // The final mesh is exactly the brush applied to the mesh as it was.
    const VPoint2DVec expected = brush.apply_warp(final_before);
    expect_same_points(meshes().inq_final_vertices(), expected, 1e-9);
    int moved = 0;
    for (int i = 0; i < expected.size(); ++i)
        moved += expected[i].inq_dist(final_before[i]) > 1.0;
    EXPECT_GT(moved, 3);
    expect_final_is_the_sum();

    // Joints inside the circle move with the brush, the others stay; the
    // original model is not touched.
    expect_same_points(target().inq_skeleton().inq_vertex_position_vector(), brush.apply_warp(joints_before), 1e-12);
    EXPECT_GT(target().inq_skeleton().inq_vertex_position("left_elbow").x, elbow.x + 4.0);
    expect_same_points(original().inq_skeleton().inq_vertex_position_vector(), original_joints, 0.0);

    // Curve points near the centre follow the drag (the curves are refitted
    // afterwards, so within a tenth of their step); points far outside keep
    // their place.
    const std::vector<VPoint2DVec> curves_after = target_bezier_points();
    int near = 0;
    for (std::size_t k = 0; k < curves_after.size(); ++k) {
        const VPoint2DVec warped = brush.apply_warp(curves_before[k]);
        for (int i = 0; i < warped.size(); ++i) {
            const double d = curves_before[k][i].inq_dist(elbow);
            const double shift = curves_after[k][i].x - curves_before[k][i].x;
            if (d < 45.0) {
                ++near;
                const double expected_shift = warped[i].x - curves_before[k][i].x;
                EXPECT_NEAR(shift, expected_shift, 0.1 * expected_shift) << k << " " << i;
            } else if (d > 200.0) {
                expect_near(curves_after[k][i], curves_before[k][i], 1e-6, "far curve point");
            }
        }
    }
    EXPECT_GT(near, 2);
}

TEST_F(ImageWarperBrushesTest, RevertOverAnUntouchedAreaChangesNothing)
{
    const VPoint2D elbow = target().inq_skeleton().inq_vertex_position("left_elbow");
    warper->apply_mesh_brush(MeshBrushWarpMove(60.0, elbow, elbow - VPoint2D(20.0, 0.0), image_rect(), 1.0));
    const VPoint2DVec offsets = meshes().inq_brush_offsets();
    const VPoint2DVec joints = target().inq_skeleton().inq_vertex_position_vector();
    const std::vector<VPoint2DVec> curves = target_bezier_points();

    // Bottom-left corner, far from the figure and the edited area.
    const VPoint2D corner(40.0, 690.0);
    const MeshBrushRevert revert(25.0, corner, image_rect(), 1.0);
    const MeshBrushRigidRevert rigid(25.0, corner, image_rect(), 1.0);
    const std::vector<const MeshBrushBase*> brushes = {&revert, &rigid};
    for (const MeshBrushBase* brush : brushes) {
        SCOPED_TRACE(brush->inq_type());
        warper->apply_mesh_brush(*brush);
        EXPECT_LE(largest_distance(meshes().inq_brush_offsets(), offsets), 1e-6);
        expect_same_points(target().inq_skeleton().inq_vertex_position_vector(), joints, 0.0);
        const std::vector<VPoint2DVec> after = target_bezier_points();
        for (std::size_t k = 0; k < after.size(); ++k)
            EXPECT_LE(largest_distance(after[k], curves[k]), 1e-6) << k;
        expect_final_is_the_sum();
    }
}

TEST_F(ImageWarperBrushesTest, FullRevertAfterMovesBringsTheOffsetsBack)
{
    const VPoint2D elbow = target().inq_skeleton().inq_vertex_position("left_elbow");
    const VPoint2D knee = target().inq_skeleton().inq_vertex_position("right_knee");
    warper->apply_mesh_brush(MeshBrushWarpMove(60.0, elbow, elbow - VPoint2D(20.0, 5.0), image_rect(), 1.0));
    warper->apply_mesh_brush(MeshBrushWarpMove(50.0, knee, knee + VPoint2D(15.0, 0.0), image_rect(), 0.8));
    warper->apply_mesh_brush(MeshBrushWarpDilate(40.0, VPoint2D(330.0, 100.0), image_rect(), 1.0));
    ASSERT_GT(largest_distance(meshes().inq_brush_offsets(), VPoint2DVec(meshes().inq_brush_offsets().size())), 1.0);

    // A full-strength revert over the whole picture, stroke after stroke.
    const MeshBrushRevert revert(500.0, VPoint2D(200.0, 360.0), image_rect(), 1.0);
    for (int n = 0; n < 60; ++n)
        warper->apply_mesh_brush(revert);

    const VPoint2DVec& offsets = meshes().inq_brush_offsets();
    EXPECT_LE(largest_distance(offsets, VPoint2DVec(offsets.size())), 1e-6);
    expect_same_points(meshes().inq_final_vertices(), meshes().inq_base_vertices(), 1e-9);
    expect_same_points(target().inq_skeleton().inq_vertex_position_vector(),
                       original().inq_skeleton().inq_vertex_position_vector(), 1e-9);
    expect_final_is_the_sum();
}

// Folds of the warp tools' strokes on the person's waist: at the tools' starting strength
// a long slow drag and a long-held expand leave no visible fold; at full strength the same
// strokes fold the picture well past what the note is shown for.
TEST_F(ImageWarperBrushesTest, OnlyFullStrengthStrokesFoldVisibly)
{
    const double visible = ImageManipulator::visible_fold_area;
    struct Stroke
    {
        const char* what;
        bool drag;
        int steps;
        double strength;
        bool folds;
    };
    const Stroke strokes[] = {
        {"slow drag", true, 80, 0.5, false},
        {"held expand", false, 200, 0.5, false},
        {"slow drag at full strength", true, 80, 1.0, true},
        {"held expand at full strength", false, 200, 1.0, true},
    };
    for (const Stroke& stroke : strokes) {
        warper.reset();
        SetUp();
        // A drag moves a pixel a step across the waist; an expand stays on the belly.
        VPoint2D at(110, 300);
        for (int k = 0; k < stroke.steps; ++k) {
            const VPoint2D next(at.x + 1, at.y);
            if (stroke.drag)
                warper->apply_mesh_brush(MeshBrushWarpMove(60.0, next, at, image_rect(), stroke.strength));
            else
                warper->apply_mesh_brush(MeshBrushWarpDilate(60.0, VPoint2D(200, 300), image_rect(), stroke.strength));
            at = next;
        }
        warper->update_warp();
        const double folded = meshes().inq_folded_final_area();
        if (stroke.folds)
            EXPECT_GT(folded, 2 * visible) << stroke.what;
        else
            EXPECT_LT(folded, visible / 4) << stroke.what;
    }
}
