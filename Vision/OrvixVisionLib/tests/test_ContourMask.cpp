// Polygons filled into compressed byte masks: closed contours through
// VContour::fill_compressed and rectangles through VRect::inq_mask. Every position
// of the original box is checked against OpenCV's point-in-polygon test and
// the contour's own inside test, with the pixel (row, col) taken as the point
// (col, row) and boundary points counted as inside.

#include <gtest/gtest.h>

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

constexpr int box_cols = 40;
constexpr int box_rows = 30;

// A 40 x 30 mask whose ROI already holds a byte 7 at row 3, column 31.
VCharCompressedArray preset_mask()
{
    VCharCompressedArray mask(VRect(box_cols, box_rows));
    mask.extend_roi(VRect(VPoint2D(30, 2), VPoint2D(36, 6)));
    mask.set(3, 31, 7, true);
    return mask;
}

VContour contour_of(const std::vector<VPoint2D>& points, bool closed = true)
{
    VPoint2DVec vec;
    for (const VPoint2D& p : points)
        vec.append_point(p);
    return VContour(vec, closed);
}

bool opencv_inside(const std::vector<VPoint2D>& points, int row, int col)
{
    std::vector<cv::Point2f> polygon;
    for (const VPoint2D& p : points)
        polygon.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return cv::pointPolygonTest(polygon, cv::Point2f(static_cast<float>(col), static_cast<float>(row)), false) >= 0;
}

// Every position of the original box holds the value where the oracle says
// inside and its old byte elsewhere.
template <typename Inside>
void expect_filled(const VCharCompressedArray& before, const VCharCompressedArray& after, int value, Inside inside)
{
    int mismatches = 0;
    for (int row = 0; row < box_rows; ++row)
        for (int col = 0; col < box_cols; ++col) {
            const int expected = inside(row, col) ? value : before.inq(row, col, 0);
            if (after.inq(row, col, 0) != expected && ++mismatches <= 5)
                ADD_FAILURE() << "row " << row << " col " << col << ": " << int(after.inq(row, col, 0))
                              << " instead of " << expected;
        }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

TEST(ContourMask, FilledPixelsAreThoseInsideOrOnThePolygon)
{
    struct Case
    {
        const char* name;
        std::vector<VPoint2D> points;
        int value;
        bool self_intersecting = false;
    };
    const double pi = std::acos(-1.0);
    std::vector<VPoint2D> star;  // self-intersecting: the centre is wound twice
    for (int k = 0; k < 5; ++k)
        star.emplace_back(20 + 12 * std::sin(4 * pi * k / 5), 15 - 12 * std::cos(4 * pi * k / 5));
    const Case cases[] = {
        {"triangle with fractional corners", {{3.25, 2.5}, {20.75, 6.0}, {9.5, 17.25}}, 255},
        {"the same triangle turned the other way", {{9.5, 17.25}, {20.75, 6.0}, {3.25, 2.5}}, 40},
        {"concave L on whole pixels", {{2, 2}, {14, 2}, {14, 8}, {8, 8}, {8, 20}, {2, 20}}, 9},
        {"diamond whose edges pass through pixels", {{20, 5}, {30, 15}, {20, 25}, {10, 15}}, 128},
        {"partly outside the original box", {{-5, -4}, {12, -3}, {10, 9}, {-6, 11}}, 100},
        {"wholly outside the original box", {{50, 50}, {60, 50}, {55, 60}}, 200},
        {"five-pointed star", star, 77, true},
        // Two points make no polygon: the region grows, nothing is covered.
        {"closed contour of two points", {{2, 3}, {12, 8}}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VContour contour = contour_of(c.points);
        const VCharCompressedArray before = preset_mask();
        VCharCompressedArray mask = before;
        contour.fill_compressed(mask, c.value);
        EXPECT_EQ(mask.inq_original_box(), before.inq_original_box());
        EXPECT_EQ(mask.inq_no_layers(), 1);
        // OpenCV counts crossings (even-odd) where the contour's test winds
        // (nonzero): they differ only in the star's centre.
        expect_filled(before, mask, c.value,
                      [&](int row, int col) { return contour.inq_is_inside(VPoint2D(col, row)); });
        if (!c.self_intersecting && c.points.size() > 2)
            expect_filled(before, mask, c.value,
                          [&](int row, int col) { return opencv_inside(c.points, row, col); });
    }
    VCharCompressedArray mask = preset_mask();
    contour_of(star).fill_compressed(mask, 77);
    EXPECT_EQ(mask.inq(15, 20, 0), 77);
    EXPECT_EQ(mask.inq(5, 20, 0), 77);
}

TEST(ContourMask, RegionGrowsToTheRoundedBoxAroundThePoints)
{
    VCharCompressedArray mask = preset_mask();
    contour_of({{3.25, 2.5}, {20.75, 6.0}, {9.5, 17.25}}).fill_compressed(mask, 1);
    // Box 3.25 .. 20.75 x 2.5 .. 17.25 grown by 1 and rounded: 2 .. 22 x 2 .. 18,
    // united with the old region 30 .. 36 x 2 .. 6.
    const VRect& roi = mask.inq_roi();
    EXPECT_DOUBLE_EQ(roi.inq_leftmost(), 2.0);
    EXPECT_DOUBLE_EQ(roi.inq_topmost(), 2.0);
    EXPECT_DOUBLE_EQ(roi.inq_rightmost(), 36.0);
    EXPECT_DOUBLE_EQ(roi.inq_bottommost(), 18.0);
    EXPECT_EQ(mask.inq(3, 31, 0), 7);

    // Clipped to the original box.
    VCharCompressedArray clipped(VRect(box_cols, box_rows));
    contour_of({{-5, -4}, {12, -3}, {10, 9}}).fill_compressed(clipped, 1);
    EXPECT_DOUBLE_EQ(clipped.inq_roi().inq_leftmost(), 0.0);
    EXPECT_DOUBLE_EQ(clipped.inq_roi().inq_topmost(), 0.0);
}

TEST(ContourMask, OpenShortAndUnboundedContoursChangeNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const VContour contours[] = {
        contour_of({{2, 2}, {14, 2}, {8, 12}}, false),
        contour_of({{5, 5}}),
        VContour(),
        contour_of({{2, 2}, {inf, 2}, {8, 12}}),
        contour_of({{2, 2}, {1e12, 2}, {8, 12}}),
    };
    for (const VContour& contour : contours) {
        VCharCompressedArray mask = preset_mask();
        contour.fill_compressed(mask, 255);
        EXPECT_EQ(mask, preset_mask());
    }
}

TEST(ContourMask, RandomStarShapedPolygonsMatchTheInsideTest)
{
    std::mt19937 generator(12345);
    std::uniform_real_distribution<double> radius(2.0, 14.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * std::acos(-1.0));
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> angles(3 + trial % 9);
        for (double& a : angles)
            a = angle(generator);
        std::sort(angles.begin(), angles.end());
        std::vector<VPoint2D> points;
        for (const double a : angles) {
            const double r = radius(generator);
            points.emplace_back(19.3 + r * std::cos(a), 14.6 + r * std::sin(a));
        }
        const VContour contour = contour_of(points);
        const VCharCompressedArray before = preset_mask();
        VCharCompressedArray mask = before;
        contour.fill_compressed(mask, 255);
        expect_filled(before, mask, 255, [&](int row, int col) { return contour.inq_is_inside(VPoint2D(col, row)); });
    }
}

TEST(ContourMask, RectangleMasks)
{
    // Corners (2, 3) and (12, 11): columns 2 .. 12 and rows 3 .. 11 are set,
    // in a ROI of the box grown by 1.
    const VCharCompressedArray mask = VRect(VPoint2D(7, 7), 10, 8, 0).inq_mask(VRect(20, 20), 90);
    EXPECT_EQ(mask.inq_original_box(), VRect(20, 20));
    EXPECT_DOUBLE_EQ(mask.inq_roi().inq_leftmost(), 1.0);
    EXPECT_DOUBLE_EQ(mask.inq_roi().inq_topmost(), 2.0);
    EXPECT_DOUBLE_EQ(mask.inq_roi().width, 12.0);
    EXPECT_DOUBLE_EQ(mask.inq_roi().height, 10.0);
    int set = 0;
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col) {
            const bool inside = col >= 2 && col <= 12 && row >= 3 && row <= 11;
            EXPECT_EQ(mask.inq(row, col, 0), inside ? 90 : 0) << row << ", " << col;
            set += mask.inq(row, col, 0) != 0;
        }
    EXPECT_EQ(set, 11 * 9);

    // A turned rectangle: its polygon by the contour's own test.
    const VRect turned(VPoint2D(10.3, 9.6), 11, 5, 0.5);
    const VCharCompressedArray turned_mask = turned.inq_mask(VRect(20, 20), 1);
    const VContour outline(turned);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col)
            EXPECT_EQ(turned_mask.inq(row, col, 0), outline.inq_is_inside(VPoint2D(col, row)) ? 1 : 0)
                << row << ", " << col;

    // The value is stored as its low byte.
    EXPECT_EQ(VRect(VPoint2D(5, 5), 4, 4, 0).inq_mask(VRect(10, 10), 300).inq(5, 5, 0), 44);
    EXPECT_EQ(VRect(VPoint2D(5, 5), 4, 4, 0).inq_mask(VRect(10, 10), -4).inq(5, 5, 0), 252);
}
