// Plane geometry values: points, double rectangles, quads, triangles and similarities.

#include <cmath>
#include <numbers>
#include <random>

#include <QSize>
#include <gtest/gtest.h>

#include "GeometryTestSupport.h"
#include "Utility/Core/ZException.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZDoublePoint3.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Geometry/ZMatrix33.h"
#include "Utility/Geometry/ZQuad.h"
#include "Utility/Geometry/ZSimilarity.h"
#include "Utility/Geometry/ZTriangle.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/Maths/ZVector.h"

using geometry_test::ReportLog;

namespace {

void expect_near(const ZDoublePoint& a, const ZDoublePoint& b, double tolerance = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

} // namespace

TEST(ZIntPoint, RoundsHalvesDownFromDoubles)
{
    // Halves go toward minus infinity on both sides of zero: 2.5 gives 2 and -2.5 gives -3.
    // Converting an out-of-range double or a NaN to an integer is undefined in C++, so those
    // inputs must be handled before the cast.
    const struct
    {
        ZDoublePoint in;
        ZIntPoint out;
    } cases[] = {
        {{2.5, -2.5}, {2, -3}},
        {{2.51, 0.49}, {3, 0}},
        {{-0.5, 0.5}, {-1, 0}},
        {{1e12, -1e12}, {INT32_MAX, INT32_MIN}},  // saturates instead of overflowing
        {{NAN, 7.0}, {0, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZIntPoint(c.in), c.out) << c.in.x << ", " << c.in.y;
}

TEST(ZIntPoint, LengthShiftsAndQSize)
{
    EXPECT_DOUBLE_EQ(ZIntPoint(3, -4).length(), 5.0);
    // Squares that would overflow 32 bits still give the true length.
    EXPECT_DOUBLE_EQ(ZIntPoint(60000, 80000).length(), 100000.0);

    ZIntPoint p(-5, 3);
    p.shift_down(1);
    EXPECT_EQ(p, ZIntPoint(-3, 1));  // arithmetic: toward minus infinity
    // 33 acts as 1, so (-3, 1) becomes (-6, 2). C++ leaves a shift by 32 or more undefined for
    // 32-bit values, which is why the count has to be reduced.
    EXPECT_EQ(p.shifted_up(33), ZIntPoint(-6, 2));  // n taken modulo 32
    EXPECT_EQ(ZIntPoint(-8, 8).shifted_down(2), ZIntPoint(-2, 2));

    const ZIntPoint size(QSize(640, 480));
    EXPECT_EQ(size, ZIntPoint(640, 480));
    EXPECT_EQ(size.to_qsize(), QSize(640, 480));
}

TEST(ZIntPoint, KeyValueRoundTripAndChecks)
{
    const ZIntPoint p(-7, 12);
    const auto kv = p.to_kv("origin");
    EXPECT_STREQ(kv->inq_name().inq_text(), "origin");
    EXPECT_EQ(kv->inq_mode(), ZKVInteger::MODE_DECIMAL);
    EXPECT_FALSE(kv->is_unsigned());
    // The pair must carry both coordinates with their signs, as -7 would expose a detour through
    // unsigned values.
    EXPECT_EQ(ZIntPoint(*kv), p);

    const int32_t three[3] = {1, 2, 3};
    // A value with any count other than two is no point; three entries must throw instead of
    // dropping the last.
    EXPECT_THROW(ZIntPoint(ZKVInteger("p", three, 3)), ZException);

    // Opened only after the throwing case, so the count of one below belongs to the unsigned
    // conversion alone.
    ReportLog log;
    const uint32_t unsigned_pair[2] = {4, 5};
    // Unsigned input is still converted, with a report as the only consequence.
    EXPECT_EQ(ZIntPoint(ZKVInteger("p", unsigned_pair, 2)), ZIntPoint(4, 5));
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].message, "Unexpected cast from unsigned to signed.\n");
}

TEST(ZDoublePoint, SegmentHelpers)
{
    const ZDoublePoint a(0, 0), b(10, 0);
    // The dot product of (5, 3) and (10, 0) divided by the squared length: 50 / 100. The distance
    // from the line plays no part.
    EXPECT_DOUBLE_EQ(segment_parameter({5, 3}, a, b), 0.5);
    EXPECT_DOUBLE_EQ(segment_parameter({-5, 3}, a, b), -0.5);  // not clamped
    EXPECT_EQ(closest_point_on_segment({-5, 3}, a, b), a);     // clamped
    EXPECT_EQ(closest_point_on_segment({15, 3}, a, b), b);
    // The projection falls beyond b, so the distance is taken to (10, 0), with the offsets 5 and
    // 4.
    EXPECT_DOUBLE_EQ(segment_distance({15, 4}, a, b), std::hypot(5, 4));
    EXPECT_DOUBLE_EQ(segment_distance_squared({5, 3}, a, b), 9.0);
    // A segment of no length is its end point.
    EXPECT_DOUBLE_EQ(segment_parameter({5, 3}, a, a), 0.0);
    // A zero squared length would otherwise lead to a division by zero.
    EXPECT_EQ(closest_point_on_segment({5, 3}, a, a), a);
    EXPECT_DOUBLE_EQ(point_distance({1, 1}, {4, 5}), 5.0);
    // The limit is a squared distance: 3 * 3 + 4 * 4 = 25.
    EXPECT_TRUE(ZDoublePoint(0, 0).is_within({3, 4}, 25.0));  // inclusive
    EXPECT_FALSE(ZDoublePoint(0, 0).is_within({3, 4}, 24.9));
}

TEST(ZDoublePoint, LineIntersection)
{
    ZDoublePoint out(-1, -1);
    ASSERT_TRUE(line_intersection({0, 0}, {4, 4}, {0, 4}, {4, 0}, out));
    expect_near(out, {2, 2});
    // The lines x = 1 and y = 3 meet at (1, 3), outside the first pair of points, so the points
    // define infinite lines and not segments.
    ASSERT_TRUE(line_intersection({1, 0}, {1, 1}, {0, 3}, {5, 3}, out));
    expect_near(out, {1, 3});
    // A recognisable value, to prove that parallel lines leave the output untouched.
    out = {-1, -1};
    EXPECT_FALSE(line_intersection({0, 0}, {1, 1}, {0, 1}, {1, 2}, out));
    EXPECT_EQ(out, ZDoublePoint(-1, -1));
}

TEST(ZDoublePoint, NormalisingAndQuarterTurns)
{
    expect_near(ZDoublePoint(3, 4).normalized(), {0.6, 0.8});
    ZDoublePoint zero;
    try {
        zero.normalize();
        FAIL() << "no exception";
    } catch (const ZException& e) {
        EXPECT_STREQ(e.kind, "ZMATH");
        EXPECT_EQ(e.code, 1);
    }
    // The exception must come before any component is changed.
    EXPECT_EQ(zero, ZDoublePoint());
    EXPECT_THROW(ZDoublePoint3().normalized(), ZException);

    ZDoublePoint p(2, 5);
    for (int i = 0; i < 4; ++i)
        p.rotate_quarter(1);
    EXPECT_EQ(p, ZDoublePoint(2, 5));
    // Three quarter turns map (x, y) to (-y, x).
    p.rotate_quarter(3);
    EXPECT_EQ(p, ZDoublePoint(-5, 2));
    // The code is not reduced modulo 4. Treating 7 as 3 would give (-2, -5), but a code outside
    // the known ones leaves the point alone.
    p.rotate_quarter(7);
    EXPECT_EQ(p, ZDoublePoint(-5, 2));

    // Positions in a 10 x 4 frame follow the quarter turns of the frame.
    const struct
    {
        // For width 10 and height 4, code 1 gives (y, 10 - x) = (1, 8), code 2 gives (10 - x, 4 -
        // y) = (8, 3) and code 3 gives (4 - y, x) = (3, 2).
        int code;
        ZDoublePoint out;
    } frame_cases[] = {{1, {1, 8}}, {2, {8, 3}}, {3, {3, 2}}, {0, {2, 1}}};
    for (const auto& c : frame_cases) {
        ZDoublePoint q(2, 1);
        q.rotate_in_frame(c.code, 10, 4);
        EXPECT_EQ(q, c.out) << c.code;
    }
    EXPECT_EQ(ZDoublePoint(2, 1).flip_y(4), ZDoublePoint(2, 3));
}

TEST(ZDoublePoint3, DistancesAndSegments)
{
    const ZDoublePoint3 a(0, 0, 0), b(0, 0, 10);
    // The nearest point on the segment is (0, 0, 5), which leaves the offsets 3 and 4.
    EXPECT_DOUBLE_EQ(ZDoublePoint3(3, 4, 5).segment_distance(a, b), 5.0);
    EXPECT_EQ(ZDoublePoint3(1, 1, 20).closest_point_on_segment(a, b), b);
    // The squared distance is exactly 25, which the plane version accepts and this one does not.
    // Code moved from one type to the other changes its result at the limit.
    EXPECT_FALSE(ZDoublePoint3(0, 3, 4).is_within(a, 25.0));  // strict here
    EXPECT_TRUE(ZDoublePoint3(0, 3, 4).is_within(a, 25.1));
    EXPECT_EQ(ZDoublePoint3(2, 4, -8).reciprocal(), ZDoublePoint3(0.5, 0.25, -0.125));
    EXPECT_DOUBLE_EQ(ZDoublePoint3(2, 3, 6).normalized().length(), 1.0);
}

TEST(ZDoubleRect, EmptinessAndContainment)
{
    // Zero width makes is_empty() true while the flag stays false. The two are separate:
    // containment still works on a rectangle without area as long as the flag is clear.
    const ZDoubleRect thin({1, 1}, 0.0, 5.0);
    EXPECT_TRUE(thin.is_empty());
    EXPECT_FALSE(thin.empty);
    EXPECT_TRUE(thin.contains(ZDoublePoint(1, 3)));

    const ZDoubleRect r({0, 0}, {4, 4});
    EXPECT_TRUE(r.contains(ZDoublePoint(4, 4)));
    EXPECT_TRUE(r.contains(ZDoubleRect({1, 1}, {4, 4})));
    EXPECT_FALSE(r.contains(ZDoubleRect()));
    // Shares only the edge x = 4 with r. Edges count for containment but not for overlap, and the
    // intersection is flagged empty instead of becoming a strip of zero width.
    const ZDoubleRect neighbour({4, 0}, {8, 4});
    EXPECT_FALSE(r.intersects(neighbour));
    EXPECT_TRUE(r.intersection(neighbour).empty);
    EXPECT_EQ(r.intersection(ZDoubleRect({2, 1}, {9, 3})), ZDoubleRect({2, 1}, {4, 3}));
    EXPECT_EQ(r.united(neighbour), ZDoubleRect({0, 0}, {8, 4}));
    // An empty rectangle is neutral in a union. Using its stored corners would stretch the result
    // to include them.
    EXPECT_EQ(ZDoubleRect().united(neighbour), neighbour);
    EXPECT_EQ(r.united(ZDoubleRect()), r);
}

TEST(ZDoubleRect, BoundingInflateScaleAndAspect)
{
    // With a count of 0 the null pointer must not be read.
    EXPECT_TRUE(ZDoubleRect::bounding(0, nullptr).empty);
    const ZDoublePoint one(2, 3);
    const ZDoubleRect single = ZDoubleRect::bounding(1, &one);
    // A single point gives a rectangle without area that still holds a position, so it is not
    // flagged empty.
    EXPECT_FALSE(single.empty);
    EXPECT_EQ(single, ZDoubleRect(one, one));
    const ZDoublePoint pts[] = {{2, 3}, {-1, 7}, {5, 0}};
    EXPECT_EQ(ZDoubleRect::bounding(3, pts), ZDoubleRect({-1, 0}, {5, 7}));

    ZDoubleRect r({0, 0}, 4.0, 10.0);
    ZDoubleRect a = r;
    // Each side moves in by 2, so the width becomes exactly 0, which is still kept. Moving by 3
    // would make it -2, and one negative extent is enough to turn the whole rectangle into the
    // default empty one, although the height would still be 4.
    a.inflate(-2);
    EXPECT_FALSE(a.empty);
    EXPECT_DOUBLE_EQ(a.inq_width(), 0.0);
    a = r;
    a.inflate(-3);
    EXPECT_TRUE(a.empty);
    EXPECT_EQ(a, ZDoubleRect());

    // The centre (2, 5) stays fixed while the half extents shrink to 1 and 2.5.
    EXPECT_EQ(r.scaled(0.5), ZDoubleRect({1, 2.5}, {3, 7.5}));
    EXPECT_EQ(r.translated({1, -1}), ZDoubleRect({1, -1}, {5, 9}));
    EXPECT_EQ(ZDoubleRect().translated({1, 1}), ZDoubleRect());

    // Wide ratio: height grows; tall ratio: width grows; both about the centre.
    EXPECT_EQ(r.fitted_to_aspect(2.0), ZDoubleRect({-8, 0}, {12, 10}));
    EXPECT_EQ(r.fitted_to_aspect(0.2), ZDoubleRect({0, -5}, {4, 15}));
    ZDoubleRect flagged = r;
    flagged.empty = true;
    // The flag set on the source is not carried over to the result.
    EXPECT_FALSE(flagged.fitted_to_aspect(0.0).empty);

    // The constructor keeps the corners as given, so normalise() has to put each coordinate pair
    // in order.
    ZDoubleRect reversed({4, 5}, {1, 2});
    reversed.normalise();
    EXPECT_EQ(reversed, ZDoubleRect({1, 2}, {4, 5}));
}

TEST(ZQuad, CornersBoundsAndBadIndex)
{
    const ZQuad q(ZDoubleRect({1, 2}, {5, 7}));
    // The corners run around the rectangle, starting at the smallest x and y and moving along x
    // first. to_vector() below depends on this order and lists them as x, y pairs.
    EXPECT_EQ(q.corners[0], ZDoublePoint(1, 2));
    EXPECT_EQ(q.corners[1], ZDoublePoint(5, 2));
    EXPECT_EQ(q.corners[2], ZDoublePoint(5, 7));
    EXPECT_EQ(q.corners[3], ZDoublePoint(1, 7));
    EXPECT_EQ(q.inq_bounding_rect(), ZDoubleRect({1, 2}, {5, 7}));
    EXPECT_TRUE(ZQuad(ZDoubleRect()).empty);

    // The integer edges are taken as they are, without adding one to the right or bottom.
    const ZQuad from_int(ZIntRect(1, 2, 5, 7));
    EXPECT_EQ(from_int, q);
    EXPECT_TRUE(ZQuad(ZIntRect()).empty);

    const ZVector v = q.to_vector();
    // Fatal, because the loop below indexes eight elements.
    ASSERT_EQ(v.count, 8);
    const double expected[8] = {1, 2, 5, 2, 5, 7, 1, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v[i], expected[i]);

    const ZMatrix33 shift(0, ZDoublePoint(10, 20));
    EXPECT_EQ(q.transformed(shift).corners[2], ZDoublePoint(15, 27));
    EXPECT_EQ(ZQuad::from_transformed_rect(ZDoubleRect({1, 2}, {5, 7}), shift), q.transformed(shift));
    EXPECT_TRUE(ZQuad::from_transformed_rect(ZDoubleRect(), shift).empty);

    ReportLog log;
    ZQuad changed = q;
    // Index 4 is one past the last corner. The call must report it and write nothing.
    changed.set_corner(4, {99, 99});
    EXPECT_EQ(changed, q);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].file, "ZQuad");
    EXPECT_EQ(log.reports[0].line, 124);
    EXPECT_EQ(log.reports[0].message, "Program error.\n");
}

TEST(ZTriangle, ContainsIsStrictForBothOrientations)
{
    // The same triangle in both windings, so the signed areas have opposite signs. An inside test
    // that expects one sign would reject the other orientation.
    const ZTriangle t({0, 0}, {6, 0}, {0, 6});
    const ZTriangle flipped({0, 0}, {0, 6}, {6, 0});
    for (const ZTriangle& tri : {t, flipped}) {
        EXPECT_TRUE(tri.contains(tri.inq_centroid()));
        EXPECT_FALSE(tri.contains({0, 0}));   // corner
        EXPECT_FALSE(tri.contains({3, 0}));   // edge midpoint
        EXPECT_FALSE(tri.contains({3, 3}));   // hypotenuse midpoint
        EXPECT_FALSE(tri.contains({4, 4}));
    }
    // All corners lie on one line. The area is zero, so there is no interior even for a point
    // between them.
    EXPECT_FALSE(ZTriangle({0, 0}, {1, 1}, {2, 2}).contains({1, 1}));  // degenerate
    EXPECT_DOUBLE_EQ(t.inq_signed_area(), -flipped.inq_signed_area());
    EXPECT_DOUBLE_EQ(std::fabs(t.inq_signed_area()), 18.0);
    EXPECT_DOUBLE_EQ(ZTriangle().inq_signed_area(), 0.0);
}

TEST(ZTriangle, MapPointCarriesBarycentricCoordinates)
{
    const ZTriangle from({0, 0}, {4, 0}, {0, 4});
    const ZTriangle to({10, 10}, {10, 18}, {2, 10});
    ZDoublePoint out;
    EXPECT_TRUE(from.map_point(from.inq_centroid(), out, to));
    expect_near(out, to.inq_centroid(), 1e-12);
    // A corner maps to the matching corner but is not strictly inside.
    EXPECT_FALSE(from.map_point({4, 0}, out, to));
    expect_near(out, {10, 18});
    // Outside points are still carried by the same affine map.
    EXPECT_FALSE(from.map_point({4, 4}, out, to));
    expect_near(out, {2, 18});

    // Against the affine map built from the corners by a 3 x 3 inverse.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-50, 50);
    for (int n = 0; n < 50; ++n) {
        const ZTriangle a({d(rng), d(rng)}, {d(rng), d(rng)}, {d(rng), d(rng)});
        const ZTriangle b({d(rng), d(rng)}, {d(rng), d(rng)}, {d(rng), d(rng)});
        // With the corners as columns above a row of ones, this matrix turns weights into a point.
        // Its inverse recovers the weights from a point, and the second matrix applies them to the
        // target corners.
        const ZMatrix33 ma(a.corners[0].x, a.corners[1].x, a.corners[2].x, a.corners[0].y, a.corners[1].y,
                           a.corners[2].y, 1, 1, 1);
        const ZMatrix33 mb(b.corners[0].x, b.corners[1].x, b.corners[2].x, b.corners[0].y, b.corners[1].y,
                           b.corners[2].y, 1, 1, 1);
        const ZMatrix33 affine = mb * ma.inq_inverse();
        const ZDoublePoint p(d(rng), d(rng));
        const bool inside = a.map_point(p, out, b);
        // Thin random triangles make the inverse less exact, hence a tolerance far above the
        // default.
        expect_near(out, affine.transform(p), 1e-6);
        EXPECT_EQ(inside, a.contains(p));
    }
}

TEST(ZTriangle, ScaleTranslateTransformAndBadIndex)
{
    ZTriangle t({0, 0}, {3, 0}, {0, 3});
    // The centroid is (1, 1), so (0, 0) moves to (-1, -1) and (3, 0) to (5, -1).
    t.scale_about_centroid(2.0);
    expect_near(t.corners[0], {-1, -1});
    expect_near(t.corners[1], {5, -1});
    t.translate({1, 1});
    expect_near(t.corners[2], {0, 6});
    EXPECT_EQ(t.inq_bounding_rect(), ZDoubleRect(t.corners[0], ZDoublePoint(6, 6)));
    // An empty triangle stays empty under a transform.
    EXPECT_TRUE(ZTriangle().transformed(ZMatrix33()).empty);
    EXPECT_EQ(t.transformed(ZMatrix33(4, 2.0)).corners[1], t.corners[1] * 2.0);

    ReportLog log;
    const ZTriangle before = t;
    t.set_corner(3, {1, 1});
    EXPECT_EQ(t, before);
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].file, "ZTriangle");
    EXPECT_EQ(log.reports[0].line, 83);
}

TEST(ZSimilarity, MapComposeAndInvert)
{
    const ZSimilarity s({3, -2}, 0.7, 1.5);
    const ZSimilarity t({-1, 4}, -0.2, 0.8);
    const ZDoublePoint p(2, 5);
    // Against the 3 x 3 form of the same transforms.
    const ZMatrix33 ms(0, ZDoublePoint(3, -2), 0.7, 1.5);
    expect_near(s.map(p), ms.transform(p));
    // The right operand acts first, as in the matrix product.
    expect_near((s * t).map(p), s.map(t.map(p)));
    ZSimilarity u = t;
    // Changes its argument and puts s after it, so u becomes s * t. The compound assignment below
    // reaches the same product from the other side, with t applied before v.
    s.apply_to(u);
    expect_near(u.map(p), s.map(t.map(p)));
    ZSimilarity v = s;
    v *= t;
    expect_near(v.map(p), u.map(p));

    // Composing with the inverse must cancel shift, angle and scale together, so the inverse
    // cannot just negate the shift: it has to be turned and scaled too.
    const ZSimilarity identity = s * s.inverted();
    EXPECT_NEAR(identity.x, 0.0, 1e-12);
    EXPECT_NEAR(identity.y, 0.0, 1e-12);
    EXPECT_NEAR(identity.angle, 0.0, 1e-12);
    EXPECT_NEAR(identity.scale, 1.0, 1e-12);
    ZSimilarity w = s;
    w.invert();
    expect_near(w.map(s.map(p)), p);
}

TEST(ZSimilarity, FactoriesRectsAndQuads)
{
    expect_near(ZSimilarity::translation({1, 2}).map({1, 1}), {2, 3});
    expect_near(ZSimilarity::rotation(std::numbers::pi / 2).map({1, 0}), {0, 1});
    expect_near(ZSimilarity::scaling(3).map({1, 2}), {3, 6});

    // Equal heights: a pure translation between the centres.
    const ZDoubleRect a({0, 0}, {4, 2}), b({10, 10}, {20, 12});
    const ZSimilarity same = ZSimilarity::from_rects(a, b);
    // The widths 4 and 10 differ, yet the scale is exactly 1 because only the heights 2 and 2 are
    // compared.
    EXPECT_EQ(same.scale, 1.0);
    EXPECT_EQ(same.angle, 0.0);
    expect_near(same.map(a.inq_centre()), b.inq_centre());
    // The height grows from 2 to 6 while the width shrinks from 4 to 1.
    const ZSimilarity taller = ZSimilarity::from_rects(a, ZDoubleRect({0, 0}, {1, 6}));
    EXPECT_EQ(taller.scale, 3.0);  // heights only

    const ZSimilarity s({1, 1}, 0.3, 2.0);
    const ZQuad mapped = s.map_rect(a);
    EXPECT_FALSE(mapped.empty);
    expect_near(mapped.corners[2], s.map(a.inq_bottom_right()));
    // A default quad is flagged empty, but its mapped copy is not. Callers that care must check
    // the flag before mapping.
    EXPECT_EQ(s.map_quad(ZQuad()).empty, false);  // the flag is not consulted
    ZQuad q(a);
    s.map_quad_in_place(q);
    // Exact equality, so the in-place form and the one that maps a rectangle must compute alike.
    EXPECT_EQ(q, mapped);

    const ZDoublePoint pts[] = {{0, 0}, {1, 2}};
    const auto out = s.map_points(2, pts);
    ASSERT_EQ(out.size(), 2u);
    expect_near(out[1], s.map(pts[1]));
    // A separate array, because this form overwrites its input and pts is still needed for
    // comparison.
    ZDoublePoint in_place[] = {{0, 0}, {1, 2}};
    s.map_points_in_place(2, in_place);
    expect_near(in_place[1], out[1]);
}
