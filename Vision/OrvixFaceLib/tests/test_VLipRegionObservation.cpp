/*
 * Checks the areas, colour statistics and boundary costs of VLipRegionObservation on synthetic
 * frames whose right answers can be worked out directly. A test takes landmarks from frame_mouth,
 * paints a frame from them and hands the same landmarks to the observation, so a region should
 * hold a single colour. pixels_between and lab_of then give the expected areas and colours
 * independently of the class; painting and counting both rest on height_at. The last two tests
 * move or replace lines after construction and check which regions and boundaries react.
 */
#include "Vision/OrvixFaceLib/Mouth/VLipRegionObservation.h"

#include "Vision/OrvixFaceLib/Mouth/MouthLandmarks.h"
#include "Vision/OrvixFaceLib/tests/MouthTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Colour/VContourColorModelGlobal.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <array>

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

namespace {

// A mouth filling the 100 x 80 frame, corners just outside its edges.
mouth_test::Mouth frame_mouth(double gap)
{
    // The corners fall at x = 49.5 - 50.5 = -1 and 49.5 + 50.5 = 100, so columns 0 to 99 lie
    // between them and height_at can interpolate there.
    mouth_test::Mouth m;
    m.cx = 49.5;
    m.cy = 40.0;
    m.half_width = 50.5;
    m.upper = 18.0;
    m.lower = 20.0;
    m.gap = gap;
    return m;
}

// The height of a polyline at column x (linear between its points).
double height_at(const VPoint2DVec& line, double x)
{
    // Needs at least one point, and x values that rise along the line. Between (0, 10) and (10,
    // 20), x = 4 gives t = 0.4 and a height of 14. At a point shared by two segments the first one
    // answers, with the same height.
    for (int i = 0; i + 1 < line.size(); ++i)
        if (x >= line[i].x && x <= line[i + 1].x) {
            const double t = (x - line[i].x) / (line[i + 1].x - line[i].x);
            return line[i].y + t * (line[i + 1].y - line[i].y);
        }
    // Outside the line's span the first point's height is returned, on the right-hand side too;
    // nothing is extrapolated.
    return line[0].y;
}

// Pixels strictly between two polylines.
double pixels_between(const VPoint2DVec& upper, const VPoint2DVec& lower)
{
    // Both comparisons are strict: a pixel exactly on either line is left out, and a column where
    // the lines meet or cross adds nothing.
    double n = 0.0;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 80; ++y)
            n += (y > height_at(upper, x) && y < height_at(lower, x)) ? 1.0 : 0.0;
    return n;
}

// A frame coloured by the polylines of the landmarks (not the curves), so
// that every region holds exactly one colour.
VImage paint(const VPoint2DVec& p, const mouth_test::Colours& c)
{
    // Rows come before columns here, so the 100 x 80 frame is made as (80, 100).
    VImage image(80, 100, 3);
    const VPoint2DVec lines[4] = {inq_outer_upper_lip_points(p), inq_inner_upper_lip_points(p),
                                  inq_inner_lower_lip_points(p), inq_outer_lower_lip_points(p)};
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            // The region number is the count of lines above the pixel: 0 skin, 1 upper lip, 2
            // opening, 3 lower lip, 4 skin again. With lines at heights 22, 35, 45 and 60, y = 40
            // has passed two and gets 2. Where the inner lines coincide the count jumps from 1 to
            // 3 and no opening is painted.
            int region = 0;
            for (const VPoint2DVec& line : lines)
                region += y > height_at(line, x) ? 1 : 0;
            const std::array<unsigned char, 3>& v =
                region == 0 || region == 4 ? c.skin : (region == 2 ? c.opening : c.lip);
            for (int l = 0; l < 3; ++l)
                *image.inq_ptr(y, x, l) = v[static_cast<std::size_t>(l)];
        }
    return image;
}

std::array<double, 3> lab_of(const std::array<unsigned char, 3>& rgb)
{
    // For 8-bit input OpenCV scales L to 0..255 and shifts a and b by 128, so the expected values
    // are in that range and not in the usual Lab units.
    cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(rgb[0], rgb[1], rgb[2]));
    cv::Mat lab;
    cv::cvtColor(pixel, lab, cv::COLOR_RGB2Lab);
    const cv::Vec3b v = lab.at<cv::Vec3b>(0, 0);
    return {double(v[0]), double(v[1]), double(v[2])};
}

} // namespace

// The fourth constructor argument selects four lines or two. Without the inner lines there is no
// opening, so its area and separability must be zero and its pixels count as lip.
TEST(VLipRegionObservation, AreasAreThePixelCountsBetweenTheLines)
{
    const VPoint2DVec p = frame_mouth(10.0).landmarks();
    const mouth_test::Colours colours;
    const VImage frame = paint(p, colours);
    const VLipRegionObservation four(frame, p, 3, true, 1, 5, false);
    const VLipRegionObservation two(frame, p, 3, false, 1, 5, false);
    const double opening = pixels_between(inq_inner_upper_lip_points(p), inq_inner_lower_lip_points(p));
    const double upper_lip = pixels_between(inq_outer_upper_lip_points(p), inq_inner_upper_lip_points(p));
    const double lower_lip = pixels_between(inq_inner_lower_lip_points(p), inq_outer_lower_lip_points(p));
    // Counted from outer line to outer line, so it takes in the opening and the pixels lying on
    // the inner lines, which upper_lip + lower_lip leaves out.
    const double lips = pixels_between(inq_outer_upper_lip_points(p), inq_outer_lower_lip_points(p));
    struct Case {
        const char* what;
        double got, expected;
    };
    const Case cases[] = {
        {"opening, four lines", four.inq_opening_area(), opening},
        {"lips, four lines", four.inq_lip_area(), upper_lip + lower_lip},
        {"opening, two lines", two.inq_opening_area(), 0.0},
        {"lips, two lines", two.inq_lip_area(), lips},
        {"separability, two lines", two.inq_opening_separability(), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.got, c.expected) << c.what;
    // Keeps the four-line opening check from passing as 0 == 0 on a mouth that is closed by
    // mistake.
    EXPECT_GT(opening, 300.0);
    EXPECT_TRUE(two.inq_upper_lip_colour().is_empty());
    EXPECT_TRUE(two.inq_opening_colour().is_empty());
}

// A statistics array holds three channel means followed by three spreads. The paint is flat, so
// the means must equal the converted paint colour and the spreads must be close to zero.
TEST(VLipRegionObservation, ColourStatisticsAreTheRegionsLabColours)
{
    const VPoint2DVec p = frame_mouth(10.0).landmarks();
    const mouth_test::Colours colours;
    const VLipRegionObservation observation(paint(p, colours), p, 3, true, 1, 5, false);
    struct Case {
        const char* what;
        VArray got;
        std::array<unsigned char, 3> rgb;
    };
    const Case cases[] = {{"upper lip", observation.inq_upper_lip_colour(), colours.lip},
                          {"opening", observation.inq_opening_colour(), colours.opening},
                          {"lower lip", observation.inq_lower_lip_colour(), colours.lip}};
    for (const Case& c : cases) {
        ASSERT_EQ(c.got.inq_no_elements(), 6) << c.what;
        const std::array<double, 3> lab = lab_of(c.rgb);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c.got(i), lab[static_cast<std::size_t>(i)], 1e-6) << c.what << " channel " << i;
            EXPECT_LT(c.got(3 + i), 0.05) << c.what << " spread " << i;
        }
    }
    // Distinct colours inside the opening and around it: its own model wins.
    EXPECT_GT(observation.inq_opening_separability(), 1.0);
}

// The sixth constructor argument is the minimum size, raised here to 2000 pixels: more than the
// opening (region 2) has, but not more than region 0. An unfitted region still gives six elements,
// all zero, whereas a region that two-line mode lacks gives an empty array.
TEST(VLipRegionObservation, RegionsBelowTheMinimumSizeKeepNoModelAndGiveZeroBoundaries)
{
    const VPoint2DVec p = frame_mouth(10.0).landmarks();
    const VImage frame = paint(p, mouth_test::Colours());
    const VLipRegionObservation observation(frame, p, 3, true, 1, 2000, false);
    EXPECT_FALSE(observation.is_region_fitted(2));
    EXPECT_TRUE(observation.is_region_fitted(0));
    const VArray colour = observation.inq_opening_colour();
    ASSERT_EQ(colour.inq_no_elements(), 6);
    EXPECT_EQ(colour.inq_abs().inq_max(), 0.0);
    EXPECT_EQ(observation.inq_inner_upper_boundary().inq_abs().inq_max(), 0.0);
    EXPECT_EQ(observation.inq_inner_lower_boundary().inq_abs().inq_max(), 0.0);
}

// With two lines the lips are region 1 and what lies below them is region 2, so the outer lower
// boundary must equal the model's costs between 1 and 2.
TEST(VLipRegionObservation, TwoLinesTakeTheLowerBoundaryBelowTheLipsAndIgnoreInnerUpdates)
{
    const VPoint2DVec p = frame_mouth(0.0).landmarks();
    const VImage frame = paint(p, mouth_test::Colours());
    VLipRegionObservation observation(frame, p, 3, false, 1, 12, true);
    observation.update_outer_upper(inq_outer_upper_lip_points(p));
    const VArray before = observation.inq_outer_lower_boundary();
    EXPECT_EQ((before - observation.inq_model().inq_boundary_costs(1, 2, true)).inq_abs().inq_max(), 0.0);
    // Rules out that the equality above merely compared zeros with zeros.
    EXPECT_GT(before.inq_max(), 0.0);
    const double lips = observation.inq_lip_area();
    // The inner line is really shifted, by 5 pixels; passing it unchanged would leave the results
    // alone even if the update were applied.
    VPoint2DVec moved = inq_inner_upper_lip_points(p);
    for (int i = 0; i < moved.size(); ++i)
        moved[i].y -= 5.0;
    observation.update_inner_upper(moved);
    observation.update_inner_lower(moved);
    EXPECT_EQ((observation.inq_outer_lower_boundary() - before).inq_abs().inq_max(), 0.0);
    EXPECT_EQ(observation.inq_lip_area(), lips);
}

// Replacing the inner upper line, even by the same points, drops that line first. The lips then
// share one mask, which is why the masks of regions 1 and 3 must be equal.
TEST(VLipRegionObservation, InnerUpperUpdateMergesTheLipsAndRefitsOnlyTheUpperLip)
{
    const VPoint2DVec p = frame_mouth(10.0).landmarks();
    VLipRegionObservation observation(paint(p, mouth_test::Colours()), p, 3, true, 1, 12, false);
    observation.update_inner_upper(inq_inner_upper_lip_points(p));
    const VContourColorModelGlobal& model = observation.inq_model();
    EXPECT_EQ((model.inq_region_mask(1) - model.inq_region_mask(3)).inq_abs().inq_max(), 0.0);
    // Region 1 lost its model with the line and is fitted again only when its
    // map is next made; region 3 kept its own, regions 2 and 3 are mapped.
    EXPECT_FALSE(observation.is_region_fitted(1));
    EXPECT_TRUE(observation.is_region_fitted(2));
    EXPECT_TRUE(observation.is_region_fitted(3));
    // Uses regions 2 and 3, which are still fitted. It is asked last, so that nothing the query
    // does can affect the fitted flags checked above.
    EXPECT_GT(observation.inq_inner_lower_boundary().inq_max(), 0.0);
}
