// Eye observation records: ellipse rectangles, fits and principal axes, the eye line,
// seeded ellipses, and observations carried into a rotated frame and back.

#include <gtest/gtest.h>

#include "Vision/OrvixFaceLib/EyeFinder/EyeObservation.h"
#include "Vision/OrvixFaceLib/EyeFinder/RotationFrame.h"

#include <cmath>

using namespace OrvixFaceLib;

namespace {

// Only the centre is set and the remaining members keep their defaults, which is enough for the
// functions that work from eye centres.
EyeObservation at(double x, double y)
{
    EyeObservation o;
    o.eye_ellipse.cx = x;
    o.eye_ellipse.cy = y;
    return o;
}

double axis_length(double x, double y)
{
    return std::hypot(x, y);
}

} // namespace

TEST(AxisEllipse, BoundingRect)
{
    const AxisEllipse circle{10.5, 10.5, 2, 0, 0, 2};
    // The circle spans 8.5 to 12.5 on each axis, so whole pixels 8 to 13 are needed to cover it,
    // which makes 6.
    EXPECT_EQ(circle.inq_bounding_rect(1.0, cv::Rect()), cv::Rect(8, 8, 6, 6));
    // The limit moves the left and top edges to 9 while the far edges stay, leaving 5 pixels each
    // way.
    EXPECT_EQ(circle.inq_bounding_rect(1.0, cv::Rect(9, 9, 100, 100)), cv::Rect(9, 9, 5, 5));
    // A limit with zero width counts as no limit, rather than clipping the result to nothing.
    EXPECT_EQ(circle.inq_bounding_rect(1.0, cv::Rect(9, 9, 0, 100)), cv::Rect(8, 8, 6, 6));
}

TEST(AxisEllipse, FitToMap)
{
    // A disc of weights whose values are the true distances in radii of a circle of 10.
    cv::Mat w = cv::Mat::zeros(41, 41, CV_32F), v = cv::Mat::zeros(41, 41, CV_32F);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            // The value reaches 1 at distance 10, and the fit must find that contour. The weights
            // extend to 12, so pixels on both sides of it take part.
            const double d = std::hypot(x - 20, y - 20);
            if (d <= 12) {
                w.at<float>(y, x) = 1;
                v.at<float>(y, x) = static_cast<float>(d / 10);
            }
        }
    // The starting axes of length 1 are far from the answer, so the lengths of 10 below can only
    // come from the map.
    AxisEllipse e{20, 20, 1, 0, 0, 1};
    ASSERT_TRUE(e.fit_to_map(w, v));
    EXPECT_NEAR(axis_length(e.a1x, e.a1y), 10, 1e-3);
    EXPECT_NEAR(axis_length(e.a2x, e.a2y), 10, 1e-3);

    // Nine weighted pixels are not enough; the ellipse stays.
    cv::Mat nine = cv::Mat::zeros(41, 41, CV_32F);
    nine(cv::Rect(0, 0, 3, 3)) = 1.0f;
    AxisEllipse kept{20, 20, 3, 0, 0, 4};
    EXPECT_FALSE(kept.fit_to_map(nine, v));
    EXPECT_EQ(kept.a1x, 3);

    // Wider than tall becomes a circle of the mean radius; taller than wide stays.
    struct Case {
        double rx, ry;
        bool circle;
    };
    for (const Case c : {Case{12, 6, true}, Case{6, 12, false}}) {
        cv::Mat vv = cv::Mat::zeros(41, 41, CV_32F);
        // Values are filled in over the whole map, but the weights of the disc above still select
        // which pixels count.
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x)
                vv.at<float>(y, x) = static_cast<float>(std::hypot((x - 20) / c.rx, (y - 20) / c.ry));
        AxisEllipse f{20, 20, 1, 0, 0, 1};
        ASSERT_TRUE(f.fit_to_map(w, vv));
        const double l1 = axis_length(f.a1x, f.a1y), l2 = axis_length(f.a2x, f.a2y);
        if (c.circle) {
            // The radii 12 and 6 average to 9, and both axes take that length.
            EXPECT_NEAR(l1, 9, 1e-3);
            EXPECT_NEAR(l2, 9, 1e-3);
        } else {
            // The smaller and larger lengths are compared because the fit makes no promise here
            // about which axis comes first.
            EXPECT_NEAR(std::min(l1, l2), 6, 1e-3);
            EXPECT_NEAR(std::max(l1, l2), 12, 1e-3);
        }
    }
}

TEST(AxisEllipse, PrincipalAxesPutTheLongerFirst)
{
    AxisEllipse e{1, 2, 3, 0, 0, 4};
    // The longer axis is the second one on entry, so the two must change places. Only lengths and
    // the dot product are checked, as an axis describes the same ellipse with either sign.
    e.make_principal_axes();
    EXPECT_NEAR(axis_length(e.a1x, e.a1y), 4, 1e-12);
    EXPECT_NEAR(axis_length(e.a2x, e.a2y), 3, 1e-12);
    EXPECT_NEAR(e.a1x * e.a2x + e.a1y * e.a2y, 0, 1e-12);
    EXPECT_EQ(e.cx, 1);
}

TEST(EyeLine, Table)
{
    struct Case {
        std::vector<cv::Point2d> centres;
        double angle, span;
    };
    // Swapping two level eyes leaves the angle at 0, not pi, but swapping two eyes that are one
    // above the other flips it between pi / 2 and -pi / 2. A list without exactly two centres, or
    // with two that coincide, gives angle 0 and the fallback span.
    const Case cases[] = {
        {{{10, 20}, {40, 20}}, 0, 30},
        {{{40, 20}, {10, 20}}, 0, 30},
        {{{0, 0}, {0, 10}}, M_PI / 2, 10},
        {{{0, 0}, {0, -10}}, -M_PI / 2, 10},
        {{{0, 10}, {0, 0}}, -M_PI / 2, 10},
        {{{5, 5}}, 0, 77},
        {{{5, 5}, {6, 6}, {7, 7}}, 0, 77},
        {{{5, 5}, {5, 5}}, 0, 77},
    };
    for (const Case& c : cases) {
        EyeObservations list;
        for (const cv::Point2d& p : c.centres)
            list.push_back(at(p.x, p.y));
        const EyeLine line = eye_line(list, 77);
        EXPECT_NEAR(line.angle, c.angle, 1e-12) << c.centres.size();
        EXPECT_NEAR(line.span, c.span, 1e-12);
    }
}

TEST(EyeEllipses, FromPairAndFromCorners)
{
    // The centres are 100 apart and the factors scale that distance: 0.28 gives 28 and 0.16 gives
    // 16. The fallback 84 is not used.
    EyeObservations pair = {at(0, 0), at(100, 0)};
    set_eye_ellipses_from_pair(pair, 0.28, 0.16, 84);
    for (const EyeObservation& o : pair) {
        EXPECT_TRUE(o.valid);
        EXPECT_NEAR(o.eye_ellipse.a1x, 28, 1e-12);
        EXPECT_NEAR(o.eye_ellipse.a2y, 16, 1e-12);
    }
    // A single eye has no distance to measure, so the fallback takes its place: 0.5 * 84 = 42 and
    // 0.25 * 84 = 21.
    EyeObservations one = {at(3, 4)};
    set_eye_ellipses_from_pair(one, 0.5, 0.25, 84);
    EXPECT_NEAR(one[0].eye_ellipse.a1x, 42, 1e-12);
    EXPECT_NEAR(one[0].eye_ellipse.a2y, 21, 1e-12);

    EyeObservation o;
    // Without corners_valid the call must leave the observation invalid instead of building an
    // ellipse from unset corners.
    set_eye_ellipse_from_corners(o, 1.1, 0.8);
    EXPECT_FALSE(o.valid);
    o.corners_valid = true;
    // The corners are 20 apart, so the centre is at x = 20 and the half width is 10. The factors
    // act on the half width: 1.1 gives 11 and 0.8 gives 8.
    o.left_corner = {10, 20};
    o.right_corner = {30, 20};
    set_eye_ellipse_from_corners(o, 1.1, 0.8);
    EXPECT_TRUE(o.valid);
    EXPECT_EQ(o.eye_ellipse.cx, 20);
    EXPECT_NEAR(o.eye_ellipse.a1x, 11, 1e-12);
    EXPECT_NEAR(o.eye_ellipse.a2y, 8, 1e-12);
}

TEST(EyeObservation, MappedIntoARotatedFrameAndBackKeepsItsPoints)
{
    EyeObservation o;
    o.valid = true;
    // The axes are tilted but perpendicular, since 12 * -1.5 + 3 * 6 = 0, with lengths of about
    // 12.37 and 6.18. Being unequal, they have a definite order.
    o.eye_ellipse = {40.25, 31.5, 12, 3, -1.5, 6};
    o.corners_valid = true;
    o.left_corner = {28.5, 30};
    o.right_corner = {52.75, 33.125};
    o.eye_mask = cv::Mat::ones(5, 7, CV_32F);
    o.mask_frame = {30, 25, 6, 0.5, -0.25, 4};
    o.eyelids_valid = true;
    for (int i = 0; i < 6; ++i)
        o.eyelids[i] = {30.0 + 3 * i, 27.0 + (i % 3)};
    o.iris_valid = true;
    o.iris_ellipse = {41, 31, 4, 0, 0, 4.5};
    o.pupil_ratio = 0.37;
    // The angles include no turn, a negative one, an exact quarter and one beyond a quarter, so an
    // error in sign or quadrant cannot pass.
    for (double angle : {0.0, 0.3, -1.2, M_PI / 2, 2.5}) {
        const RotationFrame frame(angle, cv::Size(90, 70));
        // Both mappings use the same frame. A different angle or image size on the way back would
        // not undo the first mapping.
        const EyeObservation inside = map_observation_into_frame(frame, o);
        const EyeObservation back = map_observation_back(frame, inside);
        EXPECT_NEAR(back.left_corner.x, o.left_corner.x, 1e-9);
        EXPECT_NEAR(back.left_corner.y, o.left_corner.y, 1e-9);
        EXPECT_NEAR(back.right_corner.x, o.right_corner.x, 1e-9);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(back.eyelids[i].x, o.eyelids[i].x, 1e-9);
            EXPECT_NEAR(back.eyelids[i].y, o.eyelids[i].y, 1e-9);
        }
        EXPECT_NEAR(back.eye_ellipse.cx, o.eye_ellipse.cx, 1e-9);
        EXPECT_NEAR(back.eye_ellipse.cy, o.eye_ellipse.cy, 1e-9);
        EXPECT_NEAR(back.mask_frame.x, 30, 1e-9);
        EXPECT_NEAR(back.mask_frame.uy, 0.5, 1e-9);
        EXPECT_NEAR(back.mask_frame.vx, -0.25, 1e-9);
        EXPECT_EQ(back.eye_mask.size(), o.eye_mask.size());
        // A rotation does not change a ratio, so it must come back bit for bit, without a
        // tolerance.
        EXPECT_EQ(back.pupil_ratio, 0.37);
        // The ellipses come back with principal axes describing the same ellipse.
        AxisEllipse principal = o.eye_ellipse;
        // The original is brought to principal axes as well, so that longer is compared with
        // longer. Comparing only lengths allows for an axis that returns with its sign reversed.
        principal.make_principal_axes();
        EXPECT_NEAR(std::hypot(back.eye_ellipse.a1x, back.eye_ellipse.a1y),
                    std::hypot(principal.a1x, principal.a1y), 1e-9);
        EXPECT_NEAR(std::hypot(back.eye_ellipse.a2x, back.eye_ellipse.a2y),
                    std::hypot(principal.a2x, principal.a2y), 1e-9);
        EXPECT_NEAR(back.iris_ellipse.cx, 41, 1e-9);
    }
}

TEST(EyeObservation, OnlyTheFlaggedPartsAreCarried)
{
    EyeObservation o;
    o.iris_valid = true;
    o.iris_ellipse = {5, 6, 2, 0, 0, 2};
    // The corner holds a value but corners_valid stays false, so it must not be mapped. The result
    // keeps the default (0, 0) checked at the end.
    o.left_corner = {1, 2};
    const RotationFrame frame(0.7, cv::Size(20, 20));
    const EyeObservation m = map_observation_into_frame(frame, o);
    EXPECT_TRUE(m.iris_valid);
    EXPECT_FALSE(m.valid);
    EXPECT_FALSE(m.corners_valid);
    EXPECT_FALSE(m.eyelids_valid);
    EXPECT_TRUE(m.eye_mask.empty());
    EXPECT_EQ(m.left_corner, cv::Point2d(0, 0));
}

TEST(EyeObservation, ScalingFollowsPixelCentres)
{
    EyeObservation o;
    o.corners_valid = true;
    o.left_corner = {0, 0};
    o.right_corner = {9, 4};
    // Scaling acts on pixel centres, as (x + 0.5) * s - 0.5. The corner at 0 goes to 0.5 and 1,
    // and (9, 4) goes to 9.5 * 2 - 0.5 = 18.5 and 4.5 * 3 - 0.5 = 13. Plain multiplication would
    // give 18 and 12.
    const EyeObservation s = scale_observation_by({2, 3}, o);
    EXPECT_EQ(s.left_corner, cv::Point2d(0.5, 1));
    EXPECT_EQ(s.right_corner, cv::Point2d(18.5, 13));
    // This call takes the same factors but in the other argument order, and it divides: 19 / 2 -
    // 0.5 = 9 and 13.5 / 3 - 0.5 = 4.
    const EyeObservation back = scale_observation(s, {2, 3});
    EXPECT_EQ(back.right_corner, cv::Point2d(9, 4));
}
