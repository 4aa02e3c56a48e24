// The warp parameter interface: slider mappings scaled by the photograph's
// body-curve spacing A and border distance B, the statistics themselves, the
// defaults it installs and the constraint settings it forwards.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintSettings.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBorders.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionMetricCalculator.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr double strength_factor = 0.08902742378482183;
constexpr double border_factor = 0.15530226552399076;

// Brute-force statistics of a contour list over a width x height image:
// A from the points' own distances, B by solving each probe against the four
// edge lines.
struct Statistics
{
    double a = 0.0;
    double b = 1e10;
};

Statistics statistics_of(const VContourVec& contours, double width, double height)
{
    Statistics s;
    double spacing_sum = 0.0;
    for (int k = 0; k < contours.size(); ++k) {
        const VPoint2DVec& p = contours[k].inq_points();
        const int n = p.size();
        double length = 0.0;
        for (int i = 0; i + 1 < n; ++i)
            length += std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        spacing_sum += n > 1 ? length / (n - 1) : 0.0;
        // Segments, the closing one of a closed contour included.
        const int segments = contours[k].is_closed() && n > 2 ? n : n - 1;
        for (int i = 0; i < segments; ++i) {
            const VPoint2D& u = p[i];
            const VPoint2D& v = p[(i + 1) % n];
            const double dx = v.x - u.x, dy = v.y - u.y, len = std::hypot(dx, dy);
            if (len == 0.0)
                continue;
            const double mx = (u.x + v.x) / 2, my = (u.y + v.y) / 2;
            const double nx = dy / len, ny = -dx / len;
            // Distance s in [0, 1] along the unit probe to the line x = e
            // (or y = e), the crossing lying within the other extent.
            const auto try_edge = [&](double from, double step, double edge, double across, double across_step,
                                      double extent) {
                if (step == 0.0)
                    return;
                const double t = (edge - from) / step;
                const double at = across + t * across_step;
                if (t >= 0.0 && t <= 1.0 && at >= 0.0 && at <= extent)
                    s.b = std::min(s.b, t);
            };
            try_edge(mx, nx, 0.0, my, ny, height);
            try_edge(mx, nx, width, my, ny, height);
            try_edge(my, ny, 0.0, mx, nx, width);
            try_edge(my, ny, height, mx, nx, width);
        }
    }
    s.a = contours.size() > 0 ? spacing_sum / contours.size() : 0.0;
    return s;
}

class WarpParameterInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // A photograph of width x height with the upright person (its warp
    // contours spanning x 60 ... 340) moved by (dx, 0), or with nobody.
    std::unique_ptr<BodyModelProject> project_of(int width, int height, double dx, bool with_person)
    {
        std::unique_ptr<BodyModelProject> project;
        ReportCapture quiet;  // the empty data folder is reported
        project = std::make_unique<BodyModelProject>(VImage(height, width, 3));
        if (with_person) {
            Skeleton skeleton = upright_skeleton();
            VPoint2DVec joints = skeleton.inq_vertex_position_vector();
            for (int i = 0; i < joints.size(); ++i)
                joints[i] = joints[i] + VPoint2D(dx, 0.0);
            skeleton.set_vertex_position_vector(joints);
            project->add_body_model_copy(*fitted_model(skeleton));
        }
        project->reset_target_body_models(true);
        return project;
    }

    QTemporaryDir folder;
    ScopedDataFolder data{folder.path()};
};

} // namespace

TEST_F(WarpParameterInterfaceTest, StatisticsMatchABruteForceOverTheContours)
{
    struct Case
    {
        const char* what;
        int width, height;
        double dx;
        bool near_border;
    };
    const Case cases[] = {
        {"person well inside", 400, 700, 0.0, false},
        {"person cut by the left edge", 400, 700, -110.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto project = project_of(c.width, c.height, c.dx, true);
        ImageWarper warper(project.get());
        WarpParameterInterface parameters(project.get(), &warper);
        EXPECT_FALSE(parameters.has_statistics());
        parameters.update_statistics();
        const BodyModels* models = project->inq_body_models();
        const Statistics expected = statistics_of(models->inq_warp_contours(models), c.width, c.height);
        ASSERT_GT(expected.a, 1.0);
        EXPECT_NEAR(parameters.inq_curve_spacing(), expected.a, 1e-9);
        EXPECT_NEAR(parameters.inq_border_distance(), expected.b, 1e-9);
        EXPECT_EQ(parameters.inq_border_distance() < 1.0, c.near_border);
        EXPECT_TRUE(parameters.has_statistics());
    }
}

// Each map and its unmap are inverses; the ends of the slider give the
// stated multiples of the factors K and 0.0890... A.
TEST_F(WarpParameterInterfaceTest, MappingsAndTheirInverses)
{
    const double e4 = std::exp(4.0) - 0.95, e5 = std::exp(5.0) - 0.95;
    for (double dx : {0.0, -110.0}) {
        SCOPED_TRACE(dx);
        const auto project = project_of(400, 700, dx, true);
        ImageWarper warper(project.get());
        WarpParameterInterface parameters(project.get(), &warper);
        // Before the statistics A is 0: every strength maps to 0.
        for (double c : {0.0, 0.5, 1.0})
            EXPECT_EQ(parameters.map_strength(c), 0.0) << c;

        parameters.update_statistics();
        const double a = parameters.inq_curve_spacing(), b = parameters.inq_border_distance();
        const double k = 80.0 * std::exp(-b / (3.0 * a)) + border_factor * a;
        if (b == 1e10)
            EXPECT_EQ(k, border_factor * a);
        else
            EXPECT_GT(k, border_factor * a + 50.0);

        struct End
        {
            double c, strength, border;
        };
        const End ends[] = {{1.0, 0.05 * strength_factor * a, 0.05 * k}, {0.0, e5 * strength_factor * a, e4 * k}};
        for (const End& end : ends) {
            EXPECT_NEAR(parameters.map_strength(end.c), end.strength, 1e-9 * end.strength) << end.c;
            EXPECT_NEAR(parameters.map_border_strength(end.c), end.border, 1e-9 * end.border) << end.c;
        }
        for (double c : {-0.25, 0.0, 0.1, 0.5, 0.75, 1.0}) {
            EXPECT_NEAR(parameters.unmap_strength(parameters.map_strength(c)), c, 1e-12) << c;
            EXPECT_NEAR(parameters.unmap_border_strength(parameters.map_border_strength(c)), c, 1e-12) << c;
        }
        // The stickiness and control-value mappings stay the base ones.
        EXPECT_NEAR(parameters.map_stickiness(0.5), std::exp(-7.5), 1e-15);
        EXPECT_NEAR(parameters.map_control_value(0.5), std::exp(-15.0), 1e-15);
    }
}

TEST_F(WarpParameterInterfaceTest, DefaultsComeFromTheMappingsAndSurviveAPersonWithoutCurves)
{
    const auto project = project_of(400, 700, 0.0, true);
    ImageWarper warper(project.get());
    WarpParameterInterface parameters(project.get(), &warper);
    parameters.update_parameter_defaults();
    const double a = parameters.inq_curve_spacing();
    const double k = border_factor * a;  // far from the border
    const double region = (std::exp(2.5) - 0.95) * strength_factor * a;
    const double stickiness = std::exp(-7.5);
    const VWarpConstraintSettings& settings = warper.inq_constraint_settings();
    EXPECT_NEAR(settings.inq_region_strength(), region, 1e-9);
    EXPECT_NEAR(settings.inq_region_stickiness(), stickiness, 1e-15);
    EXPECT_NEAR(settings.inq_border_strength(), (std::exp(2.0) - 0.95) * k, 1e-9);
    EXPECT_NEAR(settings.inq_border_stickiness(), stickiness, 1e-15);

    // No body curves (nobody in the photograph): A is 0, and neither the
    // defaults nor the border strength fall to 0.
    const auto bare = project_of(400, 700, 0.0, false);
    ImageWarper bare_warper(bare.get());
    WarpParameterInterface bare_parameters(bare.get(), &bare_warper);
    bare_parameters.update_parameter_defaults();
    EXPECT_EQ(bare_parameters.inq_curve_spacing(), 0.0);
    EXPECT_FALSE(bare_parameters.has_statistics());
    bare_parameters.set_border_strength(0.3);
    const VWarpConstraintSettings& bare_settings = bare_warper.inq_constraint_settings();
    EXPECT_EQ(bare_settings.inq_region_strength(), VWarpConstraintSettings::initial_region_strength);
    EXPECT_EQ(bare_settings.inq_border_strength(), VWarpConstraintSettings::initial_border_strength);
    // The first project's defaults stay its own.
    EXPECT_NEAR(settings.inq_region_strength(), region, 1e-9);
    EXPECT_NEAR(settings.inq_border_strength(), (std::exp(2.0) - 0.95) * k, 1e-9);
}

// The border strength goes through the strength mapping, so it needs A: the
// first call computes the statistics.
TEST_F(WarpParameterInterfaceTest, BorderStrengthComputesTheStatisticsFirst)
{
    const auto project = project_of(400, 700, 0.0, true);
    ImageWarper warper(project.get());
    WarpParameterInterface parameters(project.get(), &warper);
    parameters.set_owner(warper.inq_constraint_manager_interface());
    ASSERT_FALSE(parameters.has_statistics());
    parameters.set_border_strength(0.5);
    ASSERT_TRUE(parameters.has_statistics());
    const double expected = (std::exp(2.5) - 0.95) * strength_factor * parameters.inq_curve_spacing();
    EXPECT_NEAR(warper.inq_constraint_settings().inq_border_strength(), expected, 1e-9);
    EXPECT_NEAR(parameters.inq_border_strength(), 0.5, 1e-12);
}

TEST_F(WarpParameterInterfaceTest, ConstraintSettingsNotifyOnlyOnChange)
{
    const auto project = project_of(400, 700, 0.0, true);
    ImageWarper warper(project.get());
    ImageWarpConstraintManagerInterface* constraints = warper.inq_constraint_manager_interface();
    WarpParameterInterface parameters(project.get(), &warper);
    parameters.set_owner(constraints);
    EXPECT_EQ(parameters.inq_constraint_manager_interface(), constraints);
    EXPECT_EQ(constraints->inq_warp_constraint_manager()->inq_weight_scale(), 1.0);
    QSignalSpy updated(constraints, &ImageWarpConstraintManagerInterface::constraints_updated);

    // Fix borders: the current state changes nothing and sends nothing.
    ASSERT_FALSE(parameters.inq_fix_borders());
    parameters.set_fix_borders(false);
    EXPECT_EQ(updated.count(), 0);
    parameters.set_fix_borders(true);
    EXPECT_TRUE(parameters.inq_fix_borders());
    EXPECT_TRUE(constraints->has_borders_constraint());
    EXPECT_GE(updated.count(), 1);
    EXPECT_TRUE(warper.is_constraints_dirty());
    updated.clear();
    parameters.set_fix_borders(true);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(constraints->inq_constraint_count(), 1);
    parameters.set_fix_borders(false);
    EXPECT_FALSE(parameters.inq_fix_borders());
    EXPECT_GE(updated.count(), 1);

    // The weight settings reach the current manager, one notification each.
    updated.clear();
    parameters.set_mls_max_weight(250.0);
    EXPECT_EQ(parameters.inq_mls_max_weight(), 250.0);
    EXPECT_EQ(constraints->inq_warp_constraint_manager()->inq_max_weight(), 250.0);
    EXPECT_EQ(updated.count(), 1);
    parameters.set_mls_weight_parameter(1.75);
    EXPECT_EQ(parameters.inq_mls_weight_parameter(), 1.75);
    EXPECT_EQ(constraints->inq_warp_constraint_manager()->inq_weight_exponent(), 1.75);
    EXPECT_EQ(updated.count(), 2);

    // A replacement constraint interface takes over the notifications.
    ImageWarpConstraintManagerInterface replacement(project->inq_image()->inq_image_size());
    QSignalSpy replaced(&replacement, &ImageWarpConstraintManagerInterface::constraints_updated);
    parameters.set_owner(&replacement);
    updated.clear();
    parameters.set_all_constraint_strengths(0.5);
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(updated.count(), 0);
    parameters.set_owner(constraints);

    // The weight scale reaches the manager, which keeps its exponent; a
    // later exponent keeps the scale; a scale out of range changes nothing.
    constraints->inq_warp_constraint_manager()->set_weight_scale(3.0);
    EXPECT_EQ(parameters.inq_weight_scale(), 3.0);
    parameters.set_weight_scale(0.5);
    EXPECT_EQ(parameters.inq_weight_scale(), 0.5);
    EXPECT_EQ(constraints->inq_warp_constraint_manager()->inq_weight_exponent(), 1.75);
    EXPECT_EQ(constraints->inq_warp_constraint_manager()->inq_weight_scale(), 0.5);
    parameters.set_mls_weight_parameter(2.0);
    EXPECT_EQ(constraints->inq_warp_constraint_manager()->inq_weight_scale(), 0.5);
    {
        ReportCapture capture;
        for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
            parameters.set_weight_scale(bad);
        EXPECT_EQ(capture.count(), 3);
    }
    EXPECT_EQ(parameters.inq_weight_scale(), 0.5);
}
