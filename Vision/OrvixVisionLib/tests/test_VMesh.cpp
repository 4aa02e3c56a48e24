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
    // The ranges stop half a unit short of the rectangle's sides, so no random point lands on the
    // boundary.
    std::uniform_real_distribution<double> x(0.5, 39.5), y(0.5, 29.5);
    for (int i = 0; i < 60; ++i) {
        // x is drawn in its own statement because C++ does not fix the order in which arguments
        // are evaluated. With both draws inside the call, compilers could build different meshes
        // from the same seed.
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
    // A gap between triangles would bring the sum below 1200, and an overlap would push it above.
    double area = 0;
    for (const VTriangle2D& t : mesh.inq_triangles())
        area += t.inq_area();
    EXPECT_NEAR(area, 40 * 30, 1e-9);
    EXPECT_EQ(mesh.inq_vertex(0), VPoint2D(0, 0));
    EXPECT_EQ(mesh.inq_vertex(2), VPoint2D(40, 30));
    // Four corners and 60 random points make 64; contour vertices can only add to that.
    EXPECT_GE(mesh.inq_no_vertices(), 64);
    // Every constraint edge of the contour is an edge of the triangulation.
    std::set<std::pair<int, int>> edges;
    // Edges are stored with the smaller index first, so that a lookup does not depend on the
    // direction in which the mesh lists them.
    for (const VMeshEdge& e : mesh.inq_edges())
        edges.insert({std::min(e.a, e.b), std::max(e.a, e.b)});
    // The lookup gives a negative index for a point that is not a vertex, hence the two ASSERTs
    // before the indices are used.
    const int a = mesh.inq_vertex_vector().inq_index_of(VPoint2D(10, 8));
    const int b = mesh.inq_vertex_vector().inq_index_of(VPoint2D(25, 5));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(edges.count({std::min(a, b), std::max(a, b)}));
    const ZIntVector flat = mesh.inq_triangle_indices();
    // The flat list holds three indices per triangle, and the 16-bit list, widened again, must
    // match it entry for entry.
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
        // An affine move keeps a point's relative position inside its triangle. Carrying that
        // position into the moved copy must therefore equal applying the transform to the point
        // directly, whichever triangle holds it.
        const VPoint2D q = mesh.map_point(p, moved);
        const VPoint2D expected = affine.apply(p);
        EXPECT_NEAR(q.x, expected.x, 1e-9);
        EXPECT_NEAR(q.y, expected.y, 1e-9);
    }
    // A point outside the mesh has no triangle to follow and comes back unchanged.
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
        // Interpolation inside a triangle reproduces a linear function exactly, so the expected
        // image does not depend on how the points were triangulated. Each data row becomes one
        // image layer.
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
            // Pixel (r, c) samples the mesh at (c / scale, r / scale). Row 3, column 4 reads the
            // point (8, 6), where the first layer is 16 - 18 + 1 = -1.
            const double x = c / 0.5, y = r / 0.5;
            EXPECT_NEAR(image(r, c, 0), 2 * x - 3 * y + 1, 1e-9);
            EXPECT_NEAR(image(r, c, 1), y, 1e-9);
        }
    // Fewer data columns than vertices: the missing vertices count as 0 and
    // nothing is read past the data.
    const VArray short_data = data.inq_cols(0, 3);
    const VArray partial = mesh.interpolate_to_image(short_data, 0.25);
    EXPECT_EQ(partial.inq_no_cols(), 10);
    // This pixel is vertex 0, whose value is in the first data column, so it keeps its value
    // although later columns are absent.
    EXPECT_NEAR(partial(0, 0, 0), 1, 1e-12);
}

TEST(VMesh, CopiesKeepMovedPositions)
{
    VMesh mesh = sample_mesh();
    mesh.update();
    // The positions are copied before set_points moves the mesh, because the blends below are
    // compared with both the old and the new ones.
    const VPoint2DVec original = mesh.inq_vertices();
    VPoint2DVec shifted = original + VPoint2D(3, 4);
    EXPECT_TRUE(mesh.set_points(shifted));
    EXPECT_EQ(mesh.inq_vertices(), shifted);

    // The arguments are the old size followed by the new one, giving factors of 80 / 40 = 2 in x
    // and 15 / 30 = 0.5 in y. The copy made next must carry these positions over.
    const VMesh scaled = mesh.inq_scaled(40, 30, 80, 15);
    VMesh scaled_copy(scaled);
    EXPECT_EQ(scaled_copy.inq_vertex(5), VPoint2D(shifted[5].x * 2, shifted[5].y * 0.5));
    EXPECT_EQ(scaled_copy.inq_no_triangles(), mesh.inq_no_triangles());

    // sample_mesh always uses the same seed, so base has the same vertices in the same order as
    // mesh did before its shift. Blending pairs vertices by index, and half of the shift (3, 4) is
    // (1.5, 2).
    VMesh base = sample_mesh();
    VMesh blended = base.inq_blended(mesh, 0.5);
    EXPECT_NEAR(blended.inq_vertex(7).x, original[7].x + 1.5, 1e-12);
    EXPECT_NEAR(blended.inq_vertex(7).y, original[7].y + 2, 1e-12);
    // A weight above 1 is limited to 1 and gives the other mesh's positions, while NaN acts as 0
    // and keeps those of base.
    EXPECT_EQ(base.inq_blended(mesh, 1.5).inq_vertex(7), shifted[7]);
    EXPECT_EQ(base.inq_blended(mesh, std::nan("")).inq_vertex(7), original[7]);

    VMesh assigned;
    assigned = mesh;
    EXPECT_EQ(assigned.inq_vertices(), shifted);
    // Assignment carries the vertex positions over but leaves the target without a triangulator.
    EXPECT_FALSE(assigned.inq_has_triangulator());
}

TEST(VMesh, RefusalsAndSmallQueries)
{
    ReportCapture capture;
    // A default-constructed mesh has no triangulator: the counts are 0, and adding points or
    // segments is refused with a report.
    VMesh empty;
    EXPECT_EQ(empty.inq_no_triangles(), 0);
    EXPECT_EQ(empty.inq_no_vertices(), 0);
    EXPECT_FALSE(empty.add_point(VPoint2D(1, 1)));
    EXPECT_EQ(capture.last(), "VMesh::add point -- triangulator does not exist");
    EXPECT_FALSE(empty.add_segment(VLineSegment2D(VPoint2D(0, 0), VPoint2D(1, 1))));
    EXPECT_EQ(capture.last(), "VMesh::add point -- delaunay triangulation object does not exist");
    EXPECT_FALSE(empty.create(VPoint2DVec(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(1, 1))));
    // The refused create must not leave a triangulator behind.
    EXPECT_FALSE(empty.inq_has_triangulator());

    VMesh quad(VQuad(VPoint2D(0, 0), VPoint2D(4, 0), VPoint2D(4, 4), VPoint2D(0, 4)));
    quad.update();
    EXPECT_FALSE(quad.add_segment(VLineSegment2D(VPoint2D(1, 1), VPoint2D())));
    // A refused segment changes nothing, so the triangulation must not be marked as out of date.
    EXPECT_TRUE(quad.inq_up_to_date());
    EXPECT_EQ(quad.inq_no_triangles(), 2);
    const VMeshTriangle& t = quad.inq_mesh_triangle_ref(0);
    // The neighbours are listed in the order in which the triangles name them, so triangle 0
    // supplies the first two: its corners a and c around b.
    const std::vector<int> adjacent = quad.inq_adjacent_vertices(t.b);
    ASSERT_GE(adjacent.size(), 2u);
    EXPECT_EQ(adjacent[0], t.a);
    EXPECT_EQ(adjacent[1], t.c);
    // Five points for a mesh of four vertices are refused, since each point replaces the vertex
    // with the same index.
    EXPECT_FALSE(quad.set_points(VPoint2DVec(5)));
    EXPECT_EQ(capture.last(), "VMesh::set_points -- different number of points to those in mesh \n");
    EXPECT_EQ(quad.inq_vertex(9), VPoint2D());
    EXPECT_EQ(capture.last(), "VMesh::inq_vertex -- index is out of range\n");
    VArray bad(3, 2);
    EXPECT_FALSE(quad.add_points(bad));
    EXPECT_EQ(capture.last(), "VMesh::add -- the array is not the correct size\n");

    // More vertices than 16-bit indices can hold.
    VPoint2DVec many(VPoint2D(0, 0), VPoint2D(200, 0), VPoint2D(200, 200), VPoint2D(0, 200));
    // The grid adds 182 * 182 = 33124 points to the four corners, 33128 in all. Its last row and
    // column lie at 1 + 181 * 1.09 = 198.29, still inside the square.
    for (int i = 0; i < 182; ++i)
        for (int j = 0; j < 182; ++j)
            many.append_point(VPoint2D(1 + i * 1.09, 1 + j * 1.09));
    VMesh big(many);
    EXPECT_GT(big.inq_no_vertices(), 32768);
    // A signed 16-bit index ends at 32767, so at most 32768 vertices can be numbered. Beyond that
    // the list comes back empty and not with wrapped indices.
    EXPECT_EQ(big.inq_triangle_indices_short().inq_count(), 0);
    EXPECT_EQ(capture.last(), "VMesh::inq_triangle_indices_short -- the mesh has more than 32768 vertices\n");
}

namespace {

// The first triangle in list order whose containment test accepts p: the rule the
// indexed search must reproduce exactly.
int scan_for(const VMesh& mesh, const VPoint2D& p)
{
    // A point on a shared edge can be accepted by both neighbours, and in a folded mesh by several
    // triangles. Going through the list from the start settles such ties on the lowest index.
    const VPoint2DVec& v = mesh.inq_vertex_vector();
    const std::vector<VMeshTriangle>& t = mesh.inq_mesh_triangles();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (VTriangle2D(v[t[i].a], v[t[i].b], v[t[i].c]).inq_contains(p))
            return static_cast<int>(i);
    return -1;
}

// Query points that test the edges of the rule: every vertex, points on and a hair off
// every edge, random points inside and around the mesh, and far outside.
std::vector<VPoint2D> probe_points(const VMesh& mesh, std::mt19937& g)
{
    const VPoint2DVec& v = mesh.inq_vertex_vector();
    std::vector<VPoint2D> points;
    // The limits start reversed, so the first vertex replaces all four.
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (int i = 0; i < v.size(); ++i) {
        points.push_back(v[i]);
        left = std::min(left, v[i].x), right = std::max(right, v[i].x);
        top = std::min(top, v[i].y), bottom = std::max(bottom, v[i].y);
    }
    std::uniform_real_distribution<double> unit(0, 1);
    for (const VMeshTriangle& t : mesh.inq_mesh_triangles()) {
        const VPoint2D corners[3] = {v[t.a], v[t.b], v[t.c]};
        for (int e = 0; e < 3; ++e) {
            // The remainder closes the loop, giving the edges 0-1, 1-2 and 2-0.
            const VPoint2D a = corners[e], b = corners[(e + 1) % 3];
            const VPoint2D on = a + (b - a) * unit(g);
            points.push_back(on);
            points.push_back((a + b) * 0.5);
            // For coordinates of a few hundred, 1e-13 is only a few rounding steps and 1e-9 is
            // thousands, so the two offsets probe the containment test at and just beyond its
            // rounding limit.
            points.push_back(on + VPoint2D(1e-13, -1e-13));
            points.push_back(on - VPoint2D(1e-9, 1e-9));
        }
    }
    const double w = right - left, h = bottom - top;
    // The box is widened by a tenth on each side, so some of the random points miss the mesh and
    // test the -1 answer.
    std::uniform_real_distribution<double> x(left - 0.1 * w, right + 0.1 * w), y(top - 0.1 * h, bottom + 0.1 * h);
    for (int i = 0; i < 3000; ++i)
        points.emplace_back(x(g), y(g));
    points.emplace_back(left - 1e6, top);
    // At ordinary coordinates adding 1e-300 is lost in rounding, so this point lies exactly on the
    // lower limit of the box.
    points.emplace_back(right, bottom + 1e-300);
    // NaN fails every comparison, and converting NaN or infinity to an integer is undefined in
    // C++, so the search has to deal with both before it computes a cell number.
    points.emplace_back(std::nan(""), top);
    points.emplace_back(INFINITY, 0);
    return points;
}

// Runs every probe point through find_triangle and the plain scan, and requires the same index
// and, on a hit, the same corner points. The seed varies the probes between calls, and the label
// names the failing stage. An ASSERT here leaves only this helper, so the calling test goes on to
// its next stage.
void expect_same_as_scan(const VMesh& mesh, uint32_t seed, const char* what)
{
    std::mt19937 g(seed);
    int found = 0;
    for (const VPoint2D& p : probe_points(mesh, g)) {
        VTriangle2D scratch;
        const int i = mesh.find_triangle(p, scratch);
        ASSERT_EQ(i, scan_for(mesh, p)) << what << " at " << p.x << ", " << p.y;
        if (i >= 0) {
            ++found;
            VTriangle2D expected;
            mesh.inq_triangle_points(i, expected);
            EXPECT_EQ(scratch, expected) << what;
        }
    }
    // Without this check a mesh in which both searches found nothing would pass.
    EXPECT_GT(found, 0) << what;
}

} // namespace

TEST(VMesh, FindTriangleGivesTheScansAnswerThroughEveryChange)
{
    VMesh mesh(VRect(400, 300));
    std::mt19937 g(21);
    std::uniform_real_distribution<double> x(0.5, 399.5), y(0.5, 299.5);
    for (int i = 0; i < 600; ++i) {
        const double px = x(g);
        mesh.add_point(VPoint2D(px, y(g)));
    }
    // Grid-aligned points make many shared edges and vertices at cell borders.
    for (int i = 1; i < 20; ++i)
        mesh.add_point(VPoint2D(20.0 * i, 15.0 * i));
    mesh.add_contour(VContour(VPoint2D(100, 80), VPoint2D(250, 50), VPoint2D(300, 200), VPoint2D(120, 240), true));
    mesh.update();
    // About 627 vertices with four on the outer boundary give roughly 2 * 627 - 6 = 1248
    // triangles, enough to make the search use many cells.
    ASSERT_GT(mesh.inq_no_triangles_as_stored(), 1000);
    expect_same_as_scan(mesh, 1, "triangulated");

    // Each change below must be seen by the next query.
    const VTransform2DAff affine(1.2, 0.3, -0.2, 0.9, 5, -7);
    // The queries just made may have left an index built for the old positions; after the move it
    // would point to the wrong triangles.
    ASSERT_TRUE(mesh.transform(&affine));
    expect_same_as_scan(mesh, 2, "transformed");

    VPoint2DVec moved = mesh.inq_vertex_vector();
    std::normal_distribution<double> jitter(0, 3);
    // The first four vertices are the rectangle's corners and stay in place. The rest are about 14
    // apart on average, so a jitter of 3 is enough to fold some triangles over others.
    for (int i = 4; i < moved.size(); ++i)
        moved[i] = moved[i] + VPoint2D(jitter(g), jitter(g));  // overlaps and flips included
    ASSERT_TRUE(mesh.set_points(moved));
    expect_same_as_scan(mesh, 3, "moved by set_points");

    // Squashed vertices: flat and nearly flat triangles, duplicates, a far-away vertex.
    VPoint2DVec& direct = mesh.inq_vertex_vector();
    // These writes go through a reference, and no mesh function is called between them and the
    // next query. Fifty vertices end up between y = 120.00000001 and 120.000000059.
    for (int i = 10; i < 60; ++i)
        direct[i] = VPoint2D(direct[i].x, 120.0 + 1e-9 * i);
    direct[70] = direct[71];
    // One vertex ten million units away stretches the bounds so far that equal cells would crowd
    // nearly all the triangles together. The answers must hold even then.
    direct[80] = VPoint2D(1e7, -1e7);
    expect_same_as_scan(mesh, 4, "written through the vertex list");

    // The set holds positions and not indices, so the duplicate vertices 70 and 71 count once.
    std::set<VPoint2D> some;
    for (int i = 0; i < 200; ++i)
        some.insert(mesh.inq_vertex_vector()[i]);
    mesh.remove_triangles_within(some);
    expect_same_as_scan(mesh, 5, "triangles removed");

    // Adding a point and updating builds a new triangle list, so indices found before this no
    // longer apply.
    mesh.add_point(VPoint2D(201.5, 151.5));
    mesh.update();
    expect_same_as_scan(mesh, 6, "re-triangulated");

    VMesh other(VRect(40, 30));
    other.update();
    // The target already has triangles of its own, and none of them may survive the assignment in
    // later answers.
    other = mesh;
    expect_same_as_scan(other, 7, "assigned");
    // The copy is stretched by 1000 / 400 = 2.5 in x and 500 / 300 in y, so cells sized for the
    // source would not fit it.
    const VMesh scaled = mesh.inq_scaled(400, 300, 1000, 500);
    expect_same_as_scan(scaled, 8, "scaled copy");
    const VMesh blended = mesh.inq_blended(scaled, 0.5);
    expect_same_as_scan(blended, 9, "blended copy");
}

// Several threads may locate points in one unchanged mesh at once (the contour mappings do,
// in parallel loops): the first queries build the grid index together, and every answer is
// the scan's. Each round starts from a copy, which has no index yet.
TEST(VMesh, ConcurrentQueriesOfAFreshMeshGiveTheScansAnswers)
{
    VMesh source(VRect(400, 300));
    std::mt19937 g(5);
    std::uniform_real_distribution<double> x(0.5, 399.5), y(0.5, 299.5);
    for (int i = 0; i < 400; ++i) {
        const double px = x(g);
        source.add_point(VPoint2D(px, y(g)));
    }
    source.update();
    std::vector<VPoint2D> points;
    for (int i = 0; i < 256; ++i) {
        const double px = x(g);
        points.emplace_back(px, y(g));
    }
    // The expected answers come from the plain scan on source, which never calls find_triangle, so
    // the copies below start without an index.
    std::vector<int> expected(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        expected[i] = scan_for(source, points[i]);
    // A race shows up only now and then, so fifty fresh copies give it fifty chances.
    for (int round = 0; round < 50; ++round) {
        const VMesh mesh(source);
        // -2 is neither a triangle index nor the -1 for a miss, so a slot that was never written
        // shows up in the comparison.
        std::vector<int> found(points.size(), -2);
#pragma omp parallel for schedule(static, 1) num_threads(8)
        for (int i = 0; i < static_cast<int>(points.size()); ++i) {
            // Declared inside the loop so that each thread has its own; results go to separate
            // elements of found and need no lock.
            VTriangle2D scratch;
            found[static_cast<std::size_t>(i)] = mesh.find_triangle(points[static_cast<std::size_t>(i)], scratch);
        }
        // The check waits until the parallel loop has ended, because an ASSERT returns from the
        // function and a return out of the loop is not allowed.
        ASSERT_EQ(found, expected) << "round " << round;
    }
}
