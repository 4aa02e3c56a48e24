// Pyramid patches: the level chosen for quads and rectangles, and patches
// equal to cv::warpPerspective / cv::resize of the chosen level; empty
// patches (with a report) for shapes without area or outside the photograph.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Arrays/VPyramidSampler.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

// A smooth colour picture: slow waves, so that samplers that place pixel
// centres slightly differently still agree within a level or two.
VImage smooth_photograph(int rows, int cols)
{
    VImage image(rows, cols, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The waves stay between 7.5 and 247.5, so the cast to a byte cannot wrap.
            image.set(r, c, 0, static_cast<unsigned char>(127.5 + 120 * std::sin(c / 97.0 + r / 151.0)));
            image.set(r, c, 1, static_cast<unsigned char>(127.5 + 120 * std::cos(r / 83.0)));
            // c + r is at most cols + rows - 2, which keeps the ramp under 255: for 600 x 1300 the
            // top value is 1898 * 255 / 1900, cut to 254.
            image.set(r, c, 2, static_cast<unsigned char>((c + r) * 255 / (cols + rows)));
        }
    return image;
}

// Largest difference of any channel, leaving out a frame of border pixels. The loops take their
// bounds from a alone, so b must be 8-bit, at least as large and with as many channels; callers
// assert the patch size before they call. Where the border leaves no pixels the result is 0.
int max_difference(const cv::Mat& a, const cv::Mat& b, int border)
{
    int worst = 0;
    for (int r = border; r < a.rows - border; ++r)
        for (int c = border; c < a.cols - border; ++c)
            for (int k = 0; k < a.channels(); ++k)
                worst = std::max(worst, std::abs(int(a.ptr<unsigned char>(r)[c * a.channels() + k]) -
                                                 int(b.ptr<unsigned char>(r)[c * b.channels() + k])));
    return worst;
}

} // namespace

TEST(VPyramidSampler, LevelsAndTheBaseImage)
{
    const VImage photograph = smooth_photograph(600, 1300);
    VPyramidSampler sampler(photograph);
    EXPECT_EQ(sampler.inq_width(), 1300);
    EXPECT_EQ(sampler.inq_height(), 600);
    // 600 / 2^9 is still above 1, so level 9 has at least a row to hold, and levels 0 to 9 make
    // ten.
    EXPECT_GE(sampler.inq_no_levels(), 10);
    EXPECT_EQ(sampler.inq_level_image(0), photograph);
    // Two halvings: 1300 / 4 = 325 columns and 600 / 4 = 150 rows.
    const VImage level_2 = sampler.inq_level_image(2);
    EXPECT_EQ(level_2.inq_no_cols(), 325);
    EXPECT_EQ(level_2.inq_no_rows(), 150);

    // A quad less than twice the output width wide reads level 0.
    EXPECT_EQ(VPyramidSampler::level_for_quad(VQuad(VPoint2D(0, 0), VPoint2D(199, 0), VPoint2D(199, 300), VPoint2D(0, 300)), 100, 50), 0);
    // At exactly twice the output width, 200 / 100 = 2, level 1 is already taken.
    EXPECT_EQ(VPyramidSampler::level_for_quad(VQuad(VPoint2D(0, 0), VPoint2D(200, 0), VPoint2D(200, 300), VPoint2D(0, 300)), 100, 50), 1);
    // The width ratio 800 / 100 = 8 would allow three halvings by itself, but the height ratio 300
    // / 50 = 6 allows only two; the smaller one decides.
    EXPECT_EQ(VPyramidSampler::level_for_quad(VQuad(VPoint2D(0, 0), VPoint2D(800, 0), VPoint2D(800, 300), VPoint2D(0, 300)), 100, 50), 2);
    // An upright 1000 x 600 rectangle at w = 100: t = 500, 250, 125 reach 100, 62.5 does not.
    VRect rect;
    rect.set_from_top_left(VPoint2D(100, 0), 1000, 600, 0.0);
    EXPECT_EQ(sampler.level_for_rect(rect, 100), 3);
    const VImage patch = sampler.inq_rect_patch(rect, 100);
    EXPECT_EQ(patch.inq_no_cols(), 100);
    // The patch keeps the rectangle's proportions: 100 * 600 / 1000 = 60 rows.
    EXPECT_EQ(patch.inq_no_rows(), 60);
    EXPECT_EQ(patch.inq_no_layers(), 3);
}

TEST(VPyramidSampler, PatchesEqualOpenCVOnTheChosenLevel)
{
    const VImage photograph = smooth_photograph(700, 900);
    VPyramidSampler sampler(photograph);
    struct QuadCase {
        VQuad quad;
        int w, h;
    };
    // The last quad reaches past the left edge and below the 700 rows, so the two samplers must
    // also agree on what they put outside the photograph.
    const QuadCase quads[] = {
        {VQuad(VPoint2D(100, 120), VPoint2D(500, 150), VPoint2D(480, 520), VPoint2D(90, 480)), 64, 48},
        {VQuad(VPoint2D(300, 300), VPoint2D(340, 310), VPoint2D(335, 360), VPoint2D(295, 350)), 32, 32},
        {VQuad(VPoint2D(-50, 600), VPoint2D(400, 560), VPoint2D(420, 760), VPoint2D(-40, 740)), 40, 20},
    };
    for (const QuadCase& q : quads) {
        const int level = VPyramidSampler::level_for_quad(q.quad, q.w, q.h);
        // 2^-level takes photograph coordinates to those of the level, for instance 0.25 at level
        // 2.
        const double s = std::ldexp(1.0, -level);
        const cv::Mat level_mat = sampler.inq_level_image(level).to_cv_mat_uchar(false);
        const cv::Point2f from[4] = {cv::Point2f(q.quad.inq_point_1().x * s, q.quad.inq_point_1().y * s),
                                     cv::Point2f(q.quad.inq_point_2().x * s, q.quad.inq_point_2().y * s),
                                     cv::Point2f(q.quad.inq_point_3().x * s, q.quad.inq_point_3().y * s),
                                     cv::Point2f(q.quad.inq_point_4().x * s, q.quad.inq_point_4().y * s)};
        // The corners must be listed in the order of from: point 1 goes to the output's top left,
        // then top right, bottom right and bottom left. They lie at w and h, not at w - 1 and h -
        // 1.
        const cv::Point2f to[4] = {{0, 0}, {float(q.w), 0}, {float(q.w), float(q.h)}, {0, float(q.h)}};
        cv::Mat expected;
        // The matrix maps source to output; warpPerspective inverts it itself, as no inverse-map
        // flag is given. Pixels from outside the source are filled with 0, the default border
        // value.
        cv::warpPerspective(level_mat, expected, cv::getPerspectiveTransform(from, to), cv::Size(q.w, q.h),
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        const VImage patch = sampler.inq_quad_patch(q.quad, q.w, q.h);
        ASSERT_EQ(patch.inq_no_cols(), q.w);
        ASSERT_EQ(patch.inq_no_rows(), q.h);
        // The size assertions above must come first, since max_difference indexes expected by the
        // patch's rows and columns.
        EXPECT_LE(max_difference(patch.to_cv_mat_uchar(false), expected, 0), 2) << "level " << level;
    }

    struct RectCase {
        VPoint2D top_left;
        double width, height;
        int w;
    };
    const RectCase rects[] = {{{100, 50}, 600, 400, 120}, {{400, 300}, 90, 60, 45}, {{0, 0}, 900, 700, 300}};
    for (const RectCase& c : rects) {
        VRect rect;
        rect.set_from_top_left(c.top_left, c.width, c.height, 0.0);
        // For the first case, widths of 300 and 150 reach 120 and 75 does not, so level 2 is read
        // and s is 4.
        const int level = sampler.level_for_rect(rect, c.w);
        const int s = 1 << level;
        const VImage level_image = sampler.inq_level_image(level);
        // The cuts to whole pixels can move the block by part of a level pixel: top 50 at s = 4 is
        // 12.5 and becomes 12. The slow waves of the picture keep the effect small.
        const cv::Mat block = level_image.to_cv_mat_uchar(false)(
            cv::Rect(int(c.top_left.x / s), int(c.top_left.y / s), int(c.width / s), int(c.height / s)));
        // The fraction is dropped: 300 * 700 / 900 = 233.3 gives 233 rows.
        const int rows = int(c.w * c.height / c.width);
        cv::Mat expected;
        cv::resize(block, expected, cv::Size(c.w, rows), 0, 0, cv::INTER_LINEAR);
        const VImage patch = sampler.inq_rect_patch(rect, c.w);
        ASSERT_EQ(patch.inq_no_cols(), c.w);
        ASSERT_EQ(patch.inq_no_rows(), rows);
        // The last row and column may sample beyond the block's edge.
        EXPECT_LE(max_difference(patch.to_cv_mat_uchar(false)(cv::Rect(0, 0, c.w - 1, rows - 1)),
                                 expected(cv::Rect(0, 0, c.w - 1, rows - 1)), 0),
                  2)
            << "level " << level;
    }
}

TEST(VPyramidSampler, ShapesWithoutAreaOrOutsideGiveEmptyPatches)
{
    VPyramidSampler sampler(smooth_photograph(100, 120));
    // Created after the sampler, so that the count covers the patch calls alone.
    ReportCapture capture;
    // Points 3 and 4 repeat points 2 and 1, which leaves a quad of no height.
    const VQuad flat(VPoint2D(10, 10), VPoint2D(50, 10), VPoint2D(50, 10), VPoint2D(10, 10));
    EXPECT_EQ(sampler.inq_quad_patch(flat, 16, 16).inq_no_elements(), 0);
    const VQuad outside(VPoint2D(200, 10), VPoint2D(250, 10), VPoint2D(250, 50), VPoint2D(200, 50));
    EXPECT_EQ(sampler.inq_quad_patch(outside, 16, 16).inq_no_elements(), 0);
    const VQuad inside(VPoint2D(10, 10), VPoint2D(50, 10), VPoint2D(50, 50), VPoint2D(10, 50));
    EXPECT_EQ(sampler.inq_quad_patch(inside, 0, 16).inq_no_elements(), 0);
    EXPECT_EQ(sampler.inq_rect_patch(VRect(VPoint2D(30, 30), 0.0, 20.0, 0.0), 16).inq_no_elements(), 0);
    // The first argument is the centre, so this one spans x from -60 to -40, wholly left of the
    // picture.
    EXPECT_EQ(sampler.inq_rect_patch(VRect(VPoint2D(-50, 30), 20.0, 20.0, 0.0), 16).inq_no_elements(), 0);
    EXPECT_EQ(sampler.inq_rect_patch(VRect(VPoint2D(30, 30), 40.0, 20.0, 0.0), 0).inq_no_elements(), 0);
    // A shape with area can still give no rows: 16 * 0.5 / 40 = 0.2, which is cut to 0.
    EXPECT_EQ(sampler.inq_rect_patch(VRect(VPoint2D(30, 30), 40.0, 0.5, 0.0), 16).inq_no_elements(), 0);
    // Each of the seven calls above reports exactly once.
    EXPECT_EQ(capture.count(), 7);
    // The same sampler still works after the failures: a proper quad gives 768 values and adds no
    // report.
    EXPECT_EQ(sampler.inq_quad_patch(inside, 16, 16).inq_no_elements(), 16 * 16 * 3);
    EXPECT_EQ(capture.count(), 7);
}
