// Mesh fold repair: a grid mesh with one point dragged across its neighbours has crossing
// edges before and none after (checked by brute force over every pair of mesh edges); an
// untangled mesh comes back unchanged up to rounding; the mirror rule; the candidate list
// is kept while the reference and triangles stay, and never pairs edges sharing a point.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "FaceRetouch/ColourModel/B3FoldRepair.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

namespace {

constexpr int SIDE = 6;
constexpr int N = SIDE * SIDE;
constexpr double CELL = 20.0;

ZIntVector grid_reference()
{
    ZIntVector r(2 * N);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            r[2 * (y * SIDE + x)] = int(40 + x * CELL);
            r[2 * (y * SIDE + x) + 1] = int(30 + y * CELL);
        }
    return r;
}

ZIntVector grid_triangles()
{
    std::vector<int32_t> t;
    for (int y = 0; y + 1 < SIDE; ++y)
        for (int x = 0; x + 1 < SIDE; ++x) {
            const int a = y * SIDE + x, b = a + 1, c = a + SIDE, d = c + 1;
            t.insert(t.end(), {a, b, d, a, d, c});
        }
    return ZIntVector(t);
}

// The reference grid turned by 0.3 radians, scaled by 1.7 and moved: a similarity, so no
// edge crosses.
ZVector photo_points(const ZIntVector& r)
{
    ZVector p(2 * N);
    const double c = std::cos(0.3) * 1.7, s = std::sin(0.3) * 1.7;
    for (int i = 0; i < N; ++i) {
        const double x = r[2 * i], y = r[2 * i + 1];
        p[2 * i] = c * x - s * y + 310.5;
        p[2 * i + 1] = s * x + c * y - 12.25;
    }
    return p;
}

// Every pair of distinct mesh edges that share no point and cross.
int brute_force_crossings(const ZVector& p, const ZIntVector& t)
{
    std::set<std::pair<int, int>> edges;
    for (int k = 0; k < t.inq_count(); k += 3) {
        const int v[3] = {t[k], t[k + 1], t[k + 2]};
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                edges.insert({std::min(v[a], v[b]), std::max(v[a], v[b])});
    }
    const std::vector<std::pair<int, int>> list(edges.begin(), edges.end());
    int crossings = 0;
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j) {
            const auto [a, b] = list[i];
            const auto [c, d] = list[j];
            if (a == c || a == d || b == c || b == d)
                continue;
            // Proper crossing by orientation signs (independent of the repair's test).
            auto orient = [&](int o, int q, int r) {
                return (p[2 * q] - p[2 * o]) * (p[2 * r + 1] - p[2 * o + 1]) -
                       (p[2 * q + 1] - p[2 * o + 1]) * (p[2 * r] - p[2 * o]);
            };
            const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
            if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
                ++crossings;
        }
    return crossings;
}

}  // namespace

TEST(B3FoldRepair, SegmentTestTable)
{
    struct Case
    {
        double a[2], b[2], c[2], d[2];
        bool cross;
    } cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},     // an X
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false},      // parallel
        {{0, 0}, {10, 10}, {10, 10}, {20, 0}, false},   // touching at an end: u = 1 is not inside
        {{0, 0}, {4, 4}, {6, 0}, {10, -4}, false},      // lines cross outside both segments
        {{0, 0}, {10, 0}, {5, -1}, {5, 1}, true},       // a short bar across
        {{0, 0}, {10, 0}, {5, 0}, {15, 0}, false},      // collinear overlap: determinant 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(segments_cross(c.a[0], c.a[1], c.b[0], c.b[1], c.c[0], c.c[1], c.d[0], c.d[1]), c.cross)
            << c.a[0] << "," << c.a[1] << " - " << c.b[0] << "," << c.b[1];
}

TEST(B3FoldRepair, UntangledMeshComesBackUnchanged)
{
    const ZIntVector r = grid_reference();
    const ZIntVector t = grid_triangles();
    const ZVector p0 = photo_points(r);
    ZVector p(p0);
    B3FoldRepair repair;
    EXPECT_FALSE(repair.repair(p, r, t, false, 0.0));
    for (int i = 0; i < 2 * N; ++i)
        EXPECT_NEAR(p[i], p0[i], 1e-9) << i;
    // Edges that share a point are never a candidate pair.
    for (const auto& c : repair.inq_candidates()) {
        EXPECT_NE(c.i0, c.i2);
        EXPECT_NE(c.i0, c.i3);
        EXPECT_NE(c.i1, c.i2);
        EXPECT_NE(c.i1, c.i3);
    }
    EXPECT_FALSE(repair.inq_candidates().empty());
}

TEST(B3FoldRepair, DraggedPointIsUntangled)
{
    const ZIntVector r = grid_reference();
    const ZIntVector t = grid_triangles();
    for (double reach : {0.01, 0.1, 1.0}) {
        ZVector p = photo_points(r);
        // Point (2, 2) dragged across (3, 2) and (3, 3) to beyond (4, 3).
        const int dragged = 2 * SIDE + 2;
        const int target = 3 * SIDE + 4;
        p[2 * dragged] = p[2 * target] + 7.0;
        p[2 * dragged + 1] = p[2 * target + 1] + 5.0;
        ASSERT_GT(brute_force_crossings(p, t), 0);
        B3FoldRepair repair;
        EXPECT_TRUE(repair.repair(p, r, t, false, reach));
        EXPECT_EQ(brute_force_crossings(p, t), 0) << "reach " << reach;
        for (int i = 0; i < 2 * N; ++i)
            ASSERT_TRUE(std::isfinite(p[i]));
    }
}

TEST(B3FoldRepair, MirrorFlagMirrorsTheRepairOfTheMirroredInput)
{
    const ZIntVector r = grid_reference();
    const ZIntVector t = grid_triangles();
    ZVector p = photo_points(r);
    p[2 * 14] += 45.0;
    p[2 * 14 + 1] -= 30.0;
    ZVector mirrored(p);
    for (int i = 0; i < N; ++i)
        mirrored[2 * i] = -mirrored[2 * i];

    B3FoldRepair a;
    ZVector with_flag(p);
    const bool moved_a = a.repair(with_flag, r, t, true, 0.05);
    B3FoldRepair b;
    ZVector plain(mirrored);
    const bool moved_b = b.repair(plain, r, t, false, 0.05);
    EXPECT_EQ(moved_a, moved_b);
    for (int i = 0; i < N; ++i) {
        EXPECT_NEAR(with_flag[2 * i], -plain[2 * i], 1e-9);
        EXPECT_NEAR(with_flag[2 * i + 1], plain[2 * i + 1], 1e-9);
    }
}

TEST(B3FoldRepair, CandidatesKeptUntilReferenceOrTrianglesChange)
{
    const ZIntVector r = grid_reference();
    const ZIntVector t = grid_triangles();
    B3FoldRepair repair;
    ZVector p = photo_points(r);
    repair.repair(p, r, t, false, 0.0);
    repair.repair(p, r, t, false, 0.0);
    EXPECT_EQ(repair.inq_builds(), 1);
    ZIntVector r2(r);
    r2[0] += 1;
    repair.repair(p, r2, t, false, 0.0);
    EXPECT_EQ(repair.inq_builds(), 2);
    // Edge counts: each ordered pair as the triangles list it ((i, j) and (j, i) are
    // separate entries) counts at both ends. Here a cell's lower-right triangle lists its
    // bottom edge right to left, and the cell below lists the same edge left to right.
    int total = 0;
    for (int i = 0; i < N; ++i)
        total += repair.inq_edge_counts()[i];
    const int cells = (SIDE - 1) * (SIDE - 1);
    const int undirected = 2 * SIDE * (SIDE - 1) + cells;  // grid edges plus one diagonal a cell
    const int listed_both_ways = (SIDE - 1) * (SIDE - 2);  // inner horizontal edges
    const int edges = undirected + listed_both_ways;
    EXPECT_EQ(total, 2 * edges);
}

TEST(B3FoldRepair, RefusedInputsChangeNothing)
{
    const ZIntVector r = grid_reference();
    const ZIntVector t = grid_triangles();
    B3FoldRepair repair;
    // All points at one place: the alignment cannot be solved, or moves nothing.
    ZVector same(2 * N);
    same.fill(5.0);
    ZVector copy(same);
    repair.repair(copy, r, t, false, 0.0);
    for (int i = 0; i < 2 * N; ++i)
        EXPECT_TRUE(std::isfinite(copy[i]));
    // A reference of another length and a triangle index outside the points.
    ZVector p = photo_points(r);
    const ZVector p0(p);
    EXPECT_FALSE(repair.repair(p, ZIntVector(r, 0, 2 * N - 2), t, false, 0.0));
    ZIntVector bad(t);
    bad[4] = N;
    EXPECT_FALSE(repair.repair(p, r, bad, false, 0.0));
    EXPECT_TRUE(p == p0);
}
