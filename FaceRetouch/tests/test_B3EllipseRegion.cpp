// Iris ellipse regions: the ring weight against a direct evaluation in unit-circle
// coordinates, derivation for a render level through a mesh against barycentric mapping
// done here, and quarter turns.

#include <gtest/gtest.h>

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "Utility/Geometry/ZDoublePoint.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

bool same_bits(const B3EllipseRegion& a, const B3EllipseRegion& b)
{
    const double fa[] = {a.centre_x, a.centre_y, a.inner_ratio, a.inner_ratio_sq, a.axis1_x, a.axis1_y,
                         a.axis2_x, a.axis2_y, a.aux_x, a.aux_y, a.det};
    const double fb[] = {b.centre_x, b.centre_y, b.inner_ratio, b.inner_ratio_sq, b.axis1_x, b.axis1_y,
                         b.axis2_x, b.axis2_y, b.aux_x, b.aux_y, b.det};
    return std::memcmp(fa, fb, sizeof fa) == 0 && a.valid == b.valid;
}

// Weight by the ring's definition: the pixel's offset solved through the axis matrix with
// Cramer's rule written out independently, then the radial falloffs.
double reference_weight(const B3EllipseRegion& r, int x, int y)
{
    // The later division needs axes with a non-zero determinant, which the caller ensures by
    // drawing perpendicular axes at least 4 long.
    const double ox = x - r.centre_x, oy = y - r.centre_y;
    // [a1x a2x; a1y a2y] (u, v) = (ox, oy)
    const double d = r.axis1_x * r.axis2_y - r.axis2_x * r.axis1_y;
    const double u = (ox * r.axis2_y - r.axis2_x * oy) / d;
    const double v = (r.axis1_x * oy - ox * r.axis1_y) / d;
    const double rad = std::hypot(u, v);
    // The weight drops by 1 for each 0.1 of radius outside the edge, so a radius of 1.05 gives 0.5
    // and 1.1 or more gives 0.
    if (rad > 1)
        return std::max(0.0, 1 - 10 * (rad - 1));
    if (rad * rad >= r.inner_ratio_sq)
        return 1;
    // The inner falloff has the same slope. With an inner ratio of 0.5, a radius of 0.48 gives 0.8
    // and 0.4 gives 0.
    return std::max(0.0, 1 - 10 * (r.inner_ratio - rad));
}

} // namespace

TEST(B3EllipseRegion, CircleExampleWeights)
{
    B3EllipseRegion r;
    r.set_circle(500, 500, 100, 50, false);
    EXPECT_EQ(r.valid, 1);
    EXPECT_DOUBLE_EQ(r.inner_ratio, 0.5);
    EXPECT_DOUBLE_EQ(r.inner_ratio_sq, 0.25);
    EXPECT_DOUBLE_EQ(r.det, 10000);
    struct Case { int x, y; double weight; };
    // Offsets are divided by the radius of 100 before the falloff applies. For x = 545 the radius
    // is 0.45, so the weight is 1 - 10 * 0.05 = 0.5, and x = 605 gives the same from the outside.
    const Case cases[] = {
        {500, 500, 0.0}, {545, 500, 0.5}, {550, 500, 1.0}, {600, 500, 1.0}, {605, 500, 0.5},
        {610, 500, 0.0}, {700, 500, 0.0}, {500, 455, 0.5}, {500, 395, 0.5}, {400, 500, 1.0},
        {540, 500, 0.0}, {548, 500, 0.8},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(r.ring_weight(c.x, c.y), c.weight, 1e-9) << c.x << "," << c.y;
}

TEST(B3EllipseRegion, FlattenedCircleAndAxisAligned)
{
    B3EllipseRegion r;
    r.set_circle(10, 20, 40, 10, true);
    // The flattened form narrows the first axis to 0.3 of the radius, 0.3 * 40 = 12, and leaves
    // the second at 40.
    EXPECT_DOUBLE_EQ(r.axis1_x, 12);
    EXPECT_DOUBLE_EQ(r.axis2_y, 40);
    EXPECT_DOUBLE_EQ(r.det, 0.3 * 40 * 40);
    // Upright: the edge is 12 pixels to the side and 40 above.
    EXPECT_DOUBLE_EQ(r.ring_weight(22, 20), 1.0);
    EXPECT_DOUBLE_EQ(r.ring_weight(10, 60), 1.0);
    // An offset of 30 along the 12 pixel axis is a radius of 2.5, far beyond the falloff, so the
    // clamped result is exactly zero.
    EXPECT_EQ(r.ring_weight(40, 20), 0.0);

    B3EllipseRegion a;
    a.set_axis_aligned(3, 4, 20, 10, 5);
    // The inner size is taken relative to the first half-axis: 5 / 20 = 0.25, not 5 / 10.
    EXPECT_DOUBLE_EQ(a.inner_ratio, 0.25);
    EXPECT_DOUBLE_EQ(a.inner_ratio_sq, 0.0625);
    EXPECT_DOUBLE_EQ(a.det, 200);
    EXPECT_EQ(a.valid, 1);
}

TEST(B3EllipseRegion, ZeroDeterminantWeighsNothing)
{
    B3EllipseRegion r;
    EXPECT_EQ(r.ring_weight(0, 0), 0.0);
    r.set_circle(5, 5, 10, 5, false);
    r.axis2_x = r.axis1_x;   // axes no longer span the plane
    r.axis2_y = r.axis1_y;
    // The determinant is a stored field, so it must be refreshed after the axes are written
    // directly. With equal axes its two products cancel to exactly zero.
    r.update_det();
    EXPECT_EQ(r.det, 0.0);
    EXPECT_EQ(r.ring_weight(5, 5), 0.0);
    // Before the axes were changed, this pixel had radius 0.7 and lay on the ring, so the zero
    // comes from the determinant alone.
    EXPECT_EQ(r.ring_weight(12, 5), 0.0);
}

TEST(B3EllipseRegion, RingWeightOverTurnedEllipsesMatchesDirectEvaluation)
{
    std::mt19937 rng(82);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586), len(4, 30), ratio(0, 1);
    for (int trial = 0; trial < 20; ++trial) {
        B3EllipseRegion r;
        const double t = angle(rng), l1 = len(rng), l2 = len(rng);
        r.centre_x = 40.25;
        r.centre_y = 37.5;
        // The second axis is the first one's direction turned by 90 degrees, so the determinant is
        // l1 * l2 whatever the angle, at least 16.
        r.axis1_x = l1 * std::cos(t);
        r.axis1_y = l1 * std::sin(t);
        r.axis2_x = -l2 * std::sin(t);
        r.axis2_y = l2 * std::cos(t);
        r.inner_ratio = ratio(rng);
        r.inner_ratio_sq = r.inner_ratio * r.inner_ratio;
        r.update_det();
        int on_ring = 0;
        // The longest axis of 30 plus its falloff reaches 33 pixels from the centre, so the grid
        // holds the whole ring and pixels outside it.
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const double w = r.ring_weight(x, y);
                ASSERT_GE(w, 0.0);
                ASSERT_LE(w, 1.0);
                ASSERT_NEAR(w, reference_weight(r, x, y), 1e-9) << trial << ": " << x << "," << y;
                on_ring += w == 1.0;
            }
        // Two functions that both returned zero everywhere would agree, so some pixels must have
        // full weight.
        EXPECT_GT(on_ring, 0);
    }
}

TEST(B3EllipseRegion, FullPupilChangeMakesTheWholeIrisRing)
{
    B3EllipseRegion src;
    src.set_circle(100, 100, 20, 5, false);
    B3EllipseRegion r;
    r.set_scaled_from(src, 0, 0, 0, 0, 0, 0, 1, {}, {}, {});
    // A final scalar of 1 lifts the ratio from 5 / 20 to 1, leaving no flat band: the weight peaks
    // at the edge and falls off on both sides.
    EXPECT_DOUBLE_EQ(r.inner_ratio, 1.0);
    EXPECT_DOUBLE_EQ(r.ring_weight(120, 100), 1.0);
    EXPECT_NEAR(r.ring_weight(119, 100), 0.5, 1e-9);
    EXPECT_NEAR(r.ring_weight(121, 100), 0.5, 1e-9);
    EXPECT_EQ(r.ring_weight(100, 100), 0.0);
}

TEST(B3EllipseRegion, ScaledFromWithNothingToChangeReproducesTheSource)
{
    B3EllipseRegion src;
    src.set_axis_aligned(31.5, 17.25, 9, 7, 3);
    src.aux_x = 1.5;
    src.aux_y = -0.5;
    // The source is marked invalid on purpose; the derived region must come out valid all the
    // same.
    src.valid = 0;
    B3EllipseRegion r;
    r.set_scaled_from(src, 0, 0, 0, 0, 0, 0, 0, {}, {}, {});
    B3EllipseRegion expected = src;
    expected.valid = 1;
    EXPECT_TRUE(same_bits(r, expected));
    // Derived in place from itself.
    B3EllipseRegion self = src;
    // Source and destination are one object here, so the derivation must not read a field it has
    // already overwritten with something else.
    self.set_scaled_from(self, 0, 0, 0, 0, 0, 0, 0, {}, {}, {});
    EXPECT_TRUE(same_bits(self, expected));
}

TEST(B3EllipseRegion, ScaledFromCarriesTheCentreThroughTheMesh)
{
    // A square of two triangles and its warped copy; the centre lands by barycentric mapping.
    const std::vector<ZDoublePoint> from = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const std::vector<ZDoublePoint> to = {{10, 5}, {130, 0}, {120, 140}, {-5, 90}};
    const std::vector<int> tris = {0, 1, 2, 0, 2, 3};
    std::mt19937 rng(7);
    // Centres are drawn from beyond the square too, so that some fall in no triangle and keep
    // their shifted position.
    std::uniform_real_distribution<double> coord(-20, 120), off(-5, 5);
    int inside = 0;
    for (int trial = 0; trial < 200; ++trial) {
        B3EllipseRegion src;
        src.set_circle(coord(rng), coord(rng), 8, 2, false);
        src.aux_x = 2;
        src.aux_y = -4;
        const double dx = off(rng), dy = off(rng);
        const int level = trial % 3;
        const double ox = 3, oy = -2, s = 0.25, c = -0.5;
        B3EllipseRegion r;
        r.set_scaled_from(src, dx, dy, level, ox, oy, s, c, from, to, tris);

        // Expected: barycentric coordinates solved here, first containing triangle wins.
        const double px = src.centre_x + dx, py = src.centre_y + dy;
        // This stays the answer when no triangle contains the point.
        double ex = px, ey = py;
        for (size_t t = 0; t < tris.size(); t += 3) {
            const ZDoublePoint& a = from[tris[t]];
            const ZDoublePoint& b = from[tris[t + 1]];
            const ZDoublePoint& cc = from[tris[t + 2]];
            const double d = (b.x - a.x) * (cc.y - a.y) - (cc.x - a.x) * (b.y - a.y);
            const double l1 = ((px - a.x) * (cc.y - a.y) - (cc.x - a.x) * (py - a.y)) / d;
            const double l2 = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / d;
            const double l0 = 1 - l1 - l2;
            // The comparison is strict, so a point exactly on an edge belongs to neither
            // neighbour.
            if (l0 > 0 && l1 > 0 && l2 > 0) {
                const ZDoublePoint& A = to[tris[t]];
                const ZDoublePoint& B = to[tris[t + 1]];
                const ZDoublePoint& C = to[tris[t + 2]];
                // The point (75, 25) has weights 0.25, 0.5 and 0.25 in the first triangle and
                // lands at x = 2.5 + 65 + 30 = 97.5, y = 1.25 + 0 + 35 = 36.25.
                ex = l0 * A.x + l1 * B.x + l2 * C.x;
                ey = l0 * A.y + l1 * B.y + l2 * C.y;
                ++inside;
                break;
            }
        }
        const double f = std::pow(2.0, level);
        // The division comes before the offset, which is therefore in pixels of the render level:
        // 97.5 at level 1 becomes 48.75 - 3 = 45.75.
        EXPECT_NEAR(r.centre_x, ex / f - ox, 1e-9);
        EXPECT_NEAR(r.centre_y, ey / f - oy, 1e-9);
        // The axes grow by 1 + s and shrink with the level, but are not warped by the mesh. At
        // level 2 they are 10 / 4 = 2.5.
        EXPECT_DOUBLE_EQ(r.axis1_x, 8 * 1.25 / f);
        EXPECT_DOUBLE_EQ(r.axis2_y, 8 * 1.25 / f);
        EXPECT_DOUBLE_EQ(r.det, (8 * 1.25 / f) * (8 * 1.25 / f));
        EXPECT_DOUBLE_EQ(r.aux_x, 2 / f);
        EXPECT_DOUBLE_EQ(r.aux_y, -4 / f);
        // The expected ratio is -0.125, so a negative change may carry it below zero without
        // clamping.
        EXPECT_DOUBLE_EQ(r.inner_ratio, 1.5 * 0.25 - 0.5);
        EXPECT_DOUBLE_EQ(r.inner_ratio_sq, r.inner_ratio * r.inner_ratio);
        EXPECT_EQ(r.valid, 1);
    }
    EXPECT_GT(inside, 50);
    EXPECT_LT(inside, 200);
}

TEST(B3EllipseRegion, ScaledFromSkipsTrianglesNamingMissingPoints)
{
    const std::vector<ZDoublePoint> from = {{0, 0}, {100, 0}, {0, 100}};
    const std::vector<ZDoublePoint> to = {{0, 0}, {200, 0}};   // one point short
    B3EllipseRegion src;
    src.set_circle(10, 10, 5, 1, false);
    B3EllipseRegion r;
    // The centre lies inside the first triangle, but index 2 has no target point. The next two
    // triples hold -1 and 7, and the last two indices form no triangle, so the centre stays put.
    r.set_scaled_from(src, 0, 0, 0, 0, 0, 0, 0, from, to, {0, 1, 2, -1, 0, 1, 7, 0, 1, 0, 1});
    EXPECT_DOUBLE_EQ(r.centre_x, 10);
    EXPECT_DOUBLE_EQ(r.centre_y, 10);
}

TEST(B3EllipseRegion, QuarterTurns)
{
    B3EllipseRegion r;
    // These coordinates and the frame sizes are exact in binary, so subtracting from the width or
    // height loses nothing and the round trips below can be compared bit by bit.
    r.centre_x = 30.25;
    r.centre_y = 12.5;
    r.axis1_x = 4.5;
    r.axis1_y = -1.25;
    r.axis2_x = 0.75;
    r.axis2_y = 6;
    r.aux_x = 0.5;
    r.aux_y = -0.25;
    r.inner_ratio = 0.4;
    r.inner_ratio_sq = 0.16;
    r.update_det();
    r.valid = 1;
    const int w = 640, h = 480;

    struct Case { int turns; double cx, cy, a1x, a1y; };
    // One turn takes (x, y) to (y, w - x) and an axis (x, y) to (y, -x); w and h are the frame
    // before the turn.
    const Case cases[] = {
        {1, 12.5, w - 30.25, -1.25, -4.5},
        {2, w - 30.25, h - 12.5, -4.5, 1.25},
        {3, h - 12.5, 30.25, 1.25, 4.5},
    };
    for (const Case& c : cases) {
        B3EllipseRegion t = r;
        t.rotate_quarter(c.turns, w, h);
        EXPECT_DOUBLE_EQ(t.centre_x, c.cx) << c.turns;
        EXPECT_DOUBLE_EQ(t.centre_y, c.cy) << c.turns;
        EXPECT_DOUBLE_EQ(t.axis1_x, c.a1x) << c.turns;
        EXPECT_DOUBLE_EQ(t.axis1_y, c.a1y) << c.turns;
        EXPECT_EQ(t.det, r.det);
        // The turned ring is the same ring: det of the turned axes is unchanged.
        B3EllipseRegion check = t;
        check.update_det();
        EXPECT_DOUBLE_EQ(check.det, r.det);
    }
    // A count of -1 is left alone, not taken as three turns.
    for (int turns : {0, 4, -1}) {
        B3EllipseRegion t = r;
        t.rotate_quarter(turns, w, h);
        EXPECT_TRUE(same_bits(t, r)) << turns;
    }

    B3EllipseRegion t = r;
    t.rotate_quarter(1, w, h);
    // After an odd turn the frame is h wide and w high, so the sizes are swapped for the turn
    // back: 640 - 609.75 = 30.25 restores the x.
    t.rotate_quarter(3, h, w);
    EXPECT_TRUE(same_bits(t, r));
    t.rotate_quarter(2, w, h);
    t.rotate_quarter(2, w, h);
    EXPECT_TRUE(same_bits(t, r));
    t.rotate_quarter(3, w, h);
    t.rotate_quarter(1, h, w);
    EXPECT_TRUE(same_bits(t, r));
}
