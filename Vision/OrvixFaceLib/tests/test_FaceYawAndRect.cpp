/*
 * Checks the yaw estimate from five face points, the pose category taken from that yaw, and the
 * square fitted to a face. The yaw tests compare the library with a second computation of the same
 * formula and with moved copies of one symmetric face. The others pass that face, whole or with
 * points left out, through the functions that take a shape and those that take single points, and
 * compare with figures known beforehand. Refused input is checked by its result and by the reports
 * a ReportCapture counts while it is in scope.
 */
#include "Vision/OrvixFaceLib/Landmarks/FaceRect.h"
#include "Vision/OrvixFaceLib/Landmarks/FaceYaw.h"

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

constexpr double degree = std::numbers::pi / 180.0;

// A frontal face symmetric about x = 137: eye corners, nose tip, mouth corners.
struct Face
{
    // The five yaw points have mean (137, 239) and a centred norm of about 98.28. By the formula
    // in yaw_reference their yaw is about -0.66 degrees, not exactly 0, so the tests compare with
    // a computed yaw or with category 2.
    VPoint2D a{100.0, 200.0}, b{174.0, 200.0}, n{137.0, 245.0}, m1{112.0, 275.0}, m2{162.0, 275.0};
    VPoint2D f{137.0, 265.0};
};

// Scales and turns about the origin and shifts last, so tx and ty are not scaled themselves.
VPoint2D similarity(const VPoint2D& p, double scale, double angle, double tx, double ty)
{
    return VPoint2D(scale * (std::cos(angle) * p.x - std::sin(angle) * p.y) + tx,
                    scale * (std::sin(angle) * p.x + std::cos(angle) * p.y) + ty);
}

// The same formula written out step by step with OpenCV's matrix arithmetic.
double yaw_reference(const std::array<cv::Point2d, 5>& in)
{
    const double theta = std::atan2(in[1].y - in[0].y, in[1].x - in[0].x);
    cv::Mat p(5, 2, CV_64F);
    for (int k = 0; k < 5; ++k) {
        p.at<double>(k, 0) = in[static_cast<std::size_t>(k)].x;
        p.at<double>(k, 1) = in[static_cast<std::size_t>(k)].y;
    }
    cv::Mat mean;
    cv::reduce(p, mean, 0, cv::REDUCE_AVG);
    // The points are row vectors multiplied from the left, so this matrix turns them by -theta.
    // The line from in[0] to in[1] becomes horizontal, which takes the roll of the head out of the
    // result.
    const cv::Mat rotation = (cv::Mat_<double>(2, 2) << std::cos(-theta), std::sin(-theta), -std::sin(-theta),
                              std::cos(-theta));
    cv::Mat q = (p - cv::repeat(mean, 5, 1)) * rotation;
    cv::reduce(q, mean, 0, cv::REDUCE_AVG);
    q = q - cv::repeat(mean, 5, 1);
    // The norm runs over all ten coordinates, so size drops out and the constants below fit a face
    // of any scale. The five points must not all coincide, or the norm is 0.
    q /= cv::norm(q);
    const auto h = [](double v) { return std::max(v, 0.0); };
    const double by = q.at<double>(1, 1), nx = q.at<double>(2, 0), ny = q.at<double>(2, 1), m1y = q.at<double>(3, 1);
    // Terms come in pairs around one knot, and at most one of a pair is non-zero. For Face, by is
    // about -0.397, so h1 = 0 and h2 = 0.050; nx = 0 gives h4 = 0.21454, whose term of -34.23
    // degrees nearly cancels the constant 34.342.
    const double h1 = h(by + 0.34708), h2 = h(-0.34708 - by), h3 = h(nx - 0.21454), h4 = h(0.21454 - nx);
    const double h5 = h(m1y - 0.3384), h6 = h(0.3384 - m1y), h7 = h(ny + 0.010838), h8 = h(-0.010838 - ny);
    const double h9 = h(ny + 0.055581), h10 = h(-0.055581 - ny);
    return (34.342 - 7.0267 * h1 + 10.739 * h2 + 116.29 * h3 - 159.56 * h4 + 12.513 * h5 + 7.2764 * h6 +
            260.14 * h1 * h7 - 160.64 * h1 * h8 - 284.88 * h2 * h9 + 654.54 * h2 * h10) *
           degree;
}

} // namespace

TEST(FaceYaw, AgreesWithAnIndependentComputation)
{
    // The fixed seed makes a failing trial repeatable with the same standard library.
    std::mt19937 random(72);
    std::uniform_real_distribution<double> coordinate(0.0, 300.0);
    for (int trial = 0; trial < 50; ++trial) {
        std::array<cv::Point2d, 5> p;
        // C++ leaves open which of the two arguments is drawn first. That does no harm, as both
        // come from one distribution and both computations get the same points.
        for (auto& q : p)
            q = cv::Point2d(coordinate(random), coordinate(random));
        const double yaw = inq_yaw_from_five_points(VPoint2D(p[0].x, p[0].y), VPoint2D(p[1].x, p[1].y),
                                                    VPoint2D(p[2].x, p[2].y), VPoint2D(p[3].x, p[3].y),
                                                    VPoint2D(p[4].x, p[4].y));
        EXPECT_NEAR(yaw, yaw_reference(p), 1e-9) << trial;
    }
}

TEST(FaceYaw, SymmetricFaceUnchangedUnderRandomSimilarities)
{
    const Face face;
    const double yaw = inq_yaw_from_five_points(face.a, face.b, face.n, face.m1, face.m2);
    EXPECT_EQ(inq_pose_category_from_yaw(yaw), 2);
    std::mt19937 random(7);
    // The angle stops just short of half a turn either way. Shift, turn and scale all cancel in
    // the formula, so the yaw may differ by rounding alone.
    std::uniform_real_distribution<double> scale(0.2, 5.0), angle(-3.1, 3.1), shift(-500.0, 500.0);
    for (int trial = 0; trial < 100; ++trial) {
        // Initialisers in one declaration run from left to right, so the draws keep a fixed order;
        // as arguments of one call they would not.
        const double s = scale(random), r = angle(random), tx = shift(random), ty = shift(random);
        const double moved =
            inq_yaw_from_five_points(similarity(face.a, s, r, tx, ty), similarity(face.b, s, r, tx, ty),
                                     similarity(face.n, s, r, tx, ty), similarity(face.m1, s, r, tx, ty),
                                     similarity(face.m2, s, r, tx, ty));
        EXPECT_NEAR(moved, yaw, 1e-9) << trial;
    }
    // Reversing the eye corners turns the frame half a turn: another result.
    EXPECT_GT(std::abs(inq_yaw_from_five_points(face.b, face.a, face.n, face.m1, face.m2) - yaw), 1e-3);
}

TEST(FaceYaw, ShapeLayoutsPickTheirPoints)
{
    const Face face;
    const double expected = inq_yaw_from_five_points(face.a, face.b, face.n, face.m1, face.m2);
    // Sizes 49 and 51 share the same indices for the five points.
    for (int size : {49, 51}) {
        VPoint2DVec shape(size);
        shape[0] = face.a;
        shape[6] = face.b;
        shape[22] = face.n;
        shape[23] = face.m1;
        shape[24] = face.m2;
        EXPECT_DOUBLE_EQ(inq_yaw_from_shape(shape), expected) << size;
    }
    // The 77-point layout is recognised by its size alone, as no flag is passed here.
    VPoint2DVec internal(77);
    internal[34] = face.a;
    internal[44] = face.b;
    internal[52] = face.n;
    internal[59] = face.m1;
    internal[65] = face.m2;
    EXPECT_DOUBLE_EQ(inq_yaw_from_shape(internal), expected);
}

TEST(FaceYaw, ShortShapeIsRefusedWithAReport)
{
    ReportCapture capture;
    // The 49-point layout reads up to index 24, so 24 points are one too few. The result 0.0 is
    // also a possible yaw, so the report is what tells a refusal apart.
    EXPECT_EQ(inq_yaw_from_shape(VPoint2DVec(24)), 0.0);
    EXPECT_EQ(inq_yaw_from_shape(VPoint2DVec()), 0.0);
    EXPECT_EQ(capture.count(), 2);
    EXPECT_TRUE(capture.last().contains("inq_yaw_from_shape"));
}

TEST(FaceYaw, NegatedAngleTo)
{
    EXPECT_DOUBLE_EQ(inq_negated_angle_to(VPoint2D(1.0, 1.0), VPoint2D(2.0, 2.0)), -std::numbers::pi / 4.0);
    // The direction is half a turn, which atan2 gives as +pi for a zero y difference of positive
    // sign; negated it must be -pi, not +pi.
    EXPECT_DOUBLE_EQ(inq_negated_angle_to(VPoint2D(0.0, 0.0), VPoint2D(-1.0, 0.0)), -std::numbers::pi);
}

TEST(FaceRect, PoseCategoryBins)
{
    struct Case { double degrees; int expected; };
    // The edges are not symmetric: -14 belongs to the middle bin but 14 to the next one, while -35
    // and 35 both stay in the inner bins 1 and 3.
    const Case cases[] = {{-90.0, 0}, {-35.0001, 0}, {-35.0, 1}, {-20.0, 1}, {-14.0, 2}, {0.0, 2},
                          {13.999, 2}, {14.0, 3}, {35.0, 3}, {35.0001, 4}, {80.0, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(inq_pose_category_from_yaw(c.degrees * degree), c.expected) << c.degrees;
    // Comparisons with NaN are false, so the order of the tests decides its bin; it is fixed here
    // as 0, not as the -1 for missing points.
    EXPECT_EQ(inq_pose_category_from_yaw(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(FaceRect, PoseCategoryFromPoints)
{
    const Face face;
    const VPoint2D missing;
    struct Case { VPoint2D a, b, c, d, e; int expected; };
    // One missing eye decides the category without a yaw: the second gives 4, the first 0. With
    // both gone, or with the nose or a mouth corner gone, the answer is -1.
    const Case cases[] = {
        {face.a, face.b, face.n, face.m1, face.m2, 2},
        {face.a, face.b, missing, face.m1, face.m2, -1},
        {face.a, face.b, face.n, face.m1, missing, -1},
        {face.a, missing, face.n, face.m1, face.m2, 4},
        {missing, face.b, face.n, face.m1, face.m2, 0},
        {missing, missing, face.n, face.m1, face.m2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inq_pose_category(c.a, c.b, c.c, c.d, c.e), c.expected) << &c - cases;
}

TEST(FaceRect, FrontalShapeIsTheCanonicalSquareShifted)
{
    const Face face;
    VPoint2DVec shape(49);
    shape[0] = face.a;
    shape[6] = face.b;
    shape[22] = face.n;
    shape[23] = face.m1;
    shape[24] = face.m2;
    shape[25] = face.f;
    const VRect rect = inq_face_rect_from_shape(shape, false, false);
    EXPECT_TRUE(rect.centre.valid);
    EXPECT_NEAR(rect.centre.x, 137.0, 1e-9);
    EXPECT_NEAR(rect.centre.y, 224.0, 1e-9);
    EXPECT_NEAR(rect.width, 150.0, 1e-9);
    EXPECT_NEAR(rect.height, 150.0, 1e-9);
    // The remainder brings the angle into -pi to pi, so 0 and a full turn count as equal.
    EXPECT_NEAR(std::remainder(rect.angle, 2.0 * std::numbers::pi), 0.0, 1e-9);

    // The same face scaled by 2 and turned by 30 degrees about the origin.
    VPoint2DVec moved(49);
    // These six are the points the fit needs without extras; the rest stay unset and must not
    // matter.
    for (int k : {0, 6, 22, 23, 24, 25})
        moved[k] = similarity(shape[k], 2.0, 30.0 * degree, 0.0, 0.0);
    const VRect turned = inq_face_rect_from_shape(moved, false, false);
    // The expected centre is the upright one moved the same way, about (13.3, 525.0).
    const VPoint2D centre = similarity(VPoint2D(137.0, 224.0), 2.0, 30.0 * degree, 0.0, 0.0);
    EXPECT_NEAR(turned.centre.x, centre.x, 1e-9);
    EXPECT_NEAR(turned.centre.y, centre.y, 1e-9);
    EXPECT_NEAR(turned.width, 300.0, 1e-9);
    EXPECT_NEAR(std::remainder(turned.angle - 30.0 * degree, 2.0 * std::numbers::pi), 0.0, 1e-9);

    // The 77-point column reads the same roles from its own points.
    VPoint2DVec internal(77);
    internal[34] = face.a;
    internal[44] = face.b;
    internal[52] = face.n;
    internal[59] = face.m1;
    internal[65] = face.m2;
    internal[62] = face.f;
    const VRect from_internal = inq_face_rect_from_shape(internal, true, false);
    EXPECT_NEAR(from_internal.centre.x, 137.0, 1e-9);
    EXPECT_NEAR(from_internal.centre.y, 224.0, 1e-9);
}

TEST(FaceRect, MissingAnchorsAndExtras)
{
    const Face face;
    const VPoint2D missing;
    // F missing: empty although the category could be found.
    const VRect no_lip = inq_face_rect_from_points(face.a, face.b, face.n, face.m1, face.m2, missing, missing, missing);
    // An empty result is marked by an invalid centre together with zero sides.
    EXPECT_FALSE(no_lip.centre.valid);
    EXPECT_EQ(no_lip.width, 0.0);
    EXPECT_EQ(no_lip.height, 0.0);

    // Only X1 valid: the two-pair fit, the same as without extras.
    const VRect two = inq_face_rect_from_points(face.a, face.b, face.n, face.m1, face.m2, face.f, missing, missing);
    // The extra point at y = 999 lies far from its canonical place 329, so using it would visibly
    // shift the fit. Exact equality shows it is ignored while its partner is missing.
    const VRect one_extra =
        inq_face_rect_from_points(face.a, face.b, face.n, face.m1, face.m2, face.f, VPoint2D(137.0, 999.0), missing);
    EXPECT_EQ(one_extra.centre, two.centre);
    EXPECT_EQ(one_extra.width, two.width);

    // Both extras at their canonical places under the frontal shift: the
    // four-pair fit is the same exact similarity.
    const VRect four = inq_face_rect_from_points(face.a, face.b, face.n, face.m1, face.m2, face.f,
                                                 VPoint2D(137.0, 329.0), VPoint2D(137.0, 134.0));
    EXPECT_NEAR(four.centre.x, 137.0, 1e-9);
    EXPECT_NEAR(four.centre.y, 224.0, 1e-9);
    EXPECT_NEAR(four.width, 150.0, 1e-9);
}

TEST(FaceRect, ShortShapesAreRefusedWithAReport)
{
    struct Case { int size; bool layout77; bool use_extra; };
    // Without extras the last index read is 25 in the short layout and 65 in the 77-point one, so
    // sizes 25 and 65 are each one too few. Size 40 is long enough for the plain fit and fails
    // because extras are asked for.
    const Case cases[] = {{25, false, false}, {40, false, true}, {65, true, false}, {0, true, true}};
    for (const Case& c : cases) {
        // A new capture in each round keeps the count of 1 separate for each case.
        ReportCapture capture;
        const VRect rect = inq_face_rect_from_shape(VPoint2DVec(c.size), c.layout77, c.use_extra);
        EXPECT_FALSE(rect.centre.valid);
        EXPECT_EQ(capture.count(), 1) << c.size;
    }
    // Long enough but with nothing valid: empty without a report.
    ReportCapture capture;
    EXPECT_FALSE(inq_face_rect_from_shape(VPoint2DVec(49), false, true).centre.valid);
    EXPECT_EQ(capture.count(), 0);
}
