// Contours filled into arrays, byte images and compressed masks, checked
// pixel by pixel against Boost.Geometry's covered-by test, together with the
// outline array, the column offsets and the region trace.

#include <gtest/gtest.h>

#include "ContourTestSupport.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

using contour_test::square;

// A simple polygon of up to 40 points, radii 0.2 to 1 times max_radius.
VContour random_star(std::mt19937& generator, double cx, double cy, double max_radius)
{
    return contour_test::random_star(generator, cx, cy, 0.2 * max_radius, max_radius, 40);
}

// The oracle: Boost.Geometry's covered-by test of the point (col, row)
// against the contour's Boost polygon.
class CoveredBy
{
public:
    explicit CoveredBy(const VContour& contour) : polygon(contour_test::boost_polygon(contour)) {}
    bool operator()(int row, int col) const
    {
        return boost::geometry::covered_by(contour_test::BoostPoint(col, row), polygon);
    }

private:
    contour_test::BoostPolygon polygon;
};

} // namespace

TEST(ContourFill, WorkedExamples)
{
    // The square (1.5, 1.5) - (5.5, 5.5) sets exactly rows and columns 2 - 5.
    const VImage image = square(1.5, 1.5, 5.5, 5.5).inq_filled_image(10, 10, 7);
    int set = 0;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) {
            const bool inside = r >= 2 && r <= 5 && c >= 2 && c <= 5;
            EXPECT_EQ(image.inq(r, c), inside ? 7 : 0) << r << ", " << c;
            set += image.inq(r, c) != 0;
        }
    EXPECT_EQ(set, 16);

    // The array fill's upper bounds are exclusive: row and column 6 on the
    // contour stay 0.
    const VArray filled = square(2, 2, 6, 6).inq_filled_array(10, 10);
    EXPECT_EQ(filled.inq_sum(), 16.0);
    for (int r = 2; r <= 5; ++r)
        for (int c = 2; c <= 5; ++c)
            EXPECT_EQ(filled(r, c), 1.0);
    EXPECT_EQ(square(2, 2, 6, 6).inq_filled_array(VImage(4, 5)).inq_no_cols(), 5);

    // Open and two-point contours leave the image alone.
    VImage untouched(6, 6);
    untouched.set(2, 2, 9);
    const VImage before = untouched;
    square(0, 0, 5, 5, false).fill_image(untouched, 1);
    VContour(VPoint2D(0, 0), VPoint2D(5, 5), true).fill_image(untouched, 1);
    EXPECT_TRUE(untouched == before);
    EXPECT_EQ(square(0, 0, 5, 5, false).inq_filled_array(6, 6).inq_sum(), 0.0);

    // Overlapping squares of a vector: 1.0, not 2.0.
    const VContourVec pair(square(0, 0, 4, 4), square(2, 2, 6, 6));
    const VArray both = pair.inq_filled_array(8, 8);
    EXPECT_EQ(both(3, 3), 1.0);
    EXPECT_EQ(both.inq_sum(), 16.0 + 16.0 - 4.0);
    const VImage both_image = pair.inq_filled_image(8, 8, 3);
    EXPECT_EQ(both_image.inq(5, 5), 3);
    EXPECT_EQ(both_image.inq(0, 0), 3);
    EXPECT_EQ(VContourVec().inq_filled_image(3, 4, 1).inq_no_elements(), 12);

    // Outline: the segment (1, 1) -> (4, 1) marks columns 1 .. 3 of row 1.
    const VContourVec line(VContour(VPoint2D(1, 1), VPoint2D(4, 1), false));
    const VArray outline = line.inq_outline_array(3, 6, 2.5);
    EXPECT_EQ(outline.inq_sum(), 7.5);
    EXPECT_EQ(outline(1, 1), 2.5);
    EXPECT_EQ(outline(1, 3), 2.5);
}

TEST(ContourFill, ImageFillEqualsCoveredByOnOneAndEightThreads)
{
    const int rows = 61, cols = 73;
    std::mt19937 generator(99);
    std::uniform_real_distribution<double> centre_x(-10, cols + 10), centre_y(-10, rows + 10);
    std::uniform_real_distribution<double> size(3, 60);
    const int saved_threads = omp_get_max_threads();
    for (int trial = 0; trial < 60; ++trial) {
        VContour contour = random_star(generator, centre_x(generator), centre_y(generator), size(generator));
        // Every third polygon on whole and half coordinates, so that edges
        // and vertices fall on pixels.
        if (trial % 3 == 0) {
            VPoint2DVec p = contour.inq_points();
            for (int i = 0; i < p.size(); ++i) {
                p[i].x = std::round(p[i].x * 2) / 2;
                p[i].y = std::round(p[i].y * 2) / 2;
            }
            contour = VContour(p, true);
            if (contour.inq_is_self_intersecting())
                continue;
        }
        const CoveredBy covered(contour);
        for (const int threads : {1, 8}) {
            omp_set_num_threads(threads);
            VImage image(rows, cols);
            image.set(0, 0, 3);
            contour.fill_image(image, 200);
            int mismatches = 0;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const int expected = covered(r, c) ? 200 : (r == 0 && c == 0 ? 3 : 0);
                    if (image.inq(r, c) != expected && ++mismatches <= 3)
                        ADD_FAILURE() << "trial " << trial << ", " << threads << " threads: pixel " << r << ", " << c;
                }
            EXPECT_EQ(mismatches, 0);
        }
        const VArray filled = contour.inq_filled_array(rows, cols);
        const VRect box = contour.inq_bounding_rect();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (r < std::lround(box.inq_bottommost()) && c < std::lround(box.inq_rightmost())) {
                    ASSERT_EQ(filled(r, c), covered(r, c) ? 1.0 : 0.0) << trial << ": " << r << ", " << c;
                }
    }
    omp_set_num_threads(saved_threads);
}

TEST(ContourFill, CompressedFillEqualsImageFill)
{
    const int rows = 50, cols = 64;
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> centre_x(0, cols), centre_y(0, rows);
    for (int trial = 0; trial < 30; ++trial) {
        const VContour contour = random_star(generator, centre_x(generator), centre_y(generator), 25);
        VImage full(rows, cols);
        contour.fill_image(full, 255);
        VCharCompressedArray mask(VRect(cols, rows));
        contour.fill_compressed(mask, 255);
        const VImage decompressed = mask.decompress_to_image();
        ASSERT_EQ(decompressed.inq_no_elements(), full.inq_no_elements());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                ASSERT_EQ(decompressed.inq(r, c), full.inq(r, c)) << trial << ": " << r << ", " << c;
    }
}

TEST(ContourFill, ColumnOffsets)
{
    // A closed band from x = -1 to x = 9 whose first crossing in segment
    // order is its upper edge y = 0.25 x + 1 (the first segment).
    const VContour band(VPoint2D(-1, 0.75), VPoint2D(9, 3.25), VPoint2D(9, 8), VPoint2D(-1, 8), true);
    const VArray offsets = band.inq_column_offsets(8, 5);
    ASSERT_EQ(offsets.inq_no_rows(), 5);
    ASSERT_EQ(offsets.inq_no_cols(), 8);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i)
            EXPECT_DOUBLE_EQ(offsets(j, i), 0.25 * i + 1 - j) << j << ", " << i;

    // An open curve over columns 2 .. 4 only: the columns it misses take the
    // nearest one it meets.
    const VContour piece(VPoint2D(2, 5), VPoint2D(4, 7), false);
    const VArray partial = piece.inq_column_offsets(7, 2);
    const double expected[7] = {5, 5, 5, 6, 7, 7, 7};
    for (int i = 0; i < 7; ++i) {
        EXPECT_DOUBLE_EQ(partial(0, i), expected[i]) << i;
        EXPECT_DOUBLE_EQ(partial(1, i), expected[i] - 1) << i;
    }
    // No column meets the contour: zeros.
    EXPECT_EQ(VContour(VPoint2D(20, 5), VPoint2D(30, 7), false).inq_column_offsets(5, 3).inq_sum(), 0.0);
}

TEST(ContourFill, RegionTrace)
{
    // Label 1 on the 3 x 3 block of rows 1 - 3 and columns 2 - 4 of a 6 x 7
    // array; the walk from its top-left pixel runs round the block and back.
    VArrayInt labels(6, 7);
    for (int r = 1; r <= 3; ++r)
        for (int c = 2; c <= 4; ++c)
            *labels.inq_ptr(r, c) = 1;
    const VContour trace = VContour::trace_region(labels, 1 * 7 + 2);
    ASSERT_GE(trace.size(), 2);
    EXPECT_FALSE(trace.is_closed());
    EXPECT_EQ(trace.inq_point(0), VPoint2D(2, 1));
    EXPECT_EQ(trace.inq_last_point(), VPoint2D(2, 1));
    for (int i = 0; i < trace.size(); ++i) {
        const VPoint2D& p = trace.inq_point(i);
        EXPECT_EQ(labels.inq(static_cast<int>(p.y), static_cast<int>(p.x)), 1);
        // Only boundary pixels of the block: the centre (3, 2) is never visited.
        EXPECT_FALSE(p == VPoint2D(3, 2));
    }

    // A start on the border never comes back: the walk stops after at most
    // as many steps as there are pixels.
    VArrayInt border(4, 4);
    for (int c = 0; c < 4; ++c)
        *border.inq_ptr(0, c) = 5;
    const VContour stopped = VContour::trace_region(border, 0);
    EXPECT_LE(stopped.size(), 4 * 4 + 1);
}
