// The image warper: the photograph drawn through the warp of the original
// onto the target body models, the image-border control points, the
// constraint switch and set-up, and the hand-over of the constraint set.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"
#include "WarpTestSupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int image_width = 400;
constexpr int image_height = 720;
const char* const mismatch_report = "Output number of control points does not match input";

// A smooth colour picture whose samples stay within 90..230, so that no
// pixel of it reads as the display background.
VImage smooth_picture()
{
    std::vector<unsigned char> bytes(3 * image_width * image_height);
    std::size_t i = 0;
    for (int layer = 0; layer < 3; ++layer)
        for (int y = 0; y < image_height; ++y)
            for (int x = 0; x < image_width; ++x)
                bytes[i++] = static_cast<unsigned char>(
                    160.0 + 70.0 * std::sin(x / 23.0 + 2.0 * layer) * std::cos(y / 31.0 - layer));
    return VImage(bytes.data(), image_height, image_width, 3);
}

VContour square(double x0, double y0, double x1, double y1)
{
    return VContour(VPoint2D(x0, y0), VPoint2D(x1, y0), VPoint2D(x1, y1), VPoint2D(x0, y1), true);
}

// The largest difference of any colour byte between two BGRA maps of one size.
int max_difference(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(a.row(y)[4 * x + c]) - int(b.row(y)[4 * x + c])));
    return worst;
}

// Every sample within one level of the picture's.
void expect_same_picture(const VArray& drawn, const VArray& picture)
{
    ASSERT_EQ(drawn.inq_no_elements(), picture.inq_no_elements());
    double worst = 0.0;
    for (int i = 0; i < picture.inq_no_elements(); ++i)
        worst = std::max(worst, std::abs(drawn(i) - picture(i)));
    EXPECT_LE(worst, 1.0);
}

bool is_background(const ZGeneralPixelMap& map, int x, int y)
{
    const uint8_t* p = map.row(y) + 4 * x;
    return p[0] == 45 && p[1] == 45 && p[2] == 45;
}

double largest_distance(const VPoint2DVec& a, const VPoint2DVec& b)
{
    double worst = 0.0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, a[i].inq_dist(b[i]));
    return worst;
}

// One person on a smooth photograph, the targets a copy of the originals.
// The warper sets process-wide region settings; they are put back.
class ImageWarperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project = std::make_unique<BodyModelProject>(smooth_picture());
        project->add_body_model_copy(*fitted_model());
        project->reset_target_body_models(true);
        ASSERT_EQ(project->inq_no_target_body_models(), 1);
    }

    void move_target(double dx, double dy)
    {
        project->inq_target_body_model(0)->transform(VTransform2DSim(VPoint2D(dx, dy)));
    }
    ZPixelMapPyramid& pyramid() { return *project->inq_image()->inq_image_pyramid(); }

    std::unique_ptr<BodyModelProject> project;
    // The whole photograph at half size.
    const VRect view{double(image_width), double(image_height)};
    ZGeneralPixelMap display{image_width / 2, image_height / 2, ZGeneralPixelMap::BGRA8};
    ZGeneralPixelMap reference{image_width / 2, image_height / 2, ZGeneralPixelMap::BGRA8};
};

} // namespace

TEST_F(ImageWarperTest, ConstructionWiresTheParameterInterfaceAndStartsDirty)
{
    ImageWarper warper(project.get());
    EXPECT_TRUE(warper.is_mesh_dirty());
    EXPECT_TRUE(warper.is_constraints_dirty());
    EXPECT_EQ(warper.inq_constrained_transform(), nullptr);
    EXPECT_EQ(warper.inq_constraint_manager_interface()->inq_parameter_interface(),
              warper.inq_warp_parameter_interface().get());
    EXPECT_EQ(warper.inq_warp_parameter_interface()->inq_constraint_manager_interface(),
              warper.inq_constraint_manager_interface());
    // One mesh cell of the shorter side.
    EXPECT_DOUBLE_EQ(warper.inq_constraint_settings().inq_outline_spacing(), 400.0 / 40);

    warper.update_warp();
    EXPECT_FALSE(warper.is_warp_dirty());
    ASSERT_NE(warper.inq_constrained_transform(), nullptr);
    EXPECT_EQ(warper.inq_constrained_transform()->inq_type(), 7);
}

TEST_F(ImageWarperTest, BorderPointsAreTheCornersThenOneCellApartAlongEveryEdge)
{
    ImageWarper warper(project.get());
    const VPoint2DVec border = warper.inq_image_border_points();
    // Cells of 10 pixels: 39 inner points on the top and bottom edges, 71 on
    // the left and right ones.
    VPoint2DVec expected(VRect(image_width, image_height));
    for (int x = 10; x < image_width; x += 10) {
        expected.append_point(VPoint2D(x, 0));
        expected.append_point(VPoint2D(x, image_height));
    }
    for (int y = 10; y < image_height; y += 10) {
        expected.append_point(VPoint2D(0, y));
        expected.append_point(VPoint2D(image_width, y));
    }
    ASSERT_EQ(border.size(), expected.size());
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(border[i].inq_dist(expected[i]), 1e-9) << i;
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_GE(border.inq_index_of(expected[i]), 0) << expected[i].x << ", " << expected[i].y;
}

TEST_F(ImageWarperTest, UnchangedTargetsDrawTheUnwarpedPhotograph)
{
    ImageWarper warper(project.get());
    warper.render_warped_image(pyramid(), display, view, 1.0);
    VWarpImage::render_image(pyramid(), reference, view, VWarpImage::display_background());
    EXPECT_LE(max_difference(display, reference), 1);

    const ImageMeshes& meshes = *warper.inq_image_meshes();
    ASSERT_GT(meshes.inq_base_vertices().size(), 4);
    EXPECT_LE(largest_distance(meshes.inq_final_vertices(), meshes.inq_base_vertices()), 1e-6);
    EXPECT_FALSE(warper.has_folded_triangles());
    EXPECT_EQ(warper.inq_folded_area_percentage(), 0.0);

    const VArray picture(smooth_picture());
    VArray warped;
    warper.warp_array(warped, picture);
    expect_same_picture(warped, picture);
}

TEST_F(ImageWarperTest, InterpolationRunsFromThePhotographToTheEdit)
{
    ImageWarper warper(project.get());
    move_target(25, 0);
    VWarpImage::render_image(pyramid(), reference, view, VWarpImage::display_background());

    warper.render_warped_image(pyramid(), display, view, 0.0);
    EXPECT_LE(max_difference(display, reference), 1) << "t = 0";

    warper.render_warped_image(pyramid(), display, view, 1.0);
    EXPECT_GT(max_difference(display, reference), 20) << "t = 1";

    // The body moves with its target by the whole shift, the frame stays.
    const ImageMeshes& meshes = *warper.inq_image_meshes();
    const VPoint2DVec& base = meshes.inq_base_vertices();
    const VPoint2DVec& final_vertices = meshes.inq_final_vertices();
    for (int i = 0; i < base.size(); ++i) {
        const VPoint2D p = base[i];
        if (p.x == 0 || p.y == 0 || p.x == image_width || p.y == image_height) {
            EXPECT_LE(final_vertices[i].inq_dist(p), 0.5) << p.x << ", " << p.y;
        }
    }
    // Forehead and chin are control points: they land on their targets.
    const VPoint2DVec head = project->inq_body_models()->inq_face_lines();
    for (int i = 0; i < head.size(); ++i)
        expect_near(meshes.map_to_warped(head[i]), head[i] + VPoint2D(25, 0), 1.0, "head joint");

    // Half way: every vertex half way from the base to the final mesh.
    VPoint2DVec half;
    for (int i = 0; i < base.size(); ++i)
        half.append_point((base[i] + final_vertices[i]) * 0.5);
    warper.render_warped_image(pyramid(), display, view, 0.5);
    VWarpImage::render_mesh_warp(pyramid(), reference, view, meshes.inq_base_mesh(), half);
    EXPECT_EQ(max_difference(display, reference), 0) << "t = 0.5";

    // The working image (the photograph while nothing adjusted it) at t = 0.
    VArray working;
    warper.warp_working_image(working, 0.0);
    expect_same_picture(working, VArray(smooth_picture()));
}

TEST_F(ImageWarperTest, WithABordersRegionTheFrameStaysFilled)
{
    ImageWarper warper(project.get());
    warper.update_warp();
    ImageWarpConstraintManagerInterface& constraints = *warper.inq_constraint_manager_interface();
    constraints.add_borders_constraint(warper.inq_image_meshes()->inq_base_vertices());
    ASSERT_TRUE(constraints.has_borders_constraint());
    warper.set_constraints_dirty();
    // The person grows about the middle of the picture, pulling the frame
    // outwards where nothing holds it but the region.
    project->inq_target_body_model(0)->transform(
        VTransform2DSim(VPoint2D(200, 360), VPoint2D(200, 400), VPoint2D(200, 358), VPoint2D(200, 402)));
    {
        ReportCapture reports;
        warper.render_warped_image(pyramid(), display, view, 1.0);
        EXPECT_EQ(reports.inq_messages().filter(mismatch_report).size(), 0);
    }
    EXPECT_GT(largest_distance(warper.inq_image_meshes()->inq_final_vertices(),
                               warper.inq_image_meshes()->inq_base_vertices()),
              10.0);
    for (int x = 0; x < display.width; ++x) {
        EXPECT_FALSE(is_background(display, x, 0)) << x;
        EXPECT_FALSE(is_background(display, x, display.height - 1)) << x;
    }
    for (int y = 0; y < display.height; ++y) {
        EXPECT_FALSE(is_background(display, 0, y)) << y;
        EXPECT_FALSE(is_background(display, display.width - 1, y)) << y;
    }
}

TEST_F(ImageWarperTest, ConstraintsOffIgnoresEveryRegionAndOnRestoresThem)
{
    // The picture as if no region had ever been drawn.
    move_target(30, 0);
    ImageWarper never_painted(project.get());
    never_painted.update_warp();
    const VPoint2DVec never_painted_base = never_painted.inq_image_meshes()->inq_base_vertices();
    const VPoint2DVec never_painted_mesh = never_painted.inq_image_meshes()->inq_warp_mesh();

    ImageWarper warper(project.get());
    ImageWarpConstraintManagerInterface& constraints = *warper.inq_constraint_manager_interface();
    // A region over the right arm and hip, which the shift pulls on.
    constraints.add_constraint_from_contour(square(100, 200, 190, 420));
    warper.update_warp();
    const VPoint2DVec on_base = warper.inq_image_meshes()->inq_base_vertices();
    const VPoint2DVec on = warper.inq_image_meshes()->inq_warp_mesh();
    // Brush offsets on the mesh with the region's outline, which switching must not touch.
    VPoint2DVec brushed = VPoint2DVec::zeros(on_base.size());
    for (int i = 0; i < brushed.size(); ++i)
        brushed[i] = VPoint2D(0.01 * (i % 7), -0.02 * (i % 5));
    warper.inq_image_meshes()->set_brush_offsets(brushed, true);

    // The same points through a transform with no regions at all, the heads held alike.
    const auto transform = warper.inq_constrained_transform();
    const auto unconstrained_over = [&](const VPoint2DVec& mesh_points) {
        VTransform2DConstrainedMLSAff free_warp(std::make_shared<VWarpConstraintManager>());
        VPoint2DVec sources = warper.inq_body_control_points(false);
        VPoint2DVec targets = warper.inq_body_control_points(true);
        sources.append(warper.inq_image_border_points());
        targets.append(warper.inq_image_border_points());
        free_warp.set_control_points(sources);
        free_warp.set_mesh_points(mesh_points);
        free_warp.set_output_control_points(targets);
        VPoint2DVec warped = *free_warp.calculate_output_mesh();
        warper.hold_heads(warped, mesh_points);
        return warped;
    };
    const VPoint2DVec unconstrained = unconstrained_over(transform->inq_mesh_points());
    ASSERT_EQ(unconstrained.size(), on.size());
    EXPECT_GT(largest_distance(on, unconstrained), 1.0) << "the region holds part of the picture";

    warper.set_constraints_off(true);
    EXPECT_TRUE(warper.is_constraints_dirty());
    EXPECT_TRUE(warper.is_mesh_dirty());
    EXPECT_EQ(transform->inq_constraint_manager()->inq_constraint_count(), 0);
    warper.update_warp();
    // Off: the mesh without the region's outline, warped as without regions: the mesh of
    // a warper that never had one.
    ASSERT_TRUE(warper.inq_image_meshes()->inq_base_vertices() == never_painted_base);
    EXPECT_LE(largest_distance(warper.inq_image_meshes()->inq_warp_mesh(), never_painted_mesh), 1e-9);
    EXPECT_LE(largest_distance(warper.inq_image_meshes()->inq_warp_mesh(),
                               unconstrained_over(transform->inq_mesh_points())),
              1e-9);

    warper.set_constraints_off(false);
    EXPECT_TRUE(warper.is_constraints_dirty());
    EXPECT_EQ(transform->inq_constraint_manager()->inq_constraint_count(), 1);
    warper.update_warp();
    EXPECT_TRUE(warper.inq_image_meshes()->inq_base_vertices() == on_base);
    EXPECT_LE(largest_distance(warper.inq_image_meshes()->inq_warp_mesh(), on), 1e-9);
    // The brush offsets as they were, not remapped through the mesh without the outline.
    EXPECT_TRUE(warper.inq_image_meshes()->inq_brush_offsets() == brushed);

    // Brushed while off and rebuilt while still off: switching on keeps that brushing.
    warper.set_constraints_off(true);
    warper.update_warp();
    VPoint2DVec brushed_off = warper.inq_image_meshes()->inq_brush_offsets();
    for (int i = 0; i < brushed_off.size(); ++i)
        brushed_off[i] = VPoint2D(brushed_off[i].x + 0.5, brushed_off[i].y);
    warper.inq_image_meshes()->set_brush_offsets(brushed_off, true);
    warper.set_mesh_dirty();
    warper.update_warp();
    warper.set_constraints_off(false);
    warper.update_warp();
    EXPECT_FALSE(warper.inq_image_meshes()->inq_brush_offsets() == brushed);
}

TEST_F(ImageWarperTest, InitialisingKeepsAnExistingConstraintSetUnlessForced)
{
    ImageWarper warper(project.get());
    warper.initialise_constraints(false);
    EXPECT_TRUE(warper.is_mesh_dirty());
    warper.update_warp();

    ImageWarpConstraintManagerInterface& constraints = *warper.inq_constraint_manager_interface();
    constraints.add_constraint_from_contour(square(20, 20, 80, 80));
    warper.update_warp();
    ASSERT_FALSE(warper.is_warp_dirty());
    const int count = constraints.inq_constraint_count();

    warper.initialise_constraints(false);
    EXPECT_FALSE(warper.is_warp_dirty());
    EXPECT_EQ(constraints.inq_constraint_count(), count);

    warper.initialise_constraints(true);
    EXPECT_TRUE(warper.is_mesh_dirty());
    EXPECT_TRUE(warper.is_constraints_dirty());
}

TEST_F(ImageWarperTest, HandingOverTheConstraintSetMovesEveryUserBeforeTheOldOneGoes)
{
    ImageWarper warper(project.get());
    warper.update_warp();
    const auto transform = warper.inq_constrained_transform();
    QPointer<ImageWarpConstraintManagerInterface> old = warper.inq_constraint_manager_interface();

    auto owned = std::make_unique<ImageWarpConstraintManagerInterface>(VRect(image_width, image_height));
    ImageWarpConstraintManagerInterface* fresh = owned.get();
    warper.set_constraint_manager_interface(std::move(owned));
    EXPECT_EQ(&fresh->inq_settings(), &warper.inq_constraint_settings());
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(warper.inq_constraint_manager_interface(), fresh);
    EXPECT_EQ(fresh->inq_parameter_interface(), warper.inq_warp_parameter_interface().get());
    EXPECT_EQ(transform->inq_constraint_manager(), fresh->inq_warp_constraint_manager());
    EXPECT_TRUE(warper.is_mesh_dirty());
    EXPECT_TRUE(warper.is_constraints_dirty());

    warper.update_warp();
    ASSERT_FALSE(warper.is_warp_dirty());
    // A region drawn on the new set changes its mesh lines: the warper hears it.
    const int index = fresh->add_constraint_from_contour(square(20, 20, 80, 80));
    EXPECT_TRUE(warper.is_mesh_dirty());
    // The parameter interface reaches the regions through the new set.
    WarpParameterInterface& parameters = *warper.inq_warp_parameter_interface();
    parameters.set_constraint_strength(index, 0.5);
    EXPECT_DOUBLE_EQ(fresh->inq_constraint(index)->inq_strength(), parameters.map_strength(0.5));
    warper.update_warp();
    EXPECT_FALSE(warper.is_warp_dirty());
}

TEST_F(ImageWarperTest, ACountMismatchKeepsThePreviousOutputControlPoints)
{
    ImageWarper warper(project.get());
    move_target(25, 0);
    warper.update_warp();
    const VPoint2DVec first = warper.inq_image_meshes()->inq_warp_mesh();

    // A Borders region put in behind the interface's back: the targets drop
    // the border points, the sources still hold them, so the transform
    // refuses the new targets and the warp stays where it was.
    move_target(15, 0);
    ImageWarpConstraintManagerInterface& constraints = *warper.inq_constraint_manager_interface();
    constraints.inq_warp_constraint_manager()->add_borders_constraint(image_width, image_height,
                                                                      warper.inq_image_meshes()->inq_base_vertices());
    {
        ReportCapture reports;
        warper.update_warp();
        EXPECT_EQ(reports.inq_messages().filter(mismatch_report).size(), 1);
    }
    EXPECT_EQ(warper.inq_image_meshes()->inq_warp_mesh(), first);

    // Preprocessed again, neither side holds them.
    warper.set_constraints_dirty();
    ReportCapture reports;
    warper.update_warp();
    EXPECT_EQ(reports.inq_messages().filter(mismatch_report).size(), 0);
}

// A person whose legs are out of frame, marked by hand with hips, knees and
// ankles on one point or a pixel or two apart: the legs' bones are of nearly
// no length. Every curve and warped vertex stays finite, and a moved target
// draws the photograph re-warped.
TEST(ImageWarperDegenerateBones, NearlyCoincidentLegJointsGiveFiniteVertices)
{
    struct Legs {
        const char* what;
        VPoint2D right_hip, right_knee, right_ankle, left_hip, left_knee, left_ankle;
    };
    const Legs cases[] = {
        {"a pixel or two apart", {236, 716}, {234, 716.7}, {232, 717.3}, {163, 716}, {165, 716.7}, {167, 717.3}},
        {"the knee on the hip", {236, 716}, {236, 716}, {232, 717.3}, {163, 716}, {163, 716}, {167, 717.3}},
        {"all three on one point", {236, 716}, {236, 716}, {236, 716}, {163, 716}, {163, 716}, {163, 716}},
        {"below the frame", {236, 760}, {234, 760.7}, {232, 761.3}, {163, 760}, {165, 760.7}, {167, 761.3}},
    };
    for (const Legs& legs : cases) {
        SCOPED_TRACE(legs.what);
        OrvixVisionLib::VPoint2DVec p;
        for (const VPoint2D& q : {VPoint2D(200, 50), VPoint2D(200, 100), VPoint2D(200, 150), VPoint2D(260, 150),
                                  VPoint2D(260, 250), VPoint2D(260, 350), VPoint2D(140, 150), VPoint2D(140, 250),
                                  VPoint2D(140, 350), VPoint2D(200, legs.right_hip.y), legs.right_hip, legs.right_knee,
                                  legs.right_ankle, legs.left_hip, legs.left_knee, legs.left_ankle})
            p.append_point(q);
        BodyModelProject project(smooth_picture());
        project.add_body_model_copy(*fitted_model(Skeleton::build_from_points(p)));
        project.reset_target_body_models(true);
        for (const BodyCurve* c : project.inq_body_model(0)->collect_curves())
            for (int k = 0; k <= c->inq_no_splines(); ++k) {
                const VPoint2D q = c->inq_spline_position(k);
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
            }
        // The target moved a little, so that the warp is not the identity.
        project.inq_target_body_model(0)->transform(VTransform2DSim(VPoint2D(4.0, 0.0)));
        ImageWarper warper(&project);
        ZGeneralPixelMap display{image_width / 2, image_height / 2, ZGeneralPixelMap::BGRA8};
        const VRect view{double(image_width), double(image_height)};
        ReportCapture reports;
        warper.render_warped_image(*project.inq_image()->inq_image_pyramid(), display, view, 1.0);
        const ImageMeshes& meshes = *warper.inq_image_meshes();
        const VPoint2DVec& finals = meshes.inq_final_vertices();
        ASSERT_EQ(finals.size(), meshes.inq_base_vertices().size());
        int bad = 0;
        for (int i = 0; i < finals.size(); ++i)
            bad += !(std::isfinite(finals[i].x) && std::isfinite(finals[i].y));
        EXPECT_EQ(bad, 0);
        for (const QString& m : reports.inq_messages())
            EXPECT_FALSE(m.contains("must be finite")) << m.toStdString();
        // The photograph is drawn re-warped: it moved with the body.
        ZGeneralPixelMap unwarped{image_width / 2, image_height / 2, ZGeneralPixelMap::BGRA8};
        VWarpImage::render_image(*project.inq_image()->inq_image_pyramid(), unwarped, view,
                                 VWarpImage::display_background());
        EXPECT_GT(max_difference(display, unwarped), 10);
        EXPECT_GT(largest_distance(finals, meshes.inq_base_vertices()), 2.0);
    }
}

// Each project has its own constraint settings: a second warper (another
// project, a render) leaves the first project's outline spacing, and so its
// region outlines and mesh lines, as they were.
TEST_F(ImageWarperTest, ASecondWarperLeavesTheFirstProjectsOutlines)
{
    ImageWarper warper(project.get());
    ImageWarpConstraintManagerInterface& regions = *warper.inq_constraint_manager_interface();
    const int index = regions.add_constraint_from_contour(square(20, 20, 380, 200));
    ASSERT_GE(index, 0);
    const auto outlines = regions.inq_constraint(index)->inq_outlines();
    const auto lines = regions.inq_mesh_line_segments();
    const double spacing = warper.inq_constraint_settings().inq_outline_spacing();
    ASSERT_FALSE(outlines.empty());

    std::unique_ptr<BodyModelProject> other;
    {
        ReportCapture quiet;
        other = std::make_unique<BodyModelProject>(VImage(1600, 2000, 3));
    }
    ImageWarper second(other.get());
    EXPECT_DOUBLE_EQ(second.inq_constraint_settings().inq_outline_spacing(), 1600.0 / 40);
    EXPECT_EQ(warper.inq_constraint_settings().inq_outline_spacing(), spacing);
    // Rebuilt (as after an edit of the region), the outline is cut as before
    // and still matches the mesh lines.
    QSignalSpy lines_changed(&regions, &ImageWarpConstraintManagerInterface::mesh_lines_updated);
    regions.update_constraint(index);
    EXPECT_TRUE(regions.inq_constraint(index)->inq_outlines() == outlines);
    EXPECT_TRUE(regions.inq_mesh_line_segments() == lines);
    EXPECT_EQ(lines_changed.count(), 0);
}
