// Integer rectangles.

#include <random>

#include <gtest/gtest.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

namespace {

::testing::AssertionResult same(const ZIntRect& a, const ZIntRect& b)
{
    // Compares the flag and the four coordinates, which is stricter than operator==: that one
    // treats a flagged rectangle as equal to the empty one whatever its coordinates are.
    if (a.empty == b.empty && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.empty << "; " << a.left << ", " << a.top << ", " << a.right
                                         << ", " << a.bottom << ") vs (" << b.empty << "; " << b.left << ", "
                                         << b.top << ", " << b.right << ", " << b.bottom << ")";
}

// Default construction sets the empty flag, so this stands for no rectangle at all.
const ZIntRect none;

} // namespace

TEST(ZIntRect, ConstructionAndPointTests)
{
    EXPECT_TRUE(none.empty);
    const ZIntRect r(ZIntPoint(2, 3), 4, 5);
    EXPECT_TRUE(same(r, ZIntRect(2, 3, 6, 8)));
    EXPECT_TRUE(same(ZIntRect(ZIntPoint(2, 3), ZIntPoint(6, 8)), r));
    EXPECT_TRUE(same(ZIntRect::from_origin_and_size({2, 3}, {4, 5}), r));
    EXPECT_TRUE(r.contains(ZIntPoint(6, 8)));  // inclusive on every edge
    EXPECT_TRUE(r.contains(ZIntPoint(2, 3)));
    EXPECT_FALSE(r.contains(ZIntPoint(7, 8)));
    // The two share just the corner (6, 8). That point is contained in both, yet they do not
    // intersect.
    EXPECT_FALSE(r.intersects(ZIntRect(6, 8, 7, 9)));  // strict for rectangles
    EXPECT_TRUE(r.intersects(ZIntRect(5, 7, 7, 9)));
    EXPECT_TRUE(r.contains(ZIntRect(2, 3, 6, 8)));
    EXPECT_FALSE(r.contains(none));
    EXPECT_FALSE(none.contains(ZIntPoint(0, 0)));
    EXPECT_EQ(r.inq_dimensions(), ZIntPoint(4, 5));
    EXPECT_EQ(r.inq_top_right(), ZIntPoint(6, 3));
    EXPECT_EQ(r.inq_bottom_left(), ZIntPoint(2, 8));

    const ZIntVector corners = r.inq_corners();
    // The corners are x, y pairs going round from the top left: top right, bottom right, bottom
    // left.
    const int32_t expected[8] = {2, 3, 6, 3, 6, 8, 2, 8};
    EXPECT_EQ(corners, ZIntVector(8, expected));

    // Zero width makes is_empty() true but leaves the flag clear. A rectangle of no size still has
    // a position, so it differs from one that is flagged.
    EXPECT_TRUE(ZIntRect(1, 1, 1, 5).is_empty());
    EXPECT_FALSE(ZIntRect(1, 1, 1, 5).empty);
    EXPECT_TRUE(ZIntRect(0, 0, 0, 0) == ZIntRect(0, 0, 0, 0));
    EXPECT_FALSE(ZIntRect(0, 0, 0, 0) == none);
    ZIntRect flagged(1, 2, 3, 4);
    flagged.empty = true;
    EXPECT_TRUE(flagged == none);

    const ZIntPoint pts[] = {{3, -1}, {-2, 4}, {0, 0}};
    // The right and bottom edges are the largest coordinates themselves, with no 1 added, so a
    // single point would give a rectangle of zero size.
    EXPECT_TRUE(same(ZIntRect::bounding(3, pts), ZIntRect(-2, -1, 3, 4)));
    EXPECT_TRUE(same(ZIntRect::bounding(0, pts), none));
}

TEST(ZIntRect, IntersectUniteAndInflate)
{
    // Rectangles that merely touch give the flagged empty rectangle, not one of zero width at x =
    // 4.
    EXPECT_TRUE(same(ZIntRect(0, 0, 4, 4).intersection(ZIntRect(4, 0, 8, 4)), none));
    EXPECT_TRUE(same(ZIntRect(0, 0, 4, 4).intersection(ZIntRect(2, 1, 9, 3)), ZIntRect(2, 1, 4, 3)));
    EXPECT_TRUE(same(ZIntRect(0, 0, 4, 4).intersection(none), none));
    EXPECT_TRUE(same(none.intersection(ZIntRect(0, 0, 4, 4)), none));

    EXPECT_TRUE(same(ZIntRect(0, 0, 4, 4).united(ZIntRect(6, -1, 7, 2)), ZIntRect(0, -1, 7, 4)));
    EXPECT_TRUE(same(none.united(ZIntRect(6, -1, 7, 2)), ZIntRect(6, -1, 7, 2)));
    EXPECT_TRUE(same(ZIntRect(0, 0, 4, 4).united(none), ZIntRect(0, 0, 4, 4)));

    ZIntRect r(0, 0, 4, 4);
    // Shrinking to exactly zero size keeps the position (2, 2). One step more, below, would put
    // left at 3 and right at 1, and the result is the empty rectangle.
    r.inflate(-2);
    EXPECT_TRUE(same(r, ZIntRect(2, 2, 2, 2)));
    r = ZIntRect(0, 0, 4, 4);
    r.inflate(-3);
    EXPECT_TRUE(same(r, none));
    r = ZIntRect(0, 0, 4, 4);
    // The point gives one amount per axis: x grows by 1 on both sides while y shrinks by 1.
    r.inflate(ZIntPoint(1, -1));
    EXPECT_TRUE(same(r, ZIntRect(-1, 1, 5, 3)));
    r = none;
    r.inflate(5);
    EXPECT_TRUE(same(r, none));

    r = none;
    // The first point added to an empty rectangle becomes a zero-size rectangle there; the origin
    // is not drawn in.
    r.extend({3, 4});
    EXPECT_TRUE(same(r, ZIntRect(3, 4, 3, 4)));
    EXPECT_TRUE(same(r.extended({-1, 9}), ZIntRect(-1, 4, 3, 9)));
    EXPECT_TRUE(same(ZIntRect(1, 1, 2, 2).translated({3, -1}), ZIntRect(4, 0, 5, 1)));
    EXPECT_TRUE(same(none.translated({3, -1}), none));
}

TEST(ZIntRect, UniteIfExact)
{
    ZIntRect r(0, 0, 4, 4);
    EXPECT_TRUE(r.unite_if_exact(ZIntRect(4, 0, 8, 4)));
    EXPECT_TRUE(same(r, ZIntRect(0, 0, 8, 4)));
    r = ZIntRect(0, 0, 4, 4);
    // The second rectangle starts at row 1, so the union would have a notch in row 0. The call
    // refuses and leaves the rectangle unchanged.
    EXPECT_FALSE(r.unite_if_exact(ZIntRect(4, 1, 8, 4)));
    EXPECT_TRUE(same(r, ZIntRect(0, 0, 4, 4)));
    EXPECT_TRUE(r.unite_if_exact(ZIntRect(1, 1, 2, 2)));  // contained
    EXPECT_TRUE(same(r, ZIntRect(0, 0, 4, 4)));
    EXPECT_TRUE(r.unite_if_exact(ZIntRect(0, 2, 4, 6)));  // overlapping band
    EXPECT_TRUE(same(r, ZIntRect(0, 0, 4, 6)));
}

TEST(ZIntRect, PowerOfTwoScaling)
{
    ZIntRect r(-3, 0, 5, 5);
    // The plain shift rounds all edges down: -3 becomes -2 and 5 becomes 2. The outward form
    // rounds right and bottom up, so 5 becomes 3 and no covered pixel is lost.
    r.shift_down(1);
    EXPECT_TRUE(same(r, ZIntRect(-2, 0, 2, 2)));
    r = ZIntRect(-3, 0, 5, 5);
    r.shift_down_outward(1);
    EXPECT_TRUE(same(r, ZIntRect(-2, 0, 3, 3)));
    r = ZIntRect(-3, 0, 5, 5);
    // The outward result (-2, 0, 3, 3) is clipped to the limit, which gives (0, 1, 2, 3).
    r.shift_down_within(1, ZIntRect(0, 1, 2, 8));
    EXPECT_TRUE(same(r, ZIntRect(0, 1, 2, 3)));
    r = ZIntRect(1, 2, 3, 4);
    r.shift_up(2);
    EXPECT_TRUE(same(r, ZIntRect(4, 8, 12, 16)));
    r = ZIntRect(1, 2, 3, 4);
    r.shift_up_within(2, ZIntRect(0, 0, 10, 10));
    EXPECT_TRUE(same(r, ZIntRect(4, 8, 10, 10)));
    r = ZIntRect(1, 2, 3, 4);
    r.shift_up_within(2, none);
    EXPECT_TRUE(same(r, none));
    r = ZIntRect(1, 2, 3, 4);
    // The edges are scaled one by one and truncated: 1 x 2.5 gives 2 and 3 x 2.5 gives 7.
    r.scale(2.5);
    EXPECT_TRUE(same(r, ZIntRect(2, 5, 7, 10)));
    r = ZIntRect(-3, 0, 5, 5);
    r.scale(0.5);
    EXPECT_TRUE(same(r, ZIntRect(-1, 0, 2, 2)));  // truncated toward zero
}

TEST(ZIntRect, MirrorRotateAndNormalise)
{
    ZIntRect r(0, 0, 2, 1);
    r.rotate(1, 2, 1);
    EXPECT_TRUE(same(r, ZIntRect(0, 0, 1, 2)));

    // Every pixel of a rectangle rotates with the map's quarter turns.
    const int w = 7, h = 5;
    const ZIntRect base(1, 2, 4, 3);
    for (int turn = 1; turn <= 3; ++turn) {
        ZIntRect rotated = base;
        // The width and height are those of the map before the turn.
        rotated.rotate(turn, w, h);
        for (int y = base.top; y < base.bottom; ++y)
            for (int x = base.left; x < base.right; ++x) {
                // One turn is counter-clockwise: pixel (1, 2) of the 7 x 5 map goes to (2, 5).
                const ZIntPoint p = turn == 1 ? ZIntPoint(y, w - 1 - x)
                                  : turn == 2 ? ZIntPoint(w - 1 - x, h - 1 - y)
                                              : ZIntPoint(h - 1 - y, x);
                EXPECT_TRUE(p.x >= rotated.left && p.x < rotated.right && p.y >= rotated.top && p.y < rotated.bottom)
                    << turn;
            }
        // Three distinct pixels lie inside an area of 3, so the rotated rectangle covers them and
        // nothing else.
        EXPECT_EQ(int64_t(rotated.inq_width()) * rotated.inq_height(), 3);
    }
    r = base;
    r.rotate(0, w, h);
    EXPECT_TRUE(same(r, base));

    r = ZIntRect(1, 2, 4, 3);
    // The edges swap as they mirror: left becomes 10 - 4 = 6 and right 10 - 1 = 9. The row from 2
    // to 3 is the middle one of 5, so mirror_y leaves it in place.
    r.mirror_x(10);
    r.mirror_y(5);
    EXPECT_TRUE(same(r, ZIntRect(6, 2, 9, 3)));
    r = ZIntRect(5, 6, 1, 2);
    r.normalise();
    EXPECT_TRUE(same(r, ZIntRect(1, 2, 5, 6)));
}

TEST(ZIntRect, SubtractBands)
{
    ZIntRect out[4];
    // The bands come in a fixed order: above at full width, left, right, then below at full width.
    // Left and right span just the rows of the hole.
    ZIntRect(0, 0, 10, 10).subtract(ZIntRect(2, 2, 5, 5), out);
    EXPECT_TRUE(same(out[0], ZIntRect(0, 0, 10, 2)));
    EXPECT_TRUE(same(out[1], ZIntRect(0, 2, 2, 5)));
    EXPECT_TRUE(same(out[2], ZIntRect(5, 2, 10, 5)));
    EXPECT_TRUE(same(out[3], ZIntRect(0, 5, 10, 10)));

    ZIntRect(0, 0, 10, 10).subtract(ZIntRect(20, 20, 30, 30), out);
    // With no overlap the first band takes the whole rectangle and the other three have to be
    // empty.
    EXPECT_TRUE(same(out[0], ZIntRect(0, 0, 10, 10)));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(same(out[i], none));

    // Against a pixel count: the bands never overlap and cover exactly this minus other.
    std::mt19937 rng(11);
    // Corners reach 12, but right and bottom are exclusive, so scanning pixels -2 to 11 sees all
    // that a rectangle can cover.
    std::uniform_int_distribution<int> d(-2, 12);
    for (int n = 0; n < 200; ++n) {
        ZIntRect a(d(rng), d(rng), d(rng), d(rng)), b(d(rng), d(rng), d(rng), d(rng));
        a.normalise();
        b.normalise();
        // The array is reused between rounds, so subtract has to write all four entries or bands
        // from the previous round would be counted.
        a.subtract(b, out);
        for (int y = -2; y < 12; ++y)
            for (int x = -2; x < 12; ++x) {
                auto in = [&](const ZIntRect& r) {
                    return !r.empty && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                };
                // Adding the four tests counts the bands over a pixel; 2 would mean an overlap.
                const int covered = in(out[0]) + in(out[1]) + in(out[2]) + in(out[3]);
                EXPECT_EQ(covered, in(a) && !in(b) ? 1 : 0) << n << " at " << x << "," << y;
            }
    }
}

TEST(ZIntRect, StreamForm)
{
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        ZIntRect(-1, 2, 300, 0x12345678).write(out);
        none.write(out);
    }
    // Two rectangles of four 32-bit coordinates take 32 bytes.
    ASSERT_EQ(bytes.size, 32);
    // The coordinates are stored high byte first: 300 is 0x0000012C and -1 is four bytes of 0xFF.
    const uint8_t first[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 0, 1, 0x2C, 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes.data[i], first[i]) << i;

    ZRMemory in(&bytes);
    ZIntRect r;
    EXPECT_TRUE(r.read(in));
    EXPECT_TRUE(same(r, ZIntRect(-1, 2, 300, 0x12345678)));
    // Starts out flagged as empty, so the read has to clear the flag as well as set the
    // coordinates.
    ZIntRect e;
    EXPECT_TRUE(e.read(in));
    EXPECT_TRUE(same(e, ZIntRect(0, 0, 0, 0)));  // the flag is not stored
    EXPECT_FALSE(e.empty);
}
