/*
 * Exercises VMeshPair, which holds a source and a target mesh over one rectangle and maps points
 * or images between them. A build call, either around segments or from given points, comes first
 * and leaves both meshes with the same number of vertices. set_target_points then moves the target
 * vertices, and mapping, flip detection and warping work from the difference between the two
 * meshes. Results are checked against values recomputed here from the grid, the triangles and the
 * input image.
 */
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VMeshPair.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"

#include "ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace OrvixVisionLib;

namespace {

VRect square(double side)
{
    VRect r;
    r.set_from_top_left(VPoint2D(0, 0), side, side, 0.0);
    return r;
}

int grid_count(const VRect& rect)
{
    return VPoint2D::square_grid_vector(rect, 40).size();
}

} // namespace

TEST(VMeshPair, DensityRemovesGridPointsNearSegmentsStrictly)
{
    const VRect rect = square(390);
    // Rounding gives whole coordinates, so the distance to the segment 10 px below comes out as
    // exactly 10 and tests the strict comparison.
    const VPoint2DVec grid = VPoint2D::square_grid_vector(rect, 40).inq_rounded();
    // A horizontal segment exactly 10 px (the threshold for density 1) below
    // a grid row.
    const double row_y = grid[10].y;
    const std::vector<VLineSegment2D> segments = {VLineSegment2D(VPoint2D(-1000, row_y + 10), VPoint2D(1000, row_y + 10))};
    int expected = 0;
    // The first four points count as kept whatever their distance; the others need more than 10
    // px, so a distance of exactly 10 drops a point.
    for (int i = 0; i < grid.size(); ++i)
        expected += (i < 4 || segments[0].inq_dist_to_point(grid[i], false, false) > 10.0) ? 1 : 0;
    VMeshPair pair;
    pair.build_around_segments(rect, segments, 1.0);
    const VPoint2DVec vertices = pair.inq_source_points();
    // The segment's own end points join as vertices (clipped where they lie
    // outside is up to the triangulator), so count the grid points kept.
    int kept = 0;
    bool row_point_present = false;
    for (int i = 0; i < grid.size(); ++i) {
        if (vertices.contains(grid[i]))
            ++kept;
        if (i >= 4 && std::abs(grid[i].y - row_y) < 1e-9 && vertices.contains(grid[i]))
            row_point_present = true;
    }
    EXPECT_EQ(kept, expected);
    EXPECT_FALSE(row_point_present);

    VMeshPair dense;
    // With density 0 the segments remove nothing: every grid point must be a vertex, and the end
    // points can only add to the count.
    dense.build_around_segments(rect, segments, 0.0);
    for (int i = 0; i < grid.size(); ++i)
        EXPECT_TRUE(dense.inq_source_points().contains(grid[i])) << i;
    EXPECT_GE(dense.inq_source_points().size(), grid_count(rect));
}

TEST(VMeshPair, FlipsPercentagesAndMappings)
{
    VMeshPair pair;
    pair.build_with_points(square(200), VPoint2DVec(VPoint2D(101.5, 97.25)));
    EXPECT_FALSE(pair.has_flipped_triangle());
    EXPECT_EQ(pair.inq_flipped_area_percent(), 0.0);
    EXPECT_EQ(pair.inq_source_points().size(), pair.inq_target_points().size());

    // A smooth movement keeps every triangle; points go there and back.
    VPoint2DVec moved = pair.inq_target_points();
    // Vertices from index 4 on move, so the first four stay fixed. The extra point (101.5, 97.25)
    // shifts by about (1.3, -0.7), too little to turn a triangle over.
    for (int i = 4; i < moved.size(); ++i)
        moved[i] = VPoint2D(moved[i].x + 2.0 * std::sin(moved[i].y / 40), moved[i].y + 1.5 * std::cos(moved[i].x / 50));
    pair.set_target_points(moved);
    EXPECT_FALSE(pair.has_flipped_triangle());
    for (const VPoint2D& p : {VPoint2D(33.3, 44.4), VPoint2D(150.1, 20.7), VPoint2D(101.5, 97.25)}) {
        const VPoint2D there = pair.map_to_target(p);
        const VPoint2D back = pair.map_to_source(there);
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
    // A point outside the mesh comes back with its x unchanged rather than extrapolated.
    const VPoint2D outside(-50, -50);
    EXPECT_EQ(pair.map_to_target(outside).x, -50.0);

    // The extra vertex pushed across the far edge of one of its triangles.
    const int v = pair.inq_source_points().size() - 1;
    VPoint2DVec flipped = pair.inq_source_points();
    flipped[v] = VPoint2D(flipped[v].x + 30.0, flipped[v].y + 0.3);
    pair.set_target_points(flipped);
    EXPECT_TRUE(pair.has_flipped_triangle());
    double area = 0.0;
    // Recomputes the flipped area independently: a triangle is flipped when its orientation
    // differs between the meshes, and its source area is what counts. The meshes share triangle
    // indices, so i names the same triangle in both.
    for (int i = 0; i < pair.inq_source().inq_no_triangles_as_stored(); ++i) {
        VTriangle2D a, b;
        pair.inq_source().inq_triangle_points(i, a);
        pair.inq_target().inq_triangle_points(i, b);
        if (a.inq_is_clockwise() != b.inq_is_clockwise())
            area += a.inq_area();
    }
    EXPECT_GT(area, 0.0);
    EXPECT_NEAR(pair.inq_flipped_area_percent(), 100.0 * area / (200.0 * 200.0), 1e-9);

    // A wrong vertex count is reported and changes nothing.
    const VPoint2DVec before = pair.inq_target_points();
    ReportCapture capture;
    pair.set_target_points(VPoint2DVec(3));
    EXPECT_TRUE(capture.last().contains("VMesh::set_points"));
    EXPECT_TRUE(pair.inq_target_points() == before);
}

TEST(VMeshPair, WarpWithoutMovementKeepsTheImage)
{
    // Neighbouring columns differ by 3 and rows by 7, modulo 256, so a shift by a whole pixel
    // would exceed the tolerance of 1 grey level used below.
    VImage image(40, 50);
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 50; ++c)
            image.set(r, c, static_cast<unsigned char>((r * 7 + c * 3) % 256));
    VMeshPair pair;
    pair.build_with_points(image.inq_rect(), VPoint2DVec());
    VImage out;
    pair.warp_to_target(out, image);
    ASSERT_EQ(out.inq_no_rows(), 40);
    ASSERT_EQ(out.inq_no_cols(), 50);
    int differing = 0;
    for (int r = 1; r < 39; ++r)
        for (int c = 1; c < 49; ++c)
            differing += std::abs(out.inq(r, c) - image.inq(r, c)) > 1 ? 1 : 0;
    EXPECT_EQ(differing, 0);
}
