// Point-set forms, the square and border grids (their point order is kept in
// project files) and point queries against rectangles and segments.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <vector>

using namespace OrvixVisionLib;

namespace {

// Turns points into plain pairs in their original order, so that order and coordinates can be
// checked with a tolerance. The valid flag is not carried over.
std::vector<std::pair<double, double>> xy(const VPoint2DVec& v)
{
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < v.size(); ++i)
        out.emplace_back(v[i].x, v[i].y);
    return out;
}

} // namespace

TEST(VPoint2DSets, GridOrders)
{
    using P = std::vector<std::pair<double, double>>;
    // Corners run (0, 0), (0, h), (w, h), (w, 0). Next come pairs on the two horizontal edges for
    // each x step, then pairs on the two vertical edges for each y step, and in the square grid
    // the inner points column by column. In the 11x4 case the spacing is 4 / 2 = 2 along the long
    // side too. The rotated case turns each corner by 90 degrees about the centre, so (-1, -1)
    // becomes (1, -1) and stays first.
    const struct {
        const char* name;
        VPoint2DVec grid;
        P expected;
    } cases[] = {
        {"square 4x4 n=2: corners only", VPoint2D::square_grid_vector(VRect(4, 4), 2),
         {{0, 0}, {0, 4}, {4, 4}, {4, 0}}},
        {"square 10x10 n=5", VPoint2D::square_grid_vector(VRect(10, 10), 5),
         {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {2, 0}, {2, 10}, {4, 0}, {4, 10}, {6, 0}, {6, 10},
          {0, 2}, {10, 2}, {0, 4}, {10, 4}, {0, 6}, {10, 6},
          {2, 2}, {2, 4}, {2, 6}, {4, 2}, {4, 4}, {4, 6}, {6, 2}, {6, 4}, {6, 6}}},
        {"square 11x4 n=2", VPoint2D::square_grid_vector(VRect(11, 4), 2),
         {{0, 0}, {0, 4}, {11, 4}, {11, 0}, {2, 0}, {2, 4}, {4, 0}, {4, 4}, {6, 0}, {6, 4}, {8, 0}, {8, 4}}},
        {"border 4x2 n=2", VPoint2D::border_grid_vector(VRect(4, 2), 2),
         {{0, 0}, {0, 2}, {4, 2}, {4, 0}, {1, 0}, {1, 2}, {2, 0}, {2, 2}, {3, 0}, {3, 2}, {0, 1}, {4, 1}}},
        {"border 3x3 n=2", VPoint2D::border_grid_vector(VRect(3, 3), 2),
         {{0, 0}, {0, 3}, {3, 3}, {3, 0}, {1.5, 0}, {1.5, 3}, {0, 1.5}, {3, 1.5}}},
        {"border rotated", VPoint2D::border_grid_vector(VRect(VPoint2D(0, 0), 2, 2, 1.5707963267948966), 1),
         {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const P got = xy(c.grid);
        // The size check has to stop the test, because the loop below indexes the expected list
        // with positions from the result.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The tolerance is for the rotated case, where the cosine of the rounded quarter turn
            // is not exactly 0.
            EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-12) << i;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-12) << i;
        }
    }
}

TEST(VPoint2DSets, ConversionsAndQueries)
{
    const VPoint2DVec two(VPoint2D(1, 2), VPoint2D(3, 4));
    // The xy form is one column x0, y0, x1, y1, so element 2 is the second point's x.
    const VArray column = VPoint2D::point_vector_to_xy_array(two);
    ASSERT_EQ(column.inq_no_rows(), 4);
    EXPECT_EQ(column(2), 3);
    // The array form has a row per point axis: x in row 0 and y in row 1, with one column per
    // point.
    const VArray array = VPoint2D::xy_array_to_array(column);
    ASSERT_EQ(array.inq_no_rows(), 2);
    EXPECT_EQ(array(0, 1), 3);
    EXPECT_EQ(array(1, 0), 2);
    EXPECT_EQ(VPoint2D::array_to_xy_array(array)(3), 4);
    EXPECT_EQ(VPoint2D::xy_array_to_point_vector(column), two);
    // The mask has one entry per point, not per coordinate. Only point 1 is chosen, so its x, 3,
    // moves to column 0.
    VArray mask(2, 1);
    mask(1) = 1;
    EXPECT_EQ(VPoint2D::point_vector_to_array(two, mask)(0, 0), 3);

    VPoint2DVec holed = two;
    holed[1].valid = false;
    VArray missing;
    // Each vector becomes one column. The invalid point 1 of the second vector takes rows 2 and 3
    // of column 1, and the sum of 2 shows that nothing else is marked missing.
    const VArray stacked = VPoint2D::vector_vector_to_xy_array({two, holed}, &missing);
    ASSERT_EQ(stacked.inq_no_rows(), 4);
    ASSERT_EQ(stacked.inq_no_cols(), 2);
    EXPECT_EQ(missing(2, 1) + missing(3, 1), 2);
    EXPECT_EQ(missing.inq_sum(), 2);
    ReportCapture capture;
    EXPECT_TRUE(VPoint2D::vector_vector_to_xy_array({two, VPoint2DVec(VPoint2D(0, 0))}, &missing).is_empty());
    EXPECT_EQ(capture.last(), "VPoint2D::vector_vector_to_xy_array -- all vectors must be same size");

    // Unit coordinates undo the rectangle's position, angle and size, so its top right corner is
    // (1, 0) even at an angle of 0.4.
    const VRect r(VPoint2D(3, 2), 4, 2, 0.4);
    const VPoint2D u = r.inq_top_right().inq_unit_coords_in(r);
    EXPECT_NEAR(u.x, 1, 1e-12);
    EXPECT_NEAR(u.y, 0, 1e-12);

    int index = -1;
    double t = -1;
    const std::vector<VLineSegment2D> segments{VLineSegment2D(VPoint2D(0, 0), VPoint2D(2, 0))};
    EXPECT_EQ(VPoint2D(0, 1).inq_dist_to_segments(segments, index, t, true), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(t, 0);
    // With true, distance is measured to the segment's near end, (2, 0), yet t is not limited to
    // 0..1: 3 / 2 = 1.5. With false the segment counts as an endless line and the distance is 0.
    EXPECT_EQ(VPoint2D(3, 0).inq_dist_to_segments(segments, index, t, true), 1);
    EXPECT_EQ(t, 1.5);
    EXPECT_EQ(VPoint2D(3, 0).inq_dist_to_segments(segments, index, t, false), 0);

    const VRect square(VPoint2D(0, 0), VPoint2D(2, 2));
    // The corner (0, 0) counts as inside, so only (3, 3) is returned.
    const VPoint2DVec outside =
        VPoint2DVec(VPoint2D(3, 3), VPoint2D(1, 1), VPoint2D(0, 0)).inq_points_outside(square);
    EXPECT_EQ(outside, VPoint2DVec(VPoint2D(3, 3)));
    const VRect bounds = VPoint2DVec(VPoint2D(1, 5), VPoint2D(-2, 3)).inq_bounding_rect();
    EXPECT_EQ(bounds.inq_top_left(), VPoint2D(-2, 3));
    EXPECT_EQ(bounds.inq_bottom_right(), VPoint2D(1, 5));
    EXPECT_EQ(VPoint2DVec(r).size(), 4);
}
