// The image warper: the photograph drawn through the warp of the original
// onto the target body models, the image-border control points, the
// constraint switch and set-up, and the hand-over of the constraint set.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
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

#include <QPointer>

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
    void TearDown() override
    {
        VConstrainedWarpRegionMetricCalculator::set_outline_subdivision_spacing(spacing);
        VConstrainedWarpRegionBase::set_default_strength(strength);
        VConstrainedWarpRegionBase::set_default_stickiness(stickiness);
        VConstrainedWarpRegionBorders::set_default_strength(border_strength);
    }

    void move_target(double dx, double dy)
    {
        project->inq_target_body_model(0)->transform(VTransform2DSim(VPoint2D(dx, dy)));
    }
    ZPixelMapPyramid& pyramid() { return *project->inq_image()->inq_image_pyramid(); }

    const double spacing = VConstrainedWarpRegionMetricCalculator::inq_outline_subdivision_spacing();
    const double strength = VConstrainedWarpRegionBase::inq_default_strength();
    const double stickiness = VConstrainedWarpRegionBase::inq_default_stickiness();
    const double border_strength = VConstrainedWarpRegionBorders::inq_default_strength();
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
    EXPECT_DOUBLE_EQ(VConstrainedWarpRegionMetricCalculator::inq_outline_subdivision_spacing(), 400.0 / 40);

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

    auto* fresh = new ImageWarpConstraintManagerInterface(VRect(image_width, image_height));
    warper.set_constraint_manager_interface(fresh);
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
