// The face model's deformation mesh on a drawn face in a 1000 x 800 photograph: the
// border points, triangles that cover the frame without folds or gaps, the face outline
// and the inner lips as edges, the twelve mouth-strip triangles, and no mouth constraints
// for collapsed lips.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MeshData.h"
#include "FaceRetouch/tests/ZbTestWriter.h"
#include "Vision/OrvixVisionLib/Geometry/VConstrainedDelaunay.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

namespace {

// Draws an artificial face, has B3FaceModel build its mesh from it and checks the geometry and
// index order of the result. The markup goes in first, then the frame size through
// regularise_markup, and only then are the mesh points built. Triangles refer to mesh vertices,
// while the drawing works with point numbers, so the checks go through the vertex map. A counting
// triangulator shows which mouth constraints are requested, and the last test repeats the build
// with a template frame.
const int OUTLINE[24] = {496, 497, 498, 492, 475, 474, 473, 469, 422, 371, 347, 346,
                         345, 344, 343, 372, 416, 472, 476, 477, 478, 486, 494, 495};
// Both lips run in the same direction and share their end points 356 and 359, so equal positions
// face each other across the mouth.
const int UPPER[7] = {356, 389, 388, 387, 390, 391, 359};
const int LOWER[7] = {356, 357, 362, 360, 361, 358, 359};
const int FIVE[5] = {382, 383, 384, 385, 386};

// The prefix is four characters long, which is why substr(4) below gets the number back: 496
// becomes ##00496.
std::string name_of(int number) { return "##00" + std::to_string(number); }

// Outline on an ellipse, inner lips as two arcs (collapsed: one arc), the mouth interior
// on the middle line, every other point on a small ellipse above the mouth.
std::unique_ptr<ZbData> drawn_face(bool collapsed)
{
    const double pi = std::acos(-1.0);
    auto z = std::make_unique<ZbData>();
    z->markup = std::make_unique<MarkupData>();
    z->mesh = std::make_unique<MeshData>();
    std::set<int> placed;
    auto put = [&](int number, double x, double y) {
        z->markup->add_point(MarkupPoint(ZString(name_of(number).c_str()), ZDoublePoint(x, y)));
        placed.insert(number);
    };
    for (int b = 0; b < 24; ++b) {
        // The first point is at (500, 100) and each step turns 15 degrees, reaching (700, 400) at
        // b = 6. Neighbours in the table are thus neighbours on the ellipse.
        const double a = -pi / 2 + 2 * pi * b / 24;
        put(OUTLINE[b], 500 + 200 * std::cos(a), 400 + 300 * std::sin(a));
    }
    for (int k = 0; k < 7; ++k) {
        const double x = 580 - 160.0 * k / 6;
        // In the middle, k = 3, the lips are 15 above and below y = 550. Collapsed, both lie on
        // that line.
        const double open = collapsed ? 0.0 : 15 * std::sin(pi * k / 6);
        put(UPPER[k], x, 550 - open);
        // The two corners were already placed with the upper lip and must not be added twice.
        if (k > 0 && k < 6)
            put(LOWER[k], x, 550 + open);
    }
    // The shift of 3 keeps these points off the lip points, which have the same spacing and, when
    // collapsed, the same y.
    for (int k = 0; k < 5; ++k)
        put(FIVE[k], 580 - 160.0 * (k + 1) / 6 + 3, 550);
    std::vector<int> rest;
    for (const std::string& n : ZbTestWriter::face_point_names())
        if (!placed.count(std::stoi(n.substr(4))))
            rest.push_back(std::stoi(n.substr(4)));
    for (size_t i = 0; i < rest.size(); ++i) {
        const double a = 2 * pi * double(i) / double(rest.size());
        // This ellipse ends at y = 430, clear of the upper lip at 535, and the even spacing keeps
        // the points distinct.
        put(rest[i], 500 + 150 * std::cos(a), 330 + 100 * std::sin(a));
    }
    return z;
}

// Counts the constrained segments it is given.
class CountingTriangulator : public OrvixVisionLib::VConstrainedDelaunay
{
public:
    using VConstrainedDelaunay::VConstrainedDelaunay;
    bool insert_segment(const OrvixVisionLib::VLineSegment2D& segment) override
    {
        // Counted before forwarding, so a segment the base class refuses is counted too.
        ++segments;
        return VConstrainedDelaunay::insert_segment(segment);
    }
    int segments = 0;
};

double area(const ZVector& p, int a, int b, int c)
{
    // The sign follows the winding order, so the caller takes the absolute value. The corners (0,
    // 0), (1000, 0), (1000, 800) give 400000, half the frame.
    return 0.5 * ((p[2 * b] - p[2 * a]) * (p[2 * c + 1] - p[2 * a + 1]) -
                  (p[2 * c] - p[2 * a]) * (p[2 * b + 1] - p[2 * a + 1]));
}

} // namespace

TEST(B3FaceMesh, BorderTrianglesOutlineAndMouthStrip)
{
    auto z = drawn_face(false);
    B3FaceModel model;
    model.set_markup(*z);
    model.regularise_markup(1000, 800);   // no shape model: only the frame size is taken
    model.build_mesh_points();

    const ZVector& points = model.inq_mesh_points();
    const int p = model.inq_point_count();
    // There are 40 border vertices besides the p face points, with x and y stored in turn.
    ASSERT_EQ(points.inq_count(), 2 * (40 + p));
    // The four corners come first, then the point a tenth of the way along each side, going round
    // the frame: (100, 0), (1000, 80), (900, 800), (0, 720).
    const double first[8][2] = {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}, {100, 0}, {1000, 80}, {900, 800}, {0, 720}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(points[2 * k], first[k][0]) << k;
        EXPECT_EQ(points[2 * k + 1], first[k][1]) << k;
    }

    const ZIntVector& t = model.inq_mesh_triangles();
    ASSERT_EQ(t.inq_count() % 3, 0);
    const int strip = 36;
    ASSERT_GT(t.inq_count(), strip);
    // The twelve strip triangles sit at the end of the list. They are left out of the area sum
    // because the others already cover the frame, mouth included.
    const int plain = t.inq_count() - strip;
    double sum = 0.0;
    std::set<std::pair<int, int>> edges;
    for (int i = 0; i < plain; i += 3) {
        const double a = std::fabs(area(points, t[i], t[i + 1], t[i + 2]));
        EXPECT_GT(a, 1e-9) << "triangle " << i / 3 << " has no area";
        sum += a;
        for (int e = 0; e < 3; ++e) {
            const int u = t[i + e], v = t[i + (e + 1) % 3];
            // The smaller index goes first, so an edge shared by two triangles is one entry
            // whichever way each runs along it.
            edges.insert({std::min(u, v), std::max(u, v)});
        }
    }
    // A gap would make the sum too small and a fold would make it too large.
    EXPECT_NEAR(sum, 1000.0 * 800.0, 1e-6);

    const ZShortVector& map = model.inq_mesh_vertex_map();
    // Goes from name to markup index to mesh vertex, since triangles don't use markup indices.
    auto vertex = [&](int number) { return int(map[model.inq_point_index(ZString(name_of(number).c_str()))]); };
    for (int b = 0; b < 24; ++b) {
        // The modulo joins the last outline point to the first, so the closing segment is checked
        // as well.
        const int u = vertex(OUTLINE[b]), v = vertex(OUTLINE[(b + 1) % 24]);
        EXPECT_TRUE(edges.count({std::min(u, v), std::max(u, v)})) << "outline segment " << b;
    }
    // The inner lips are constrained: each lip segment is an edge.
    for (int k = 0; k < 6; ++k)
        for (const int* line : {UPPER, LOWER}) {
            const int u = vertex(line[k]), v = vertex(line[k + 1]);
            EXPECT_TRUE(edges.count({std::min(u, v), std::max(u, v)})) << "lip segment " << k;
        }

    // The strip: (u0, u1, l1), then (uk, uk+1, lk+1), (uk, lk, lk+1) for k = 1 .. 5, and
    // (u5, l5, l6).
    std::vector<int> want;
    auto u = [&](int k) { return vertex(UPPER[k]); };
    auto l = [&](int k) { return vertex(LOWER[k]); };
    want = {u(0), u(1), l(1)};
    for (int k = 1; k <= 5; ++k) {
        want.insert(want.end(), {u(k), u(k + 1), l(k + 1)});
        want.insert(want.end(), {u(k), l(k), l(k + 1)});
    }
    want.insert(want.end(), {u(5), l(5), l(6)});
    // The list holds 3 + 5 * 6 + 3 = 36 indices, and the comparison below fixes their order as
    // well as their content.
    ASSERT_EQ(want.size(), size_t(strip));
    for (int i = 0; i < strip; ++i)
        EXPECT_EQ(t[plain + i], want[size_t(i)]) << i;

    // Undeformed: the deformed points are the mesh points.
    const ZVector& deformed = model.inq_deformed_mesh_points();
    ASSERT_EQ(deformed.inq_count(), points.inq_count());
    for (int i = 0; i < points.inq_count(); ++i)
        EXPECT_EQ(deformed[i], points[i]);
}

TEST(B3FaceMesh, CollapsedLipsGetNoMouthConstraints)
{
    using namespace OrvixVisionLib;
    for (bool collapsed : {false, true}) {
        SCOPED_TRACE(collapsed ? "collapsed" : "open");
        auto z = drawn_face(collapsed);
        B3FaceModel model;
        model.set_markup(*z);
        model.regularise_markup(1000, 800);
        model.build_mesh_points();
        const ZVector& points = model.inq_mesh_points();
        auto vp = [&](int k) { return VPoint2D(points[2 * k], points[2 * k + 1]); };
        // The frame corners are mesh points 0 to 3 and start the triangulation. The rest follow
        // from 4 on, so the lip points are present before any segment joins them.
        CountingTriangulator triangulator(vp(0), vp(1), vp(2), vp(3));
        for (int k = 4; k < points.inq_count() / 2; ++k)
            triangulator.insert_point(vp(k));
        model.add_mouth_constraints(triangulator, false);
        // Open lips give six segments each, 12 in all.
        EXPECT_EQ(triangulator.segments, collapsed ? 0 : 12);
        // The free form inserts points only.
        triangulator.segments = 0;
        // The same triangulator is used again, so its counter has to be cleared before this call.
        model.add_mouth_constraints(triangulator, true);
        EXPECT_EQ(triangulator.segments, 0);
    }
}

TEST(B3FaceMesh, ReferencePointsInTheTemplateFrame)
{
    auto z = drawn_face(false);
    const int p = z->markup->inq_point_count();
    z->point_visibility = ZShortVector(p);
    for (int i = 0; i < p; ++i)
        z->point_visibility[i] = 1;
    z->further_vectors[4] = ZVector(2 * p);
    // Each point gets its own pair, (10, 21) then (12, 23) and so on, so a mix-up of points or
    // coordinates would show.
    for (int i = 0; i < 2 * p; ++i)
        z->further_vectors[4][i] = i % 2 ? 20 + i : 10 + i;
    B3FaceModel model;
    model.take_model_tables(*z);
    model.set_markup(*z);
    model.regularise_markup(1000, 800);
    model.build_mesh_points();
    EXPECT_EQ(model.inq_reference_mesh_points().inq_count(), 0) << "no template frame yet";
    model.set_template_frame_size(300, 200);
    // The mesh has already been built once, so it is marked dirty before the build that is to fill
    // the reference points.
    model.mark_mesh_dirty();
    model.build_mesh_points();
    const ZVector& r = model.inq_reference_mesh_points();
    ASSERT_EQ(r.inq_count(), model.inq_mesh_points().inq_count());
    // The border follows the same tenths rule in the 300 x 200 template frame, giving steps of 30
    // and 20.
    const double first[8][2] = {{0, 0}, {300, 0}, {300, 200}, {0, 200}, {30, 0}, {300, 20}, {270, 200}, {0, 180}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(r[2 * k], first[k][0]);
        EXPECT_EQ(r[2 * k + 1], first[k][1]);
    }
    const ZShortVector& map = model.inq_mesh_vertex_map();
    for (int i = 0; i < p; ++i) {
        // The table is in markup order and the reference points in mesh vertex order, so only the
        // left side goes through the map.
        EXPECT_EQ(r[2 * map[i]], z->further_vectors[4][2 * i]);
        EXPECT_EQ(r[2 * map[i] + 1], z->further_vectors[4][2 * i + 1]);
    }
}
