// The rectangle's corners, containment, unit frame, bounding rectangles and
// the relations and forms the geometry and array code use.

#include <gtest/gtest.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"

#include <opencv2/imgproc.hpp>

#include <QByteArray>
#include <QRect>
#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// Compares coordinates only; the valid flags have to be checked separately.
void expect_near(const VPoint2D& a, const VPoint2D& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-12);
    EXPECT_NEAR(a.y, b.y, 1e-12);
}

} // namespace

TEST(VRect, CornersEdgesAndExtents)
{
    const VRect none;
    EXPECT_TRUE(none.is_empty());
    EXPECT_FALSE(none.centre.valid);
    // Corners computed from the invalid default centre are marked valid, so a corner's flag does
    // not tell whether the rectangle was ever set.
    EXPECT_TRUE(none.inq_corners()[0].valid);

    // A negative width becomes 0. Given sizes alone, the rectangle has its top left corner at the
    // origin, which puts the centre at (0, 2).
    const VRect sized(-3, 4);
    EXPECT_EQ(sized.width, 0);
    EXPECT_EQ(sized.centre, VPoint2D(0, 2));

    // A quarter turn takes an offset (x, y) from the centre to (-y, x): the top left offset (-2,
    // -1) becomes (1, -2), hence (11, 8). The corners keep their names when turned, so top left is
    // here on the right.
    const VRect turned(VPoint2D(10, 10), 4, 2, M_PI / 2);
    expect_near(turned.inq_top_left(), VPoint2D(11, 8));
    expect_near(turned.inq_bottom_left(), VPoint2D(9, 8));
    expect_near(turned.inq_top_right(), VPoint2D(11, 12));
    expect_near(turned.inq_bottom_right(), VPoint2D(9, 12));
    // The extents look at the turned shape, not at the named corners: leftmost is the smallest x
    // and bottommost the largest y.
    EXPECT_NEAR(turned.inq_leftmost(), 9, 1e-12);
    EXPECT_NEAR(turned.inq_bottommost(), 12, 1e-12);
    const auto edges = turned.inq_edges();
    ASSERT_EQ(edges.size(), 4u);
    expect_near(edges[0].inq_point_1(), turned.inq_top_left()); // left, bottom, right, top
    expect_near(edges[1].inq_point_1(), turned.inq_bottom_left());

    // Two opposite corners may be given in any order; the size comes out positive.
    const VRect corners(VPoint2D(4, 1), VPoint2D(0, 3));
    EXPECT_EQ(corners.centre, VPoint2D(2, 2));
    EXPECT_EQ(corners.width, 4);
    EXPECT_EQ(VRect(VArray(3, 5)).inq_bottom_right(), VPoint2D(5, 3));
}

TEST(VRect, ContainmentAndUnitFrame)
{
    const VRect aligned(VPoint2D(2, 1), 4, 2, 0);
    EXPECT_TRUE(aligned.inq_contains_point(VPoint2D(4, 2)));
    // The border belongs to the rectangle, but 0.001 beyond it is already outside.
    EXPECT_FALSE(aligned.inq_contains_point(VPoint2D(4.001, 2)));
    const VRect turned(VPoint2D(0, 0), 4, 2, 0.5);
    // Unit coordinates run from (0, 0) at the top left to (1, 1) at the bottom right, along the
    // turned sides. Border points must still count as inside after the rounding of the rotation.
    EXPECT_TRUE(turned.inq_contains_point(turned.inq_point_from_unit_coords(1, 1)));
    EXPECT_TRUE(turned.inq_contains_point(turned.inq_point_from_unit_coords(0.5, 0)));
    EXPECT_FALSE(turned.inq_contains_point(turned.inq_point_from_unit_coords(0.5, -0.01)));
    expect_near(turned.inq_unit_coords(turned.inq_top_right()), VPoint2D(1, 0));
    expect_near(turned.inq_unit_coords(turned.inq_bottom_left()), VPoint2D(0, 1));
    // A rotated rectangle of zero width holds no point; an aligned one its extent.
    EXPECT_FALSE(VRect(VPoint2D(0, 0), 0, 2, 0.5).inq_contains_point(VPoint2D(0, 0)));
    EXPECT_TRUE(VRect(VPoint2D(0, 0), 0, 2, 0).inq_contains_point(VPoint2D(0, 0.5)));
    // Turned by 0.2, the unit square reaches 0.5 * (cos 0.2 + sin 0.2) = 0.59 from the centre,
    // well within 1.5.
    EXPECT_TRUE(VRect(VPoint2D(0, 0), 1, 1, 0.2).inq_is_inside_rect(VRect(VPoint2D(0, 0), 3, 3, 0)));
}

TEST(VRect, BoundsIntersectionsAndUnions)
{
    // The invalid point in the middle must be left out: its (0, 0) would stretch the box from 2 x
    // 3 to 3 x 5.
    const VPoint2DVec points(VPoint2D(1, 5), VPoint2D(), VPoint2D(3, 2));
    const VRect bounds(points, true);
    EXPECT_NEAR(bounds.width, 2, 1e-9);
    EXPECT_NEAR(bounds.height, 3, 1e-9);
    EXPECT_EQ(bounds.angle, 0);
    // Two entries with one valid point give a sliver 1e-10 wide, whereas a vector of one entry
    // gives an empty rectangle.
    const VRect single(VPoint2DVec(VPoint2D(), VPoint2D(7, 7)), true);
    EXPECT_EQ(single.width, 1e-10);
    EXPECT_TRUE(VRect(VPoint2DVec(VPoint2D(7, 7)), true).is_empty());

    // The minimum-area rectangle of a turned square is that square.
    VPoint2DVec square;
    for (int i = 0; i < 4; ++i)
        square.append_point(VPoint2D(std::cos(0.3 + i * M_PI / 2), std::sin(0.3 + i * M_PI / 2)));
    // The corners lie on a unit circle, so the square's area is 2. An upright box would be 2 * cos
    // 0.3 = 1.91 wide, with an area of about 3.65, so this fails unless the rectangle may turn.
    const VRect tight(square, false);
    EXPECT_NEAR(tight.width * tight.height, 2, 1e-9);

    const VRect a(VPoint2D(5, 5), 10, 10, 0), b(VPoint2D(15, 5), 10, 10, 0);
    EXPECT_TRUE(a.inq_intersection(b).is_empty()); // touching
    // The two span 0 to 10 and 5 to 15 on both axes, so the overlap spans 5 to 10.
    const VRect overlap = a.inq_intersection(VRect(VPoint2D(10, 10), 10, 10, 0));
    EXPECT_EQ(overlap.centre, VPoint2D(7.5, 7.5));
    EXPECT_EQ(a.inq_union(b).width, 20);
    const VRect rotated(VPoint2D(0, 0), 2, 2, M_PI / 4);
    // An empty rectangle adds nothing to a union, yet the result is still the upright box of the
    // other one, not the rotated rectangle itself.
    const VRect from_empty = VRect().inq_union(rotated);
    EXPECT_NEAR(from_empty.width, 2 * std::sqrt(2.0), 1e-12);
    EXPECT_EQ(from_empty.angle, 0);

    EXPECT_NEAR(VRect(VPoint2D(0, 0), 10, 4, M_PI / 2).inq_aligned_rect(2).width, 4, 1e-12);
    // Both sides limit the result here: the width is (10 cos 0.2 - 4 sin 0.2) / cos 0.4 = 9.778
    // and the height (4 cos 0.2 - 10 sin 0.2) / cos 0.4 = 2.099.
    const VRect inscribed = VRect(VPoint2D(0, 0), 10, 4, 0.2).inq_aligned_rect(2);
    EXPECT_NEAR(inscribed.width, 9.778, 1e-3);
    EXPECT_NEAR(inscribed.height, 2.099, 1e-3);
    // At pi / 4 the quotient used for 0.2 would divide by cos(pi / 2) = 0. The short side alone
    // sets the limit, giving a square of side 4 / sqrt(2) = 2.83.
    EXPECT_NEAR(VRect(VPoint2D(0, 0), 10, 4, M_PI / 4).inq_aligned_rect(2).width, 4 * 0.7071067811865475, 1e-12);
    EXPECT_TRUE(VRect(VPoint2D(0, 0), 10, 4, 0.2).inq_aligned_rect(3).is_empty());

    // The expected sizes fit rounding half of each and doubling it: 1.35 gives 1 and so 2, 1.5
    // gives 2 and so 4. Centre coordinates at a half go away from zero.
    const VRect rounded = VRect(VPoint2D(2.5, -2.5), 2.7, 3.0, 0).inq_rounded();
    EXPECT_EQ(rounded.width, 2);
    EXPECT_EQ(rounded.height, 4);
    EXPECT_EQ(rounded.centre, VPoint2D(3, -3));
    // The margin applies to both sides, so -1 takes 2 off the width; inq_inflated, by contrast,
    // ignores a negative margin.
    EXPECT_EQ(a.inq_expanded(-1).width, 8);
}

TEST(VRect, BoxesSegmentsAndModifiers)
{
    // The box is given as left, top, right, bottom: 6 - 1 = 5 wide, centred on (3.5, 3).
    const VRect from_box(ZIntRect(1, 2, 6, 4));
    EXPECT_EQ(from_box.width, 5);
    EXPECT_EQ(from_box.centre, VPoint2D(3.5, 3));
    // The box of a rectangle in y-up image coordinates of height 10.
    const ZIntRect box = VRect(VPoint2D(3.5, 3), 5, 2, 0).to_box(10);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.top, 6);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 8);

    VRect along;
    along.set_from_segment(VPoint2D(0, 0), VPoint2D(0, 10), 2);
    EXPECT_EQ(along.centre, VPoint2D(0, 5));
    EXPECT_EQ(along.height, 10);
    EXPECT_EQ(along.angle, 0); // the direction of p - q plus pi / 2: the height runs along the segment
    // The thickness of 2 is shared by both sides of the segment, so x = 0.9 is just within it.
    EXPECT_TRUE(along.inq_contains_point(VPoint2D(0.9, 9)));

    const VRect a(VPoint2D(5, 5), 10, 10, 0);
    // Sharing only an edge is no overlap, nor is a rectangle of zero width lying inside the other.
    EXPECT_FALSE(a.inq_overlaps(VRect(VPoint2D(15, 5), 10, 10, 0)));
    EXPECT_TRUE(a.inq_overlaps(VRect(VPoint2D(14, 14), 10, 10, 0)));
    EXPECT_FALSE(a.inq_overlaps(VRect(VPoint2D(5, 5), 0, 10, 0)));
    // A negative factor gives size 0 and does not mirror the rectangle.
    EXPECT_EQ(a.inq_scaled_size(-1).width, 0);
    EXPECT_EQ(a.inq_inflated(-3).width, 10);
    EXPECT_EQ(a.inq_inflated(1).height, 12);
    EXPECT_EQ((a - VPoint2D(1, 2)).centre, VPoint2D(4, 3));
    // The longer side becomes the side of the square.
    EXPECT_EQ(VRect(VPoint2D(0, 0), 2, 5, 0).inq_square().width, 5);
}

TEST(VRect, StreamForm)
{
    const VRect r(VPoint2D(1, 2), 3, 4, 0.5);
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        r.write(out);
    }
    // The exact bytes are compared because a round trip is not enough: the same change made in
    // both write and read would pass the check below and still alter the stored form.
    EXPECT_EQ(buffer.to_qbytearray().toHex(' '), QByteArray("40 40 00 00 40 80 00 00 3f 00 00 00 3f 80 00 00 40 00 00 00 01"));
    ZRMemory in(&buffer);
    VRect back;
    back.read(in);
    EXPECT_EQ(back, r);
}

TEST(VRect, WorkedExamples)
{
    const VRect sized(-3, 4);
    EXPECT_EQ(sized.centre, VPoint2D(0, 2));
    const VRect turned(VPoint2D(10, 10), 4, 2, 1.5707963267948966);
    expect_near(turned.inq_top_left(), VPoint2D(11, 8));
    expect_near(turned.inq_bottom_right(), VPoint2D(9, 12));

    // Inscribed aligned rectangles of a 10 x 4 rectangle.
    const struct {
        // The angles cover each way the sides can limit the result, along with the quarter turn,
        // which swaps width and height, and no turn, which changes nothing.
        double angle, width, height;
    } inscribed[] = {{1.5707963267948966, 4, 10}, {0.2, 9.778, 2.099}, {0.7853981633974483, 4 * 0.7071067811865475, 4 * 0.7071067811865475}, {0, 10, 4}};
    for (const auto& c : inscribed) {
        const VRect a = VRect(VPoint2D(0, 0), 10, 4, c.angle).inq_aligned_rect(2);
        EXPECT_NEAR(a.width, c.width, 1e-3) << c.angle;
        EXPECT_NEAR(a.height, c.height, 1e-3) << c.angle;
    }

    const VRect a(VPoint2D(0, 0), VPoint2D(2, 2));
    const VRect b(VPoint2D(1, 1), VPoint2D(3, 3));
    // The squares share the unit square from (1, 1) to (2, 2), so the union is 4 + 4 - 1 = 7.
    EXPECT_NEAR(a.inq_intersection_area(b), 1, 1e-9);
    EXPECT_NEAR(a.inq_union_area(b), 7, 1e-9);
    EXPECT_NEAR(a.inq_intersection_area(a), 4, 1e-9);
    EXPECT_NEAR(a.inq_intersection_area(VRect(VPoint2D(5, 5), VPoint2D(6, 6))), 0, 1e-12);

    std::vector<VRect> pair{VRect(VPoint2D(0, 0), 2, 2, 0.1), VRect(VPoint2D(2, 0), 2, 2, -0.1)};
    const VRect mean = VRect::inq_weighted_mean(pair);
    EXPECT_NEAR(mean.angle, 0, 1e-12);
    EXPECT_EQ(mean.centre, VPoint2D(1, 0));
    // The mean of no rectangles has a valid centre, unlike a default rectangle.
    EXPECT_TRUE(VRect::inq_weighted_mean({}).centre.valid);

    // Left and top are 2 - 1.95 = 0.05 and become 0; the size 3.9 is cut to 3, not rounded to 4.
    EXPECT_EQ(VRect(VPoint2D(2, 2), 3.9, 3.9, 0).to_q_rect(), QRect(0, 0, 3, 3));
    VRect flipped(VPoint2D(30, 5), 2, 2, 0.3);
    // Mirroring in a width of 100 moves x = 30 to 70 and also reverses the turn.
    flipped.flip_x(100);
    EXPECT_EQ(flipped.centre.x, 70);
    EXPECT_EQ(flipped.angle, -0.3);

    VRect keep(VPoint2D(5, 5), 4, 2, 0.3);
    const VPoint2D top = keep.inq_top_left();
    // With the top left corner held, the centre has to move 2 along the turned height axis, half
    // of the growth from 2 to 6.
    keep.set_height_keep_top(6);
    EXPECT_NEAR(keep.height, 6, 1e-12);
    EXPECT_NEAR(keep.width, 4, 1e-12);
    expect_near(keep.inq_top_left(), top);

    const VRect clipped = VRect(VPoint2D(0, 0), VPoint2D(4, 4)).inq_clipped_to(VRect(VPoint2D(2, 2), VPoint2D(6, 6)));
    EXPECT_NEAR(clipped.width, 2, 1e-9);
    expect_near(clipped.centre, VPoint2D(3, 3));

    const VPoint2D u = VRect(VPoint2D(3, 1), 4, 2, 0.7).inq_unit_transform().apply(VRect(VPoint2D(3, 1), 4, 2, 0.7).inq_bottom_right());
    expect_near(u, VPoint2D(1, 1));
    // The line is y = 1, which crosses the rectangle from side to side.
    const VLineSegment2D chord = VRect(VPoint2D(0, 0), VPoint2D(4, 2)).clip_line(VLine2D(0, 1, -1));
    EXPECT_NEAR(chord.inq_length(), 4, 1e-12);
    // The nearest point is the corner (4, 2), with offsets 3 and 4, hence 5.
    EXPECT_EQ(VRect(VPoint2D(0, 0), VPoint2D(4, 2)).inq_dist_to_point(VPoint2D(7, 6)), 5);
}

TEST(VRect, OverlapAreasAgreeWithOpenCv)
{
    std::mt19937 generator(18);
    std::uniform_real_distribution<double> position(-5, 5);
    std::uniform_real_distribution<double> size(0.5, 6);
    std::uniform_real_distribution<double> turn(-3.1, 3.1);
    int overlapping = 0;
    for (int k = 0; k < 200; ++k) {
        const VRect a(VPoint2D(position(generator), position(generator)), size(generator), size(generator), turn(generator));
        const VRect b(VPoint2D(position(generator), position(generator)), size(generator), size(generator), turn(generator));
        // OpenCV takes the angle in degrees and the sizes as floats, which is why the areas are
        // compared to 1e-4 only.
        const auto rotated = [](const VRect& r) {
            return cv::RotatedRect(cv::Point2f(float(r.centre.x), float(r.centre.y)),
                                   cv::Size2f(float(r.width), float(r.height)), float(r.angle * 180 / 3.141592653589793));
        };
        std::vector<cv::Point2f> region;
        const int kind = cv::rotatedRectangleIntersection(rotated(a), rotated(b), region);
        double expected = 0;
        // One or two common points enclose no area, so such pairs keep the expected 0.
        if (kind != cv::INTERSECT_NONE && region.size() > 2) {
            std::vector<cv::Point2f> hull;
            // contourArea needs its points in order around the outline, and the hull puts them so;
            // the overlap of two rectangles is convex, so no area is added.
            cv::convexHull(region, hull);
            expected = cv::contourArea(hull);
        }
        const double got = a.inq_intersection_area(b);
        EXPECT_NEAR(got, expected, 1e-4 * std::max(1.0, expected)) << k;
        EXPECT_NEAR(a.inq_union_area(b), a.width * a.height + b.width * b.height - got, 1e-6 * (1 + got)) << k;
        overlapping += expected > 0;
    }
    // Guards the test itself: if the random rectangles hardly met, comparing zeros would prove
    // little.
    EXPECT_GT(overlapping, 40);
}

TEST(VRect, SegmentBoundsMeetingAndClipping)
{
    const VLineSegment2D slope(VPoint2D(4, -1), VPoint2D(-2, 3));
    const VRect bounds = slope.inq_bounding_rect();
    EXPECT_EQ(bounds.angle, 0);
    EXPECT_EQ(bounds.inq_top_left(), VPoint2D(-2, -1));
    EXPECT_EQ(bounds.inq_bottom_right(), VPoint2D(4, 3));

    const VRect square(10, 10);                                  // [0, 10] x [0, 10]
    // Half the diagonal of a 10 x 10 square is 5 * sqrt(2) = 7.07.
    const VRect diamond(VPoint2D(0, 0), 10, 10, 0.785398163397448); // corners on the axes at 7.07
    const VPoint2D none; // invalid: the default segment
    struct Case
    {
        const VRect* rect;
        VPoint2D a, b;
        bool meets;
        VPoint2D clipped_a, clipped_b; // invalid: the default segment
    };
    // A crossing with the border is rounded to whole numbers, while an end already inside keeps
    // its fractions, such as 5.3. Direction is kept as well: the clipped ends follow the order of
    // a and b. Touching a corner counts as meeting the rectangle but leaves no clipped segment.
    const Case cases[] = {
        {&square, {2, 3}, {4, 7}, true, {2, 3}, {4, 7}},             // inside
        {&square, {5, 5}, {15, 5}, true, {5, 5}, {10, 5}},           // leaves on the right
        {&square, {15, 5}, {5, 5}, true, {10, 5}, {5, 5}},           // enters from the right
        {&square, {-5, -5}, {15, 15}, true, {0, 0}, {10, 10}},       // passes through
        {&square, {-5, 3}, {-1, 3}, false, none, none},              // misses
        {&square, {-1, 1}, {1, -1}, true, none, none},               // touches a corner only
        {&square, {-5, 0}, {5, 0}, true, {0, 0}, {5, 0}},            // runs along the top edge
        {&square, {5.3, 5.3}, {15.7, 6.1}, true, {5.3, 5.3}, {10, 6}}, // crossing (10, 5.66) rounded
        {&diamond, {0, 0}, {20, 0}, true, {0, 0}, {7, 0}},
        {&diamond, {-20, 1}, {20, 1}, true, {-6, 1}, {6, 1}},        // crossings at -+6.07
        {&diamond, {6, 6}, {9, 9}, false, none, none},
    };
    for (const Case& c : cases) {
        const VLineSegment2D segment(c.a, c.b);
        SCOPED_TRACE(testing::Message() << "(" << c.a.x << ", " << c.a.y << ") -> (" << c.b.x << ", " << c.b.y << ")");
        EXPECT_EQ(segment.inq_meets_rect(*c.rect), c.meets);
        const VLineSegment2D clipped = segment.inq_clipped_to_rect(*c.rect);
        // The flag is checked first because the default segment also has coordinates, and those
        // say nothing about a hit.
        EXPECT_EQ(clipped.inq_point_1().valid, c.clipped_a.valid);
        if (c.clipped_a.valid) {
            EXPECT_EQ(clipped.inq_point_1(), c.clipped_a);
            EXPECT_EQ(clipped.inq_point_2(), c.clipped_b);
        } else {
            EXPECT_EQ(clipped.inq_length(), 0);
        }
    }
}

TEST(VRect, SegmentClippingAgreesWithOpenCvOnPixelBoxes)
{
    // cv::clipLine keeps a segment in [x, x + w - 1] x [y, y + h - 1] in
    // whole pixels: it truncates a crossing's other coordinate, and a second
    // clip of the same end carries that error on along the line, so each
    // coordinate agrees within one pixel plus the line's slope against it.
    std::mt19937 generator(103);
    std::uniform_int_distribution<int> coordinate(-30, 50);
    std::uniform_int_distribution<int> extent(1, 30);
    int clipped_both = 0;
    for (int k = 0; k < 500; ++k) {
        const int x0 = coordinate(generator) / 2, y0 = coordinate(generator) / 2;
        const int w = extent(generator), h = extent(generator);
        const VRect box(VPoint2D(x0, y0), VPoint2D(x0 + w, y0 + h));
        cv::Point a(coordinate(generator), coordinate(generator));
        cv::Point b(coordinate(generator), coordinate(generator));
        const VLineSegment2D segment(VPoint2D(a.x, a.y), VPoint2D(b.x, b.y));
        // Taken from the segment before cv::clipLine runs, as that call overwrites a and b with
        // the clipped ends.
        const bool inside_a = box.inq_contains_point(segment.inq_point_1());
        const bool inside_b = box.inq_contains_point(segment.inq_point_2());
        // OpenCV's last pixel is x + w - 1, so one is added to each size to make its range end at
        // x0 + w, like the box.
        const bool cv_meets = cv::clipLine(cv::Rect(x0, y0, w + 1, h + 1), a, b);
        const VLineSegment2D clipped = segment.inq_clipped_to_rect(box);
        SCOPED_TRACE(k);
        if (!cv_meets) {
            EXPECT_FALSE(clipped.inq_point_1().valid);
            EXPECT_FALSE(segment.inq_meets_rect(box));
            continue;
        }
        if (a == b && !inside_a && !inside_b)
            continue; // OpenCV's whole pixels touch a corner the segment may pass by
        EXPECT_TRUE(segment.inq_meets_rect(box));
        ASSERT_TRUE(clipped.inq_point_1().valid);
        const VPoint2D d = segment.inq_direction();
        // For a direction of (30, 10) the x tolerance is 1 + 3 = 4 and the y tolerance 1.33. A
        // segment level with an axis would divide by zero, so the slope term is then 0.
        const double tol_x = 1.0 + (d.y != 0 ? std::abs(d.x / d.y) : 0.0);
        const double tol_y = 1.0 + (d.x != 0 ? std::abs(d.y / d.x) : 0.0);
        EXPECT_NEAR(clipped.inq_point_1().x, a.x, tol_x);
        EXPECT_NEAR(clipped.inq_point_1().y, a.y, tol_y);
        EXPECT_NEAR(clipped.inq_point_2().x, b.x, tol_x);
        EXPECT_NEAR(clipped.inq_point_2().y, b.y, tol_y);
        clipped_both += !inside_a && !inside_b;
    }
    // Makes sure that enough segments were cut at both ends, the case where the errors of two
    // clips add up.
    EXPECT_GT(clipped_both, 20);
}

TEST(VRect, SegmentClippingAgreesWithSamplingOnRotatedRectangles)
{
    // Dense samples of the segment: the first and last inside one bound the
    // clipped part; the result's crossings are rounded, hence 0.71 more.
    std::mt19937 generator(6103);
    std::uniform_real_distribution<double> position(-20, 20);
    std::uniform_real_distribution<double> size(2, 25);
    std::uniform_real_distribution<double> turn(-3.1, 3.1);
    const int samples = 20000;
    int partial = 0;
    for (int k = 0; k < 300; ++k) {
        const VRect rect(VPoint2D(position(generator), position(generator)), size(generator), size(generator),
                         turn(generator));
        const VLineSegment2D segment(VPoint2D(position(generator), position(generator)),
                                     VPoint2D(position(generator), position(generator)));
        // -1 stands for no sample inside. After the loop, first and last are the outermost samples
        // inside; as a rectangle is convex, what lies between them is inside too.
        int first = -1, last = -1;
        for (int i = 0; i <= samples; ++i)
            if (rect.inq_contains_point(segment.inq_point_at(double(i) / samples))) {
                if (first < 0)
                    first = i;
                last = i;
            }
        const VLineSegment2D clipped = segment.inq_clipped_to_rect(rect);
        SCOPED_TRACE(k);
        const double step = segment.inq_length() / samples;
        if (first < 0) {
            // A segment may cut a corner between two samples unnoticed. The part inside is then
            // shorter than one step, and rounding its two ends adds at most 2 * 0.7071 = 1.42.
            EXPECT_TRUE(!clipped.inq_point_1().valid || clipped.inq_length() < step + 1.5);
            continue;
        }
        EXPECT_TRUE(segment.inq_meets_rect(rect));
        ASSERT_TRUE(clipped.inq_point_1().valid);
        // The true crossing is within one step of the sample, and rounding to whole coordinates
        // moves it by at most half a pixel's diagonal, 0.7071.
        const double tolerance = step + 0.7072;
        EXPECT_LE(clipped.inq_point_1().inq_dist(segment.inq_point_at(double(first) / samples)), tolerance);
        EXPECT_LE(clipped.inq_point_2().inq_dist(segment.inq_point_at(double(last) / samples)), tolerance);
        // Counts the segments with at least one end cut off; those wholly inside have last - first
        // equal to samples.
        partial += last - first < samples;
    }
    EXPECT_GT(partial, 50);
}

// Boundary samples: the corners, then the sides walked in edge order at the
// spacing min(width, height) / n, counted and placed by hand.
TEST(VRect, BoundaryPointsWalkTheSidesAtTheSpacing)
{
    struct Case {
        double width, height, angle;
        int n;
        int along_height, along_width; // points strictly inside each side
    };
    // The counts leave out the corners: at spacing 1 a side of 4 has points at 1, 2 and 3. A side
    // of 10.5 has ten, the last one 0.5 short of the corner.
    const Case cases[] = {
        {10, 4, 0.0, 4, 3, 9},       // spacing 1
        {4, 10, 0.0, 4, 9, 3},       // the height the long side
        {6, 6, 0.7, 3, 2, 2},        // rotated square, spacing 2
        {10, 4, 0.0, 20, 19, 49},    // spacing 0.2
        {10.5, 4, 0.0, 4, 3, 10},    // a long side not a whole number of spacings
        {10, 0, 0.0, 20, 0, 0},      // a zero side: the corners only
        {10, 4, 0.0, 0, 0, 0},       // no spacing: the corners only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " n " << c.n);
        const VRect r(VPoint2D(30, 40), c.width, c.height, c.angle);
        const VPoint2DVec p = r.inq_boundary_points(c.n);
        // Edges in order: left (height), bottom (width), right (height), top (width).
        ASSERT_EQ(p.size(), 4 + 2 * c.along_height + 2 * c.along_width);
        // The corners come first in the result, in the order in which the edges are walked, so
        // that side i runs from corner i to the next.
        const VPoint2D corners[4] = {r.inq_top_left(), r.inq_bottom_left(), r.inq_bottom_right(), r.inq_top_right()};
        for (int i = 0; i < 4; ++i)
            EXPECT_LT(p[i].inq_dist(corners[i]), 1e-12);
        // With n = 0 this is infinite, and with a zero side it is 0; both cases expect no side
        // points, so the value goes unused.
        const double spacing = std::min(c.width, c.height) / c.n;
        int k = 4;
        for (int side = 0; side < 4; ++side) {
            const VPoint2D a = corners[side];
            // The remainder leads the last side back to the top left corner.
            const VPoint2D b = corners[(side + 1) % 4];
            const VPoint2D unit = (b - a) / a.inq_dist(b);
            const int count = side % 2 == 0 ? c.along_height : c.along_width;
            // k is not reset between sides, so the points of all four must follow one another
            // without gaps, in edge order.
            for (int j = 1; j <= count; ++j, ++k) {
                const VPoint2D expected = a + unit * (j * spacing);
                EXPECT_LT(p[k].inq_dist(expected), 1e-9) << "side " << side << " point " << j;
            }
        }
    }
}
