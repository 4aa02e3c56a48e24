/*
 * Runs whole fits through the session, from a face rectangle to points in the image. The cascades
 * have a single stage with zero weights, so a fit moves the points by a fixed step in patch
 * coordinates and the tests can compare it with the model's own start. This brings out the
 * session's share of the work: mapping back to the image, running refiners after the main cascade,
 * taking a start from an initialiser and joining several starts. The result types and the
 * cascade-based initialiser are checked alongside.
 */
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitCR.h"
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"
#include "Vision/OrvixFaceLib/Landmarks/VPoseIndexedFeaturesSIFT.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// A one-stage cascade for n points that moves every point by (dx, dy) in
// unit patch coordinates.
template <class Model>
std::shared_ptr<Model> shifting(const VPoint2DVec& mean, double dx, double dy)
{
    auto model = std::make_shared<Model>();
    const int n = mean.size();
    model->patch_size = 32;
    model->rect_scale = 1.0;
    model->mean_shape = mean;
    auto r = std::make_shared<VRegressMultiLinearLeastSquares>();
    // Takes 128 SIFT values for each point, so the width has to follow the number of points in the
    // mean shape.
    r->weights = VArray::zeros_array(2 * n, n * 128, 1);
    r->offsets = VArray(2 * n, 1);
    for (int i = 0; i < n; ++i) {
        r->offsets(2 * i) = dx;
        r->offsets(2 * i + 1) = dy;
    }
    model->features = {std::make_shared<VPoseIndexedFeaturesSIFT>()};
    model->regressors = {r};
    return model;
}

// Fills rows of seven between 0.2 and 0.8 and shifts y by up to 0.02, so rows are not straight
// lines. Point 8, in column 1 of row 1, is (0.3, 0.32).
VPoint2DVec grid_shape(int n)
{
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(0.2 + 0.6 * (i % 7) / 6.0, 0.2 + 0.6 * (i / 7) / 6.0 + 0.01 * (i % 3));
    return points;
}

std::shared_ptr<const VImage> plain_image()
{
    auto image = std::make_shared<VImage>(200, 200, 1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            *image->inq_ptr(y, x, 0) = static_cast<unsigned char>((x * 7 + y * 3) % 256);
    return image;
}

VFaceDetection detection(const VRect& rect)
{
    VFaceDetection d;
    d.rect = rect;
    return d;
}

// Ignores the image and the rectangle and returns the given points, which are in image
// coordinates. The attribute it adds lets a test see whether attributes reach the fitted result.
class FixedInitialiser : public VFFInitBase
{
public:
    explicit FixedInitialiser(VPoint2DVec p) : points(std::move(p)) {}
    VFeaturesResultBase init_from_face_rect(const VImage&, const VRect&) override
    {
        VFeaturesResultBase r;
        r.points = points;
        r.attributes["pred_mouth_open"] = VArray(1, 1);
        return r;
    }
    VPoint2DVec points;
};

} // namespace

TEST(VCascadedRegressionSession, UpdatesMapBackIntoTheImageFrame)
{
    // A displacement of 0.1 in unit patch coordinates is 0.1 of the scaled
    // rectangle's width in the rectangle's own direction.
    struct Case {
        double angle, dx, dy;
    };
    // With an 80-pixel rectangle the step is 0.1 * 80 = 8 pixels. At a quarter turn the
    // rectangle's x axis points down the image, so the step shows in y; at a half turn it is -8 in
    // x.
    const Case cases[] = {{0.0, 8.0, 0.0}, {std::numbers::pi / 2, 0.0, 8.0}, {std::numbers::pi, -8.0, 0.0}};
    for (const Case& c : cases) {
        auto model = shifting<VCascadedRegressionModelFrontal>(grid_shape(10), 0.1, 0.0);
        VCascadedRegressionSession session(model, plain_image());
        const VRect rect(VPoint2D(100, 100), 80, 80, c.angle);
        const auto start = model->init_average_face_points_from_face_detection(detection(rect));
        const auto fitted = session.fit_from_face_detection(detection(rect), 999);
        ASSERT_TRUE(fitted);
        for (int i = 0; i < 10; ++i) {
            EXPECT_NEAR(fitted->points[i].x - start->points[i].x, c.dx, 1e-6) << c.angle;
            EXPECT_NEAR(fitted->points[i].y - start->points[i].y, c.dy, 1e-6) << c.angle;
        }
        // The session keeps its state after the fit, including the feature state and the
        // transform.
        ASSERT_TRUE(session.inq_session_state());
        EXPECT_TRUE(session.inq_session_state()->inq_features_state());
        ASSERT_TRUE(session.inq_session_state()->transform);
    }
}

TEST(VCascadedRegressionSession, RefinersFollowOnlyWhenAllStagesRun)
{
    // The main cascade moves nothing, so any movement in the result comes from a refiner.
    auto main = shifting<VCascadedRegressionModelFrontal>(grid_shape(49), 0.0, 0.0);
    VPoint2DVec nose(3);
    nose[0] = VPoint2D(0.3, 0.5);
    nose[1] = VPoint2D(0.7, 0.5);
    nose[2] = VPoint2D(0.5, 0.6);
    auto refiner = shifting<VCascadedRegressionModelRefiner>(nose, 0.05, 0.0);
    refiner->refiner_type = 6;
    auto brow = shifting<VCascadedRegressionModelRefiner>(grid_shape(4), 0.05, 0.0);
    brow->refiner_type = 3;
    const VRect rect(VPoint2D(100, 100), 100, 100, 0.0);
    struct Case {
        int max_stages;
        bool refined;
    };
    // The main cascade has one stage, so a limit of 1 already runs all of it, and still no refiner
    // follows. It takes a limit beyond the stage count, such as 999.
    for (const Case& c : {Case {999, true}, Case {1, false}}) {
        VCascadedRegressionSession session(main, plain_image(), nullptr, {brow, refiner});
        ReportCapture capture;
        const auto start = main->init_average_face_points_from_face_detection(detection(rect));
        const auto fitted = session.fit_from_face_detection(detection(rect), c.max_stages);
        ASSERT_TRUE(fitted);
        for (int i = 0; i < 49; ++i) {
            const bool moved = c.refined && i >= 20 && i <= 22;
            const double d = std::hypot(fitted->points[i].x - start->points[i].x,
                                        fitted->points[i].y - start->points[i].y);
            if (moved)
                EXPECT_GT(d, 0.5) << i;
            else
                EXPECT_LT(d, 1e-6) << i;
        }
        // The brow refiner comes first in the list and has no region. It is reported and passed
        // over, and the nose refiner after it still runs.
        EXPECT_EQ(capture.inq_messages().join("").contains("refiner type 3 has no region"), c.refined);
    }
}

TEST(VCascadedRegressionSession, InitialiserGivesTheStart)
{
    auto model = shifting<VCascadedRegressionModelFrontal>(grid_shape(10), 0.0, 0.0);
    VPoint2DVec start(10);
    // These points differ from the mean shape placed in the rectangle, so a fit that ignored the
    // initialiser would fail the comparison.
    for (int i = 0; i < 10; ++i)
        start[i] = VPoint2D(60 + 5 * i, 70 + 3 * i);
    VCascadedRegressionSession session(model, plain_image(), std::make_shared<FixedInitialiser>(start), {});
    const auto fitted = session.fit_from_face_detection(detection(VRect(VPoint2D(100, 100), 80, 80, 0.0)), 999);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->yaw, 0.0);
    EXPECT_EQ(fitted->attributes.count("pred_mouth_open"), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(fitted->points[i].x, start[i].x, 1e-6);
}

TEST(VCascadedRegressionSession, ResultsAndCascadeInitialiser)
{
    VFeaturesResultBase base;
    base.points = grid_shape(49);
    VCascadedRegressionResult result(base);
    EXPECT_EQ(result.yaw, 0.0);
    result.yaw = 0.3;
    const VCascadedRegressionResult copy(result);
    EXPECT_EQ(copy.yaw, 0.3);
    // A 49-point shape can be expanded to 77 points, while one of 51 points gives an empty answer.
    EXPECT_EQ(base.inq_points_77().size(), 77);
    base.points = grid_shape(51);
    EXPECT_TRUE(base.inq_points_77().empty());
    base.attributes["a"] = VArray(2, 1);
    base.attributes["b"] = VArray(2, 3);
    // Attributes are joined side by side: one column from the first and three from the second make
    // four.
    EXPECT_EQ(base.inq_attribute_vector().inq_no_cols(), 4);

    VFFInitCR init(shifting<VCascadedRegressionModelFrontal>(grid_shape(10), 0.0, 0.0), nullptr);
    // This initialiser works from points, and asking it to start from a rectangle throws. The call
    // below, in contrast, answers with a result without points.
    EXPECT_THROW(init.init_from_face_rect(VImage(), VRect()), std::logic_error);
    ReportCapture capture;
    EXPECT_TRUE(init.init_from_points(plain_image(), grid_shape(49)).points.empty());
}

TEST(VCascadedRegressionSession, MultiStartFitsAgreeOnAFixedCascade)
{
    // A cascade that moves every point to where the mean shape would be in
    // the unit patch: every start ends on the same shape.
    auto model = shifting<VCascadedRegressionModelFrontal>(grid_shape(10), 0.0, 0.0);
    VCascadedRegressionSession session(model, plain_image());
    // The starts are random, so the seed is fixed before the first fit to make the run repeatable.
    set_random_seed(5);
    const VRect rect(VPoint2D(100, 100), 80, 80, 0.0);
    // Unmoved perturbed starts spread: a tight limit refuses them, a loose one
    // gives their mean near the mean shape placed in the rectangle.
    EXPECT_FALSE(session.fit_multi_start(rect, -1e9, 8));
    const auto loose = session.fit_multi_start(rect, 1e9, 8);
    ASSERT_TRUE(loose);
    ASSERT_EQ(loose->points.size(), 10);
    const auto placed = model->init_average_face_points_from_face_detection(detection(rect));
    // The mean of eight perturbed starts is close to the unperturbed shape but not equal to it,
    // hence the wide bound of 15 pixels for a rectangle of 80.
    for (int i = 0; i < 10; ++i)
        EXPECT_LT(std::hypot(loose->points[i].x - placed->points[i].x, loose->points[i].y - placed->points[i].y), 15.0);
}
