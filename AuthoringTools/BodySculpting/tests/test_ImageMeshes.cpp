// The image meshes: grid selection, vertex order, the final mesh as the sum
// of warp, brush and face displacements, brush offsets carried over a
// rebuild, interpolation, mapping between the meshes, folds and the contour
// points recorded on the mesh.

#include <gtest/gtest.h>

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/BodyContourMeshHelpers.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "WarpTestSupport.h"

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// Brute-force distance from p to the segment a-b.
double dist_to_segment(const VPoint2D& p, const VPoint2D& a, const VPoint2D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Twice the signed area, positive counter-clockwise with y up.
double cross(const VPoint2D& a, const VPoint2D& b, const VPoint2D& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool has_message(const ReportCapture& reports, const char* text)
{
    return !reports.inq_messages().filter(text).isEmpty();
}

VPoint2DVec shifted(const VPoint2DVec& points, const VPoint2D& d)
{
    VPoint2DVec out;
    for (int i = 0; i < points.size(); ++i)
        out.append_point(VPoint2D(points[i].x + d.x, points[i].y + d.y));
    return out;
}

VPoint2DVec random_offsets(int n, unsigned seed, double spread)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-spread, spread);
    VPoint2DVec out;
    for (int i = 0; i < n; ++i)
        out.append_point(VPoint2D(u(rng), u(rng)));
    return out;
}

// A photograph of the given size in a data folder that holds nothing, with
// the upright person of the body-model tests as original and target when
// asked for.
class ImageMeshesTest : public ::testing::Test
{
protected:
    void make_project(int width, int height, bool with_person)
    {
        ASSERT_TRUE(folder.isValid());
        ReportCapture quiet;
        project = std::make_unique<BodyModelProject>(VImage(height, width, 3));
        if (with_person) {
            project->add_body_model_copy(*fitted_model());
            project->reset_target_body_models(true);
        }
        meshes = std::make_unique<ImageMeshes>(project.get());
    }

    // The rounded 40-division grid over the photograph, corners first.
    VPoint2DVec grid() const
    {
        VPoint2DVec g = VPoint2D::square_grid_vector(VRect(width(), height()), 40);
        for (int i = 0; i < g.size(); ++i)
            g[i] = VPoint2D(std::round(g[i].x), std::round(g[i].y));
        return g;
    }
    double width() const { return project->inq_image()->inq_image_width(); }
    double height() const { return project->inq_image()->inq_image_height(); }

    QTemporaryDir folder;
    ScopedDataFolder data{folder.path()};
    std::unique_ptr<BodyModelProject> project;
    std::unique_ptr<ImageMeshes> meshes;
};

} // namespace

// The three selection rules on hand-placed points of a 100 x 100 photograph
// (constraint margin 0.025 x 0.2 x 100 = 0.5), then a seeded cloud against
// the rules written out directly.
TEST_F(ImageMeshesTest, GridSelectionRules)
{
    make_project(100, 100, false);
    const std::vector<VLineSegment2D> body = {VLineSegment2D(VPoint2D(20, 50), VPoint2D(80, 50))};
    const std::vector<VLineSegment2D> lines = {VLineSegment2D(VPoint2D(10, 10), VPoint2D(10, 30))};
    struct Case
    {
        const char* what;
        VPoint2D p;
        int kept;
    };
    // Over the middle of the body segment a point is dropped while its
    // height is below half the segment's length (f = g = 30^2 + h^2, D = h^2).
    const Case cases[] = {
        {"on the body segment", VPoint2D(50, 50), 0},
        {"5 above the middle", VPoint2D(50, 55), 0},
        {"25 above the middle", VPoint2D(50, 75), 0},
        {"35 above the middle", VPoint2D(50, 85), 1},
        {"on the segment's end", VPoint2D(20, 50), 1},
        {"beyond the end, on the line", VPoint2D(90, 50), 1},
        {"off the end, close", VPoint2D(19, 51), 1},
        {"near the end, inside the lens", VPoint2D(25, 52), 0},
        {"on the left image border, on a line", VPoint2D(0, 50), 1},
        {"on the bottom border", VPoint2D(50, 100), 1},
        {"0.4 from the constraint line", VPoint2D(10.4, 20), 0},
        {"0.6 from the constraint line", VPoint2D(10.6, 20), 1},
        {"0.4 beyond the line's end", VPoint2D(10, 30.4), 0},
        {"0.3 by 0.3 off the line's end", VPoint2D(10.3, 30.3), 0},
        {"0.4 by 0.4 off the line's end", VPoint2D(10.4, 30.4), 1},
    };
    // The first four points are kept whatever they lie on.
    VPoint2DVec points(VPoint2D(0, 0), VPoint2D(50, 50), VPoint2D(10, 20), VPoint2D(100, 0));
    for (const Case& c : cases)
        points.append_point(c.p);
    meshes->select_grid_points(points, body, lines);
    const VArrayInt& mask = meshes->inq_grid_mask();
    ASSERT_EQ(mask.inq_no_elements(), points.size());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mask.inq(i), 1) << i;
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(mask.inq(static_cast<int>(k) + 4), cases[k].kept) << cases[k].what;

    // Seeded points against the rules as stated: dropped when 1/g + 1/f <
    // 1/D for a body segment or nearer than 0.5 to a constraint segment.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(1, 99);
    VPoint2DVec cloud = points.inq(0, 3);
    for (int i = 0; i < 400; ++i)
        cloud.append_point(VPoint2D(u(rng), u(rng)));
    const std::vector<VLineSegment2D> more_body = {VLineSegment2D(VPoint2D(20, 50), VPoint2D(80, 50)),
                                                   VLineSegment2D(VPoint2D(30, 20), VPoint2D(70, 90))};
    const std::vector<VLineSegment2D> more_lines = {VLineSegment2D(VPoint2D(10, 10), VPoint2D(10, 30)),
                                                    VLineSegment2D(VPoint2D(60, 10), VPoint2D(90, 40))};
    meshes->select_grid_points(cloud, more_body, more_lines);
    int dropped = 0;
    for (int i = 4; i < cloud.size(); ++i) {
        const VPoint2D& p = cloud[i];
        bool drop = false;
        for (const VLineSegment2D& s : more_body) {
            const double f = std::pow(p.x - s.inq_point_1().x, 2) + std::pow(p.y - s.inq_point_1().y, 2);
            const double g = std::pow(p.x - s.inq_point_2().x, 2) + std::pow(p.y - s.inq_point_2().y, 2);
            const double d = std::pow(dist_to_segment(p, s.inq_point_1(), s.inq_point_2()), 2);
            drop = drop || 1 / g + 1 / f < 1 / d;
        }
        for (const VLineSegment2D& s : more_lines)
            drop = drop || dist_to_segment(p, s.inq_point_1(), s.inq_point_2()) < 0.5;
        EXPECT_EQ(meshes->inq_grid_mask().inq(i), drop ? 0 : 1) << p.x << ", " << p.y;
        dropped += drop ? 1 : 0;
    }
    EXPECT_GT(dropped, 20);
}

// Brush offsets across a rebuild, from hand-made old and new meshes.
TEST(ImageMeshesRemap, OffsetsFollowTheirVertices)
{
    const auto mask = [](std::vector<int> flags) { return VArrayInt(flags); };
    const auto p = [](double x, double y) { return VPoint2D(x, y); };
    // Old mesh: four corners, grid points 4 and 5 (grid point 6 was
    // dropped), then three added vertices, the last two 0.72 squared apart.
    const VPoint2DVec old_vertices = [&] {
        VPoint2DVec v(p(0, 0), p(100, 0), p(100, 100), p(0, 100));
        for (const VPoint2D& q : {p(10, 10), p(20, 10), p(50, 50), p(70, 70), p(70.6, 70.6)})
            v.append_point(q);
        return v;
    }();
    VPoint2DVec old_offsets;
    for (int i = 0; i < old_vertices.size(); ++i)
        old_offsets.append_point(p(i + 1, -(i + 1)));
    const VArrayInt old_mask = mask({1, 1, 1, 1, 1, 1, 0});

    struct Case
    {
        const char* what;
        VArrayInt new_mask;
        VPoint2DVec added;      // new vertices after the kept grid points
        std::vector<int> from;  // old index per new vertex, -1 for zero
    };
    const Case cases[] = {
        {"same grid, added points on old ones", mask({1, 1, 1, 1, 1, 1, 0}), VPoint2DVec(p(50, 50), p(70.6, 70.6)),
         {0, 1, 2, 3, 4, 5, 6, 8}},
        {"grid 6 newly kept gets zero", mask({1, 1, 1, 1, 1, 1, 1}), VPoint2DVec(p(50, 50)),
         {0, 1, 2, 3, 4, 5, -1, 6}},
        {"grid 4 dropped now", mask({1, 1, 1, 1, 0, 1, 0}), VPoint2DVec(), {0, 1, 2, 3, 5}},
        // (70.05, 70.05) is 0.005 squared from old 7 and 0.605 from old 8:
        // the scan meets 8 first, below 1, and takes it.
        {"first below 1 in the scan wins", mask({1, 1, 1, 1, 1, 1, 0}), VPoint2DVec(p(70.05, 70.05)),
         {0, 1, 2, 3, 4, 5, 8}},
        // Nothing within 1: the strictly nearest, here old 5 at (20, 10).
        {"nearest when none coincides", mask({1, 1, 1, 1, 1, 1, 0}), VPoint2DVec(p(22, 12)),
         {0, 1, 2, 3, 4, 5, 5}},
        // Equally far from old 4 and old 5: the one met first (5) stays.
        {"a tie keeps the one met first", mask({1, 1, 1, 1, 1, 1, 0}), VPoint2DVec(p(15, 30)),
         {0, 1, 2, 3, 4, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New vertices: the corners, the kept grid points, the added points.
        const VPoint2DVec grid_points(p(10, 10), p(20, 10), p(30, 10));
        VPoint2DVec vertices = old_vertices.inq(0, 3);
        for (int i = 4; i < c.new_mask.inq_no_elements(); ++i)
            if (c.new_mask.inq(i) == 1)
                vertices.append_point(grid_points[i - 4]);
        vertices.append(c.added);
        const VPoint2DVec got = ImageMeshes::inq_remapped_offsets(vertices, c.new_mask, old_vertices, old_offsets,
                                                                  old_mask);
        ASSERT_EQ(got.size(), static_cast<int>(c.from.size()));
        for (int i = 0; i < got.size(); ++i) {
            const VPoint2D want = c.from[i] < 0 ? p(0, 0) : old_offsets[c.from[i]];
            EXPECT_EQ(got[i].x, want.x) << i;
            EXPECT_EQ(got[i].y, want.y) << i;
        }
    }

    // Without old offsets every vertex starts at zero; old offsets shorter
    // than the old vertices and masks are never read past.
    const VPoint2DVec none = ImageMeshes::inq_remapped_offsets(old_vertices, old_mask, old_vertices, VPoint2DVec(),
                                                               old_mask);
    expect_same_points(none, VPoint2DVec::zeros(old_vertices.size()), 0.0);
    const VPoint2DVec short_offsets = old_offsets.inq(0, 4);
    const VPoint2DVec clipped = ImageMeshes::inq_remapped_offsets(old_vertices, old_mask, old_vertices,
                                                                  short_offsets, old_mask);
    ASSERT_EQ(clipped.size(), old_vertices.size());
    for (int i = 0; i < 5; ++i)
        expect_near(clipped[i], old_offsets[i], 0.0, "kept grid point");
    // The added vertices can only take offsets that exist: the nearest of old 0 ... 4.
    expect_near(clipped[6], old_offsets[4], 0.0, "added (50, 50)");
}

// Vertex order after a rebuild with a person and a constraint line:
// corners, kept grid points in grid order, then points on the body and
// constraint segments; the final mesh is a copy, the offsets all zero.
TEST_F(ImageMeshesTest, RebuildOrdersVerticesAndCopiesTheMesh)
{
    make_project(400, 700, true);
    const std::vector<VLineSegment2D> lines = {VLineSegment2D(VPoint2D(60.5, 400.5), VPoint2D(330.5, 420.5))};
    meshes->rebuild_meshes(lines);

    const VPoint2DVec g = grid();
    const VArrayInt& mask = meshes->inq_grid_mask();
    ASSERT_EQ(mask.inq_no_elements(), g.size());
    const VPoint2DVec& v = meshes->inq_base_vertices();
    expect_same_points(v.inq(0, 3), VPoint2DVec(VPoint2D(0, 0), VPoint2D(400, 0), VPoint2D(400, 700),
                                                VPoint2D(0, 700)),
                       0.0);
    int next = 4;
    for (int i = 4; i < g.size(); ++i)
        if (mask.inq(i) == 1)
            expect_near(v[next++], g[i], 0.0, "kept grid point");
    int kept = 0;
    for (int i = 0; i < g.size(); ++i)
        kept += mask.inq(i);
    EXPECT_EQ(next, kept);
    EXPECT_LT(kept, g.size());  // the person's outline cleared grid points

    // Every later vertex lies on a body contour or on the constraint line.
    const VContourVec body = inq_matched_body_contours(false, *project->inq_body_models(),
                                                       *project->inq_target_body_models(), false);
    ASSERT_GT(body.size(), 0);
    std::vector<VLineSegment2D> segments = lines;
    for (int c = 0; c < body.size(); ++c) {
        const VLineSegment2DVec more = body[c].inq_line_segments();
        segments.insert(segments.end(), more.inq_segments().begin(), more.inq_segments().end());
    }
    ASSERT_GT(v.size(), kept);
    for (int i = kept; i < v.size(); ++i) {
        double best = std::numeric_limits<double>::max();
        for (const VLineSegment2D& s : segments)
            best = std::min(best, dist_to_segment(v[i], s.inq_point_1(), s.inq_point_2()));
        EXPECT_LT(best, 1e-6) << i;
    }

    // Every dropped grid point lies near a segment under one of the rules.
    for (int i = 4; i < g.size(); ++i)
        if (mask.inq(i) == 0) {
            double best = std::numeric_limits<double>::max();
            for (const VLineSegment2D& s : segments)
                best = std::min(best, dist_to_segment(g[i], s.inq_point_1(), s.inq_point_2()));
            EXPECT_LT(best, 20.0) << g[i].x << ", " << g[i].y;
        }

    expect_same_points(meshes->inq_final_vertices(), v, 0.0);
    EXPECT_EQ(meshes->inq_final_mesh().inq_mesh_triangles().size(), meshes->inq_base_mesh().inq_mesh_triangles().size());
    expect_same_points(meshes->inq_brush_offsets(), VPoint2DVec::zeros(v.size()), 0.0);
}

// final = warp + brush + face; lists of the wrong length are refused with
// their reports and leave the final mesh as it was.
TEST_F(ImageMeshesTest, FinalMeshSumsTheDisplacements)
{
    make_project(400, 700, true);
    meshes->rebuild_meshes({});
    const VPoint2DVec base = meshes->inq_base_vertices();
    const int n = base.size();

    // Nothing happens before there is a warp mesh.
    meshes->update_final_mesh();
    expect_same_points(meshes->inq_final_vertices(), base, 0.0);

    const VPoint2DVec warp = shifted(base, VPoint2D(3.25, -1.5));
    meshes->set_warp_mesh(warp, true);
    expect_same_points(meshes->inq_final_vertices(), warp, 1e-12);

    const VPoint2DVec brush = random_offsets(n, 11, 4.0);
    meshes->set_brush_offsets(brush, false);
    expect_same_points(meshes->inq_final_vertices(), warp, 1e-12);
    meshes->update_final_mesh();
    const VPoint2DVec& face = meshes->inq_face_warper()->inq_mesh_offsets();
    ASSERT_EQ(face.size(), n);
    VPoint2DVec sum;
    for (int i = 0; i < n; ++i)
        sum.append_point(VPoint2D(warp[i].x + brush[i].x + face[i].x, warp[i].y + brush[i].y + face[i].y));
    expect_same_points(meshes->inq_final_vertices(), sum, 1e-12);

    {
        ReportCapture reports;
        meshes->set_brush_offsets(random_offsets(n + 1, 12, 4.0), true);
        EXPECT_TRUE(has_message(reports, "Brush offset count wrong"));
    }
    expect_same_points(meshes->inq_brush_offsets(), brush, 0.0);
    expect_same_points(meshes->inq_final_vertices(), sum, 1e-12);

    {
        ReportCapture reports;
        meshes->set_warp_mesh(warp.inq(0, static_cast<unsigned>(n - 2)), true);
        EXPECT_TRUE(has_message(reports, "ImageMeshes::update_finale_mesh -- mesh sizes incompatible"));
    }
    expect_same_points(meshes->inq_final_vertices(), sum, 1e-12);

    // Zero brush offsets give the warp mesh back; a change of the face
    // warper's offsets (no face here) recomputes the final mesh through its
    // signal.
    meshes->set_warp_mesh(warp, false);
    meshes->reset_brush_offsets();
    meshes->inq_face_warper()->set_warped_face_points(VPoint2DVec(VPoint2D(10, 10)));
    expect_same_points(meshes->inq_final_vertices(), warp, 1e-12);
}

// t = 0 gives the base vertices, t = 1 the final ones, between them the
// straight blend.
TEST_F(ImageMeshesTest, InterpolatedVertices)
{
    make_project(300, 300, false);
    meshes->rebuild_meshes({});
    const VPoint2DVec base = meshes->inq_base_vertices();
    VPoint2DVec warp = base;
    const VPoint2DVec d = random_offsets(base.size(), 5, 3.0);
    for (int i = 0; i < base.size(); ++i)
        warp[i] = VPoint2D(base[i].x + d[i].x, base[i].y + d[i].y);
    meshes->set_warp_mesh(warp, true);
    expect_same_points(meshes->inq_interpolated_vertices(0.0), base, 0.0);
    expect_same_points(meshes->inq_interpolated_vertices(1.0), warp, 1e-12);
    const VPoint2DVec quarter = meshes->inq_interpolated_vertices(0.25);
    for (int i = 0; i < base.size(); ++i)
        expect_near(quarter[i], VPoint2D(base[i].x + 0.25 * d[i].x, base[i].y + 0.25 * d[i].y), 1e-12, "t = 0.25");
}

// Under an affine final mesh the barycentric mapping is that affine map;
// under a smooth warp the way there and back returns every point; a point
// in no triangle stays where it is.
TEST_F(ImageMeshesTest, MappingBetweenTheMeshes)
{
    make_project(400, 700, true);
    meshes->rebuild_meshes({});
    const VPoint2DVec base = meshes->inq_base_vertices();
    const auto affine = [](const VPoint2D& p) { return VPoint2D(1.1 * p.x + 0.05 * p.y + 7, -0.03 * p.x + 0.95 * p.y - 4); };
    const auto smooth = [](const VPoint2D& p) {
        return VPoint2D(p.x + 6 * std::sin(p.y / 90.0), p.y + 5 * std::cos(p.x / 70.0));
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> ux(0.5, 399.5);
    std::uniform_real_distribution<double> uy(0.5, 699.5);
    VPoint2DVec samples;
    for (int i = 0; i < 300; ++i)
        samples.append_point(VPoint2D(ux(rng), uy(rng)));

    VPoint2DVec warp;
    for (int i = 0; i < base.size(); ++i)
        warp.append_point(affine(base[i]));
    meshes->set_warp_mesh(warp, true);
    for (int i = 0; i < samples.size(); ++i)
        expect_near(meshes->map_to_warped(samples[i]), affine(samples[i]), 1e-9, "affine");

    warp = VPoint2DVec();
    for (int i = 0; i < base.size(); ++i)
        warp.append_point(smooth(base[i]));
    meshes->set_warp_mesh(warp, true);
    ASSERT_FALSE(meshes->has_folded_triangles());
    for (int i = 0; i < samples.size(); ++i) {
        const VPoint2D there = meshes->map_to_warped(samples[i]);
        expect_near(meshes->map_to_original(there), samples[i], 1e-9, "round trip");
    }
    const VPoint2D outside(-20, 30);
    expect_near(meshes->map_to_warped(outside), outside, 0.0, "outside");
    expect_near(meshes->map_to_original(VPoint2D(1e5, 1e5)), VPoint2D(1e5, 1e5), 0.0, "outside");

    // The contour form: point by point, the closed flag kept.
    for (bool closed : {true, false}) {
        const VContour contour(samples, closed);
        const VContour mapped = meshes->map_contour_to_warped(contour);
        EXPECT_EQ(mapped.is_closed(), closed);
        ASSERT_EQ(mapped.size(), samples.size());
        for (int i = 0; i < samples.size(); ++i)
            expect_near(mapped.inq_point(static_cast<unsigned>(i)), meshes->map_to_warped(samples[i]), 0.0, "contour");
    }
}

// Folds against areas computed here from the triangles' corners: none for
// an unchanged mesh, every triangle for a mirrored one (100 %), and the
// fan around one vertex pushed past its neighbours.
TEST_F(ImageMeshesTest, FoldedTriangles)
{
    make_project(400, 300, false);
    meshes->rebuild_meshes({});
    const VPoint2DVec base = meshes->inq_base_vertices();
    const std::vector<VMeshTriangle>& triangles = meshes->inq_base_mesh().inq_mesh_triangles();

    meshes->set_warp_mesh(base, true);
    EXPECT_FALSE(meshes->has_folded_triangles());
    EXPECT_EQ(meshes->inq_folded_area_percentage(), 0.0);

    VPoint2DVec mirrored;
    for (int i = 0; i < base.size(); ++i)
        mirrored.append_point(VPoint2D(400 - base[i].x, base[i].y));
    meshes->set_warp_mesh(mirrored, true);
    EXPECT_TRUE(meshes->has_folded_triangles());
    EXPECT_NEAR(meshes->inq_folded_area_percentage(), 100.0, 1e-9);

    // The grid spacing is 300 / 40 = 7.5 (rounded points): moving the vertex
    // at (150, 150) 20 pixels right turns over some of its triangles.
    VPoint2DVec pushed = base;
    int moved = -1;
    for (int i = 0; i < base.size(); ++i)
        if (base[i].x == 150 && base[i].y == 150)
            moved = i;
    ASSERT_GE(moved, 0);
    pushed[moved] = VPoint2D(170, 150);
    meshes->set_warp_mesh(pushed, true);
    double folded = 0.0;
    for (const VMeshTriangle& t : triangles) {
        const double before = cross(base[t.a], base[t.b], base[t.c]);
        const double after = cross(pushed[t.a], pushed[t.b], pushed[t.c]);
        if ((before > 0) != (after > 0))
            folded += std::fabs(before) / 2;
    }
    EXPECT_GT(folded, 0.0);
    EXPECT_TRUE(meshes->has_folded_triangles());
    EXPECT_NEAR(meshes->inq_folded_area_percentage(), folded * 100 / (400.0 * 300.0), 1e-9);
}

// The folded area of hand-made meshes against areas worked out here: a square of 100
// cut into four triangles about its centre. Moving the centre just past the bottom edge
// turns over one sliver, far past it one whole triangle (area by hand); onto the edge it
// flattens one triangle, which is not turned over; a rigid motion turns nothing; a
// mirror turns everything; a corner with no finite place counts nothing.
TEST(ImageMeshesFolds, FoldedAreaOfHandMadeMeshes)
{
    VPoint2DVec corners;
    for (const VPoint2D& p : {VPoint2D(0, 0), VPoint2D(100, 0), VPoint2D(100, 100), VPoint2D(0, 100), VPoint2D(50, 50)})
        corners.append_point(p);
    VMesh mesh(corners);
    mesh.update();
    ASSERT_EQ(mesh.inq_mesh_triangles().size(), 4u);
    const auto with_centre = [&](const VPoint2D& c) {
        VPoint2DVec moved = corners;
        moved[4] = c;
        return moved;
    };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        VPoint2DVec moved;
        double area;
    };
    VPoint2DVec rigid, mirrored;
    for (int i = 0; i < corners.size(); ++i) {
        const VPoint2D& p = corners[i];
        rigid.append_point(VPoint2D(0.6 * p.x - 0.8 * p.y + 30, 0.8 * p.x + 0.6 * p.y - 12));
        mirrored.append_point(VPoint2D(-p.x, p.y));
    }
    const Case cases[] = {
        {"unmoved", corners, 0.0},
        {"rigid", rigid, 0.0},
        {"centre pushed about", with_centre(VPoint2D(20, 85)), 0.0},
        {"sliver", with_centre(VPoint2D(50, -0.2)), 0.5 * 100 * 0.2},
        {"flattened", with_centre(VPoint2D(30, 0)), 0.0},
        {"real flip", with_centre(VPoint2D(50, -40)), 0.5 * 100 * 40},
        {"mirrored", mirrored, 100.0 * 100.0},
        {"not finite", with_centre(VPoint2D(inf, -40)), 0.0},
        {"not a number", with_centre(VPoint2D(std::nan(""), -40)), 0.0},
        {"too few points", VPoint2DVec(), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ImageMeshes::inq_folded_area(mesh, c.moved), c.area, 1e-9) << c.what;
}

// Turned-over triangles that share a corner are one fold. A strip of three squares, the
// outer two cut about their centres: each centre pushed below the bottom edge turns over
// the triangle on that edge, the two far apart (a fold each, the larger the largest); a
// mirror turns everything over as one fold; nothing turned over is no fold.
TEST(ImageMeshesFolds, LargestFoldOfHandMadeMeshes)
{
    VPoint2DVec points;
    for (const VPoint2D& p : {VPoint2D(0, 0), VPoint2D(300, 0), VPoint2D(300, 100), VPoint2D(0, 100),
                              VPoint2D(100, 0), VPoint2D(200, 0), VPoint2D(100, 100), VPoint2D(200, 100),
                              VPoint2D(50, 50), VPoint2D(250, 50)})
        points.append_point(p);
    VMesh mesh(points);
    mesh.update();
    VPoint2DVec pushed = points;
    pushed[8] = VPoint2D(50, -10);
    pushed[9] = VPoint2D(250, -30);
    ASSERT_NEAR(ImageMeshes::inq_folded_area(mesh, pushed), 0.5 * 100 * 10 + 0.5 * 100 * 30, 1e-9);
    EXPECT_NEAR(ImageMeshes::inq_largest_fold_area(mesh, pushed), 0.5 * 100 * 30, 1e-9);
    VPoint2DVec one = points;
    one[8] = VPoint2D(50, -10);
    EXPECT_NEAR(ImageMeshes::inq_largest_fold_area(mesh, one), 0.5 * 100 * 10, 1e-9);
    VPoint2DVec mirrored;
    for (int i = 0; i < points.size(); ++i)
        mirrored.append_point(VPoint2D(-points[i].x, points[i].y));
    EXPECT_NEAR(ImageMeshes::inq_largest_fold_area(mesh, mirrored), 300.0 * 100.0, 1e-9);
    EXPECT_EQ(ImageMeshes::inq_largest_fold_area(mesh, points), 0.0);
    EXPECT_EQ(ImageMeshes::inq_largest_fold_area(mesh, VPoint2DVec()), 0.0);
}

// The folded area kept with the final mesh is the measure of the final mesh against the
// base mesh, after every change of the final mesh, and none after a rebuild.
TEST_F(ImageMeshesTest, FoldedFinalAreaFollowsTheFinalMesh)
{
    make_project(400, 300, false);
    meshes->rebuild_meshes({});
    const VPoint2DVec base = meshes->inq_base_vertices();
    meshes->set_warp_mesh(base, true);
    EXPECT_EQ(meshes->inq_folded_final_area(), 0.0);
    VPoint2DVec pushed = base;
    int moved = -1;
    for (int i = 0; i < base.size(); ++i)
        if (base[i].x == 150 && base[i].y == 150)
            moved = i;
    ASSERT_GE(moved, 0);
    pushed[moved] = VPoint2D(170, 150);
    meshes->set_warp_mesh(pushed, true);
    const double folded = ImageMeshes::inq_folded_area(meshes->inq_base_mesh(), meshes->inq_final_vertices());
    EXPECT_GT(folded, 10.0);
    EXPECT_EQ(meshes->inq_folded_final_area(), folded);
    EXPECT_EQ(meshes->inq_largest_fold_final_area(),
              ImageMeshes::inq_largest_fold_area(meshes->inq_base_mesh(), meshes->inq_final_vertices()));
    EXPECT_GT(meshes->inq_largest_fold_final_area(), 0.0);
    // Brush offsets that take the push back again.
    VPoint2DVec back = VPoint2DVec::zeros(base.size());
    back[moved] = VPoint2D(-20, 0);
    meshes->set_brush_offsets(back, true);
    EXPECT_EQ(meshes->inq_folded_final_area(), 0.0);
    meshes->set_brush_offsets(VPoint2DVec::zeros(base.size()), true);
    EXPECT_EQ(meshes->inq_folded_final_area(), folded);
    meshes->rebuild_meshes({});
    EXPECT_EQ(meshes->inq_folded_final_area(), 0.0);
    EXPECT_EQ(meshes->inq_largest_fold_final_area(), 0.0);
}

// The contours handed to the transform contain every base vertex that lies
// on them (here also where a constraint line crosses the outline), in order
// along the outline; target contours of an unedited person are the same.
TEST_F(ImageMeshesTest, WarpContoursHoldTheVerticesOnThem)
{
    make_project(400, 700, true);
    const std::vector<VLineSegment2D> lines = {VLineSegment2D(VPoint2D(60.5, 400.5), VPoint2D(330.5, 420.5))};
    meshes->rebuild_meshes(lines);
    const VContourVec plain = inq_matched_body_contours(false, *project->inq_body_models(),
                                                        *project->inq_target_body_models(), false);
    const VContourVec original = meshes->inq_warp_contours(false);
    ASSERT_EQ(original.size(), plain.size());
    const VPoint2DVec& v = meshes->inq_base_vertices();
    int crossings = 0;
    for (int c = 0; c < plain.size(); ++c) {
        SCOPED_TRACE(c);
        // Each point of the result lies on the plain contour, at a parameter
        // that never goes back.
        const VContour& with = original[c];
        double last = -1;
        for (int k = 0; k < with.size(); ++k) {
            double dist = 1;
            const double t = plain[c].inq_closest_param(with.inq_point(static_cast<unsigned>(k)), &dist);
            EXPECT_LT(dist, 1e-9);
            EXPECT_GE(t, last - 1e-9) << k;
            last = t;
        }
        // Every vertex on the plain contour is a point of the result; the
        // result has one more point per such vertex.
        int on = 0;
        for (int i = 0; i < v.size(); ++i) {
            double best = std::numeric_limits<double>::max();
            const VLineSegment2DVec segments = plain[c].inq_line_segments();
            for (int s = 0; s < segments.size(); ++s)
                best = std::min(best, dist_to_segment(v[i], segments[s].inq_point_1(), segments[s].inq_point_2()));
            if (best >= 1e-6)
                continue;
            ++on;
            if (plain[c].inq_points().inq_min_dist(v[i]) > 1e-6)
                ++crossings;
            EXPECT_LT(with.inq_points().inq_min_dist(v[i]), 1e-9) << i;
        }
        EXPECT_EQ(with.size(), plain[c].size() + on);
    }
    EXPECT_GT(crossings, 0);

    const VContourVec target = meshes->inq_warp_contours(true);
    ASSERT_EQ(target.size(), original.size());
    for (int c = 0; c < original.size(); ++c)
        expect_same_points(target[c].inq_points(), original[c].inq_points(), 1e-9);
}

// A second rebuild over an unchanged project keeps the mesh and the brush
// offsets; one with a new constraint line keeps the offsets of the grid
// points kept in both and gives a point on the new line the offset of the
// old vertex nearest to it.
TEST_F(ImageMeshesTest, RebuildCarriesBrushOffsets)
{
    make_project(400, 700, true);
    meshes->rebuild_meshes({});
    const VPoint2DVec first = meshes->inq_base_vertices();
    const VArrayInt first_mask = meshes->inq_grid_mask();
    const VPoint2DVec offsets = random_offsets(first.size(), 21, 5.0);
    meshes->set_brush_offsets(offsets, false);

    meshes->rebuild_meshes({});
    expect_same_points(meshes->inq_base_vertices(), first, 0.0);
    // Grid vertices keep their offsets; an added vertex takes that of an old
    // vertex within 1 pixel (the first the scan from the last meets, which
    // need not be itself where outline points lie closer than a pixel).
    int kept = 0;
    for (int i = 0; i < first_mask.inq_no_elements(); ++i)
        kept += first_mask.inq(i);
    const VPoint2DVec& again = meshes->inq_brush_offsets();
    ASSERT_EQ(again.size(), offsets.size());
    for (int i = 0; i < kept; ++i)
        expect_near(again[i], offsets[i], 0.0, "grid vertex");
    for (int i = kept; i < first.size(); ++i) {
        bool found = false;
        for (int o = 0; o < first.size() && !found; ++o)
            found = first[o].inq_squared_dist(first[i]) < 1 && again[i].x == offsets[o].x && again[i].y == offsets[o].y;
        EXPECT_TRUE(found) << i;
    }

    const std::vector<VLineSegment2D> lines = {VLineSegment2D(VPoint2D(20.25, 600.25), VPoint2D(380.25, 600.25))};
    meshes->rebuild_meshes(lines);
    const VPoint2DVec& second = meshes->inq_base_vertices();
    const VArrayInt& second_mask = meshes->inq_grid_mask();
    const VPoint2DVec& carried = meshes->inq_brush_offsets();
    ASSERT_EQ(carried.size(), second.size());
    int j = 0;
    int k = 0;
    int both = 0;
    for (int i = 0; i < first_mask.inq_no_elements(); ++i) {
        if (second_mask.inq(i) == 1) {
            if (first_mask.inq(i) == 1) {
                expect_near(second[j], first[k], 0.0, "same grid point");
                expect_near(carried[j], offsets[k], 0.0, "its offset");
                ++both;
            }
            ++j;
        }
        k += first_mask.inq(i);
    }
    EXPECT_GT(both, 100);
    // The line's end point (20.25, 600.25) is a new vertex; the old vertex
    // nearest to it is the grid point (20, 600).
    int end = -1;
    for (int i = j; i < second.size(); ++i)
        if (second[i].x == 20.25 && second[i].y == 600.25)
            end = i;
    ASSERT_GE(end, 0);
    int old_grid = -1;
    for (int i = 0; i < first.size(); ++i)
        if (first[i].x == 20 && first[i].y == 600)
            old_grid = i;
    ASSERT_GE(old_grid, 0);
    expect_near(carried[end], offsets[old_grid], 0.0, "line end");
}

// The bulge-correction bands of the target models drop the grid points
// inside them: here two bands of hand-placed sections away from the person,
// rectangles whose grid points are counted by hand (grid spacing 10).
TEST_F(ImageMeshesTest, GridSelectionDropsPointsInCorrectionBands)
{
    make_project(400, 700, true);
    // Section 1 ... 5 of the first contour at full proportion: the band runs
    // from y = 55.5 to the markup contour at y = 84.5, x from 315.3 to 363.3.
    // Section 1 ... 4 of the second at half: from y = 25.5 half-way to the
    // markup at 85.5, x from 25.3 to 61.3.
    VContour e1(false), m1(false), e2(false), m2(false);
    for (int k = 0; k < 8; ++k) {
        e1.append_point(VPoint2D(303.3 + 12 * k, 55.5));
        m1.append_point(VPoint2D(303.3 + 12 * k, 84.5));
        e2.append_point(VPoint2D(13.3 + 12 * k, 25.5));
        m2.append_point(VPoint2D(13.3 + 12 * k, 85.5));
    }
    BodyContours& record = project->inq_target_body_model(0)->inq_contours();
    VContourVec estimated(e1, e2);
    VContourVec markup(m1, m2);
    record.set_bulges(estimated, markup, {}, {});
    VArray full(8, 1);
    VArray half(8, 1);
    for (int k = 1; k <= 5; ++k)
        full(k) = 1.0;
    for (int k = 1; k <= 4; ++k)
        half(k) = 0.5;
    ASSERT_TRUE(record.set_proportions(0, full));
    ASSERT_TRUE(record.set_proportions(1, half));

    const VPoint2DVec g = grid();
    meshes->select_grid_points(g, {}, {});
    const VArrayInt& mask = meshes->inq_grid_mask();
    ASSERT_EQ(mask.inq_no_elements(), g.size());
    const auto in_band = [](const VPoint2D& p) {
        return (p.x > 315.3 && p.x < 363.3 && p.y > 55.5 && p.y < 84.5) ||
               (p.x > 25.3 && p.x < 61.3 && p.y > 25.5 && p.y < 55.5);
    };
    int dropped = 0;
    for (int i = 0; i < g.size(); ++i) {
        EXPECT_EQ(mask.inq(i), i >= 4 && in_band(g[i]) ? 0 : 1) << g[i].x << ", " << g[i].y;
        dropped += 1 - mask.inq(i);
    }
    EXPECT_EQ(dropped, 5 * 3 + 4 * 3);

    // The rebuilt mesh takes the corrected sections' points as mesh lines, or
    // with the markup flag the whole markup contours.
    for (bool use_markup : {false, true}) {
        SCOPED_TRACE(use_markup);
        meshes->set_use_markup_contours(use_markup);
        meshes->rebuild_meshes({});
        const VPoint2DVec& v = meshes->inq_base_vertices();
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(v.contains(e1.inq_point(k)), !use_markup && k >= 1 && k <= 5) << k;
            EXPECT_EQ(v.contains(m1.inq_point(k)), use_markup) << k;
            EXPECT_EQ(v.contains(m2.inq_point(k)), use_markup) << k;
        }
    }
}

// Face points become base vertices; the face warper's offsets carry them to
// their warped positions in the final mesh.
TEST_F(ImageMeshesTest, FacePointsCarryTheirVertices)
{
    make_project(400, 700, true);
    VPoint2DVec face;
    for (int k = 0; k < 12; ++k) {
        const double a = 2 * 3.141592653589793 * k / 12;
        face.append_point(VPoint2D(200.25 + 18 * std::cos(a), 70.25 + 22 * std::sin(a)));
    }
    ImageWarperFace* warper = meshes->inq_face_warper();
    warper->set_original_face_points(face);
    warper->set_face_outline_indices(VArrayInt(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    meshes->rebuild_meshes({});
    const VPoint2DVec base = meshes->inq_base_vertices();
    for (int k = 0; k < face.size(); ++k)
        EXPECT_EQ(base.inq_index_of(face[k]) >= 0, true) << k;

    meshes->set_warp_mesh(base, false);
    const VPoint2DVec moved = shifted(face, VPoint2D(1.5, -2.0));
    warper->set_warped_face_points(moved);
    const VPoint2DVec& final_vertices = meshes->inq_final_vertices();
    for (int k = 0; k < face.size(); ++k)
        expect_near(final_vertices[base.inq_index_of(face[k])], moved[k], 1e-9, "face vertex");
}
