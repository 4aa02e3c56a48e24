// The triangle mesh: coverage of its rectangle, point mapping into moved
// copies, interpolation of vertex data, copies that keep moved positions, and
// the refusals of its building and query operations.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZShortVector.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Geometry/VTriangle2D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <cmath>
#include <random>
#include <set>

using namespace OrvixVisionLib;

namespace {

// A 40 x 30 rectangle with seeded random points and a closed contour inside.
VMesh sample_mesh()
{
    VMesh mesh(VRect(40, 30));
    std::mt19937 g(4);
    std::uniform_real_distribution<double> x(0.5, 39.5), y(0.5, 29.5);
    for (int i = 0; i < 60; ++i) {
        const double px = x(g);
        mesh.add_point(VPoint2D(px, y(g)));
    }
    mesh.add_contour(VContour(VPoint2D(10, 8), VPoint2D(25, 5), VPoint2D(30, 20), VPoint2D(12, 24), true));
    return mesh;
}

} // namespace

TEST(VMesh, TrianglesCoverTheRectangle)
{
    VMesh mesh = sample_mesh();
    double area = 0;
    for (const VTriangle2D& t : mesh.inq_triangles())
        area += t.inq_area();
    EXPECT_NEAR(area, 40 * 30, 1e-9);
    EXPECT_EQ(mesh.inq_vertex(0), VPoint2D(0, 0));
    EXPECT_EQ(mesh.inq_vertex(2), VPoint2D(40, 30));
    EXPECT_GE(mesh.inq_no_vertices(), 64);
    // Every constraint edge of the contour is an edge of the triangulation.
    std::set<std::pair<int, int>> edges;
    for (const VMeshEdge& e : mesh.inq_edges())
        edges.insert({std::min(e.a, e.b), std::max(e.a, e.b)});
    const int a = mesh.inq_vertex_vector().inq_index_of(VPoint2D(10, 8));
    const int b = mesh.inq_vertex_vector().inq_index_of(VPoint2D(25, 5));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(edges.count({std::min(a, b), std::max(a, b)}));
    const ZIntVector flat = mesh.inq_triangle_indices();
    EXPECT_EQ(flat.inq_count(), 3 * mesh.inq_no_triangles());
    EXPECT_EQ(ZIntVector(mesh.inq_triangle_indices_short()), flat);
}

TEST(VMesh, MapPointFollowsAnAffineMove)
{
    VMesh mesh = sample_mesh();
    mesh.update();
    const VTransform2DAff affine(1.2, 0.3, -0.2, 0.9, 5, -7);
    VMesh moved(mesh);
    EXPECT_TRUE(moved.transform(&affine));
    std::mt19937 g(9);
    std::uniform_real_distribution<double> x(0, 40), y(0, 30);
    for (int i = 0; i < 200; ++i) {
        const VPoint2D p(x(g), y(g));
        const VPoint2D q = mesh.map_point(p, moved);
        const VPoint2D expected = affine.apply(p);
        EXPECT_NEAR(q.x, expected.x, 1e-9);
        EXPECT_NEAR(q.y, expected.y, 1e-9);
    }
    EXPECT_EQ(mesh.map_point(VPoint2D(-5, 3), moved), VPoint2D(-5, 3));
    ReportCapture capture;
    EXPECT_FALSE(moved.transform(nullptr));
    EXPECT_EQ(capture.last(), "VMesh::transform -- transformation pointer is NULL\n");
}

TEST(VMesh, InterpolatesLinearVertexData)
{
    VMesh mesh = sample_mesh();
    const int n = mesh.inq_no_vertices();
    VArray data(2, n);
    for (int k = 0; k < n; ++k) {
        const VPoint2D v = mesh.inq_vertex(k);
        data(0, k) = 2 * v.x - 3 * v.y + 1;
        data(1, k) = v.y;
    }
    const VArray image = mesh.interpolate_to_image(data, 0.5);
    ASSERT_EQ(image.inq_no_rows(), 15);
    ASSERT_EQ(image.inq_no_cols(), 20);
    ASSERT_EQ(image.inq_no_layers(), 2);
    // Pixels on the rectangle's own edges may fall just outside every
    // triangle by rounding; the corner pixel is a vertex.
    EXPECT_NEAR(image(0, 0, 0), 1, 1e-12);
    for (int r = 1; r < 15; ++r)
        for (int c = 1; c < 20; ++c) {
            const double x = c / 0.5, y = r / 0.5;
            EXPECT_NEAR(image(r, c, 0), 2 * x - 3 * y + 1, 1e-9);
            EXPECT_NEAR(image(r, c, 1), y, 1e-9);
        }
    // Fewer data columns than vertices: the missing vertices count as 0 and
    // nothing is read past the data.
    const VArray short_data = data.inq_cols(0, 3);
    const VArray partial = mesh.interpolate_to_image(short_data, 0.25);
    EXPECT_EQ(partial.inq_no_cols(), 10);
    EXPECT_NEAR(partial(0, 0, 0), 1, 1e-12);
}

TEST(VMesh, CopiesKeepMovedPositions)
{
    VMesh mesh = sample_mesh();
    mesh.update();
    const VPoint2DVec original = mesh.inq_vertices();
    VPoint2DVec shifted = original + VPoint2D(3, 4);
    EXPECT_TRUE(mesh.set_points(shifted));
    EXPECT_EQ(mesh.inq_vertices(), shifted);

    const VMesh scaled = mesh.inq_scaled(40, 30, 80, 15);
    VMesh scaled_copy(scaled);
    EXPECT_EQ(scaled_copy.inq_vertex(5), VPoint2D(shifted[5].x * 2, shifted[5].y * 0.5));
    EXPECT_EQ(scaled_copy.inq_no_triangles(), mesh.inq_no_triangles());

    VMesh base = sample_mesh();
    VMesh blended = base.inq_blended(mesh, 0.5);
    EXPECT_NEAR(blended.inq_vertex(7).x, original[7].x + 1.5, 1e-12);
    EXPECT_NEAR(blended.inq_vertex(7).y, original[7].y + 2, 1e-12);
    EXPECT_EQ(base.inq_blended(mesh, 1.5).inq_vertex(7), shifted[7]);
    EXPECT_EQ(base.inq_blended(mesh, std::nan("")).inq_vertex(7), original[7]);

    VMesh assigned;
    assigned = mesh;
    EXPECT_EQ(assigned.inq_vertices(), shifted);
    EXPECT_FALSE(assigned.inq_has_triangulator());
}

TEST(VMesh, RefusalsAndSmallQueries)
{
    ReportCapture capture;
    VMesh empty;
    EXPECT_EQ(empty.inq_no_triangles(), 0);
    EXPECT_EQ(empty.inq_no_vertices(), 0);
    EXPECT_FALSE(empty.add_point(VPoint2D(1, 1)));
    EXPECT_EQ(capture.last(), "VMesh::add point -- triangulator does not exist");
    EXPECT_FALSE(empty.add_segment(VLineSegment2D(VPoint2D(0, 0), VPoint2D(1, 1))));
    EXPECT_EQ(capture.last(), "VMesh::add point -- delaunay triangulation object does not exist");
    EXPECT_FALSE(empty.create(VPoint2DVec(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(1, 1))));
    EXPECT_FALSE(empty.inq_has_triangulator());

    VMesh quad(VQuad(VPoint2D(0, 0), VPoint2D(4, 0), VPoint2D(4, 4), VPoint2D(0, 4)));
    quad.update();
    EXPECT_FALSE(quad.add_segment(VLineSegment2D(VPoint2D(1, 1), VPoint2D())));
    EXPECT_TRUE(quad.inq_up_to_date());
    EXPECT_EQ(quad.inq_no_triangles(), 2);
    const VMeshTriangle& t = quad.inq_mesh_triangle_ref(0);
    const std::vector<int> adjacent = quad.inq_adjacent_vertices(t.b);
    ASSERT_GE(adjacent.size(), 2u);
    EXPECT_EQ(adjacent[0], t.a);
    EXPECT_EQ(adjacent[1], t.c);
    EXPECT_FALSE(quad.set_points(VPoint2DVec(5)));
    EXPECT_EQ(capture.last(), "VMesh::set_points -- different number of points to those in mesh \n");
    EXPECT_EQ(quad.inq_vertex(9), VPoint2D());
    EXPECT_EQ(capture.last(), "VMesh::inq_vertex -- index is out of range\n");
    VArray bad(3, 2);
    EXPECT_FALSE(quad.add_points(bad));
    EXPECT_EQ(capture.last(), "VMesh::add -- the array is not the correct size\n");

    // More vertices than 16-bit indices can hold.
    VPoint2DVec many(VPoint2D(0, 0), VPoint2D(200, 0), VPoint2D(200, 200), VPoint2D(0, 200));
    for (int i = 0; i < 182; ++i)
        for (int j = 0; j < 182; ++j)
            many.append_point(VPoint2D(1 + i * 1.09, 1 + j * 1.09));
    VMesh big(many);
    EXPECT_GT(big.inq_no_vertices(), 32768);
    EXPECT_EQ(big.inq_triangle_indices_short().inq_count(), 0);
    EXPECT_EQ(capture.last(), "VMesh::inq_triangle_indices_short -- the mesh has more than 32768 vertices\n");
}
