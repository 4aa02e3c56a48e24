// Line segments, segment lists, straight lines in implicit form and the
// angle helpers.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VAngles.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QLineF>

#include <cmath>
#include <limits>

using namespace OrvixVisionLib;

namespace {

// Geometric queries are checked against values that can be read off a sketch, many of them on this
// shared segment of length 10, which is constant so that no test can disturb another. Results that
// doubles hold exactly are compared for equality, the rest within a small tolerance. Failure is
// expected to show in the returned value, as a point marked not valid, an empty list or a large
// number, and some refusals are also reported, which ReportCapture picks up.
const VLineSegment2D x_axis(VPoint2D(0, 0), VPoint2D(10, 0));

} // namespace

TEST(VLineSegment2D, DistancesAndProjections)
{
    double t = 0;
    // The point lies 3 before the start and 4 above, so the nearest place is the start itself, at
    // distance 5. The parameter t is a fraction of the length and is not clamped: -3 / 10 = -0.3.
    EXPECT_EQ(x_axis.inq_dist_to_point(VPoint2D(-3, 4), false, false, &t), 5);
    EXPECT_EQ(t, -0.3);
    // The first flag extends the segment beyond its start and the second beyond its end. On the
    // extended side just the perpendicular distance of 4 remains.
    EXPECT_EQ(x_axis.inq_dist_to_point(VPoint2D(-3, 4), true, false), 4);
    EXPECT_EQ(x_axis.inq_dist_to_point(VPoint2D(13, 4), false, false), 5);
    EXPECT_EQ(x_axis.inq_dist_to_point(VPoint2D(13, 4), false, true), 4);
    EXPECT_EQ(x_axis.inq_closest_point(VPoint2D(15, 2)), VPoint2D(10, 0));
    EXPECT_EQ(x_axis.inq_closest_point(VPoint2D(5, 2)), VPoint2D(5, 0));
    const VLineSegment2D point(VPoint2D(1, 1), VPoint2D(1, 1));
    // A segment of zero length has no parameter, so t keeps the caller's value; the distance is
    // then that to the single point.
    double untouched = 7;
    EXPECT_EQ(point.inq_dist_to_point(VPoint2D(4, 5), false, false, &untouched), 5);
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(point.inq_closest_point(VPoint2D(4, 5)), VPoint2D(1, 1));
    // The direction is a zero vector, not the result of dividing by a zero length.
    EXPECT_EQ(point.inq_unit_direction(), VPoint2D(0, 0));

    const VArray d = x_axis.inq_dists_to_points(VPoint2DVec(VPoint2D(-3, 4), VPoint2D(5, -2), VPoint2D(10, 0)),
                                                false, false);
    EXPECT_EQ(d.inq_no_rows(), 1);
    EXPECT_EQ(d(0), 5);
    EXPECT_EQ(d(1), 2);
    EXPECT_EQ(d(2), 0);
    // The nearest pair is (10, 0) and (12, 3), giving sqrt(4 + 9).
    EXPECT_EQ(x_axis.inq_dist_to_segment(VLineSegment2D(VPoint2D(12, 3), VPoint2D(12, 9))), std::sqrt(13.0));
    // Crossing segments have distance 0, although here no end point is nearer than 3 to the other
    // segment; comparing end points alone would miss this.
    EXPECT_EQ(x_axis.inq_dist_to_segment(VLineSegment2D(VPoint2D(5, -3), VPoint2D(5, 9))), 0);

    EXPECT_EQ(x_axis.inq_normal(false), VPoint2D(0, 1));
    EXPECT_EQ(x_axis.inq_normal(true), VPoint2D(0, -1));
    EXPECT_NEAR(x_axis.inq_angle_between(VLineSegment2D(VPoint2D(3, 0), VPoint2D(3, 5))), 90, 1e-12);
    // Angles are in degrees and ignore which way a segment runs, so opposite directions give 0 and
    // not 180.
    EXPECT_EQ(x_axis.inq_angle_between(VLineSegment2D(VPoint2D(5, 0), VPoint2D(1, 0))), 0);
    EXPECT_TRUE(x_axis.inq_is_left_of(VPoint2D(4, 1)));
    EXPECT_TRUE(x_axis.inq_is_right_of(VPoint2D(4, -1)));
    EXPECT_FALSE(x_axis.inq_is_right_of(VPoint2D(4, -1), 20)); // cross is -10: scaled by the length
    EXPECT_EQ(x_axis.inq_points_left_or_on(VPoint2DVec(VPoint2D(1, 1), VPoint2D(2, 0), VPoint2D(3, -1))).size(), 2);
}

TEST(VLineSegment2D, IntersectionTests)
{
    const struct {
        VLineSegment2D other;
        bool meets;
    } cases[] = {
        {VLineSegment2D(VPoint2D(10, 0), VPoint2D(10, 5)), true},  // touching at an end point
        {VLineSegment2D(VPoint2D(0, 0), VPoint2D(0, 5)), true},    // sharing the first point
        {VLineSegment2D(VPoint2D(0, 1), VPoint2D(10, 1)), false},  // parallel
        {VLineSegment2D(VPoint2D(5, -1), VPoint2D(6, 1)), true},   // proper crossing
        {VLineSegment2D(VPoint2D(11, -1), VPoint2D(12, 1)), false},
        {VLineSegment2D(VPoint2D(4, 0), VPoint2D(20, 0)), true},   // overlapping along the line
    };
    for (const auto& c : cases) {
        // Both orders are asked, since the answer must not depend on which segment is the caller.
        EXPECT_EQ(x_axis.inq_intersects(c.other), c.meets);
        EXPECT_EQ(c.other.inq_intersects(x_axis), c.meets);
    }
    EXPECT_EQ(x_axis.inq_intersection(VLineSegment2D(VPoint2D(5, -1), VPoint2D(6, 1))), VPoint2D(5.5, 0));
    EXPECT_FALSE(x_axis.inq_intersection(VLineSegment2D(VPoint2D(0, 1), VPoint2D(10, 1))).valid);
    EXPECT_EQ(x_axis.inq_bounded_intersection(VLineSegment2D(VPoint2D(5, -1), VPoint2D(6, 1))), VPoint2D(5.5, 0));
    // The other segment passes y = 0 at x = 11.5, beyond the end at 10.
    EXPECT_FALSE(x_axis.inq_bounded_intersects(VLineSegment2D(VPoint2D(11, -1), VPoint2D(12, 1))));

    // The crossing with a line excludes the end points.
    EXPECT_FALSE(x_axis.inq_intersection_with_line(VLine2D(1, 0, 0)).valid);
    EXPECT_FALSE(x_axis.inq_intersection_with_line(VLine2D(1, 0, -10)).valid);
    // The line is a*x + b*y + c = 0, so (1, 0, -4) is the vertical x = 4. The one above, x = 10,
    // touches just the end point.
    EXPECT_EQ(x_axis.inq_intersection_with_line(VLine2D(1, 0, -4)), VPoint2D(4, 0));

    EXPECT_TRUE(x_axis.inq_contains_point(VPoint2D(3, 0)));
    EXPECT_TRUE(x_axis.inq_contains_point(VPoint2D(3, 1e-6))); // directions agree within 1e-10
    EXPECT_FALSE(x_axis.inq_contains_point(VPoint2D(3, 1e-3)));
    EXPECT_FALSE(x_axis.inq_contains_point(VPoint2D(-1, 0)));
    // The numbers are minimum and maximum pairs, two pairs for each box.
    EXPECT_TRUE(boxes_overlap(0, 2, 0, 2, 1, 3, 1, 3));
    EXPECT_FALSE(boxes_overlap(0, 2, 0, 2, 2, 3, 0, 2)); // touching only
}

TEST(VLineSegment2D, PartsDrawingAndMaskOfPixels)
{
    // The capture must exist before the calls with a count of zero, whose report is read below.
    ReportCapture capture;
    const VLineSegment2D s(VPoint2D(0, 0), VPoint2D(8, 0));
    // Four parts need five points, as both ends are included.
    EXPECT_EQ(s.inq_equidistant_points(4),
              VPoint2DVec(VPoint2D(0, 0), VPoint2D(2, 0), VPoint2D(4, 0), VPoint2D(6, 0), VPoint2D(8, 0)));
    EXPECT_TRUE(s.inq_equidistant_points(0).empty());
    EXPECT_EQ(capture.last(), "VLineSegment2D::inq_equidistant_points -- no_seg should be greater than zero");
    const auto parts = s.inq_split(4);
    ASSERT_EQ(parts.size(), 4u);
    for (const VLineSegment2D& p : parts)
        EXPECT_EQ(p.inq_length(), 2);
    EXPECT_TRUE(s.inq_split(0).empty());

    VArray image = VArray::zeros_array(2, 4, 1);
    VLineSegment2D(VPoint2D(0.5, 0.5), VPoint2D(3.5, 0.5)).draw(image, 7);
    // Elements are counted along the rows, so the first four are row 0. The pixel containing the
    // end, at x = 3.5, is not painted.
    const double expected[] = {7, 7, 7, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(image(i), expected[i]) << i;
    // The segment starts and ends outside the picture. It is cut to the four columns, and row 0
    // stays empty.
    const VArray mask = VLineSegment2D(VPoint2D(-2, 1), VPoint2D(10, 1)).inq_mask(2, 4);
    EXPECT_EQ(mask(1, 0) + mask(1, 1) + mask(1, 2) + mask(1, 3), 4);
    EXPECT_EQ(mask(0, 0), 0);

    VLineSegment2D moved = s;
    moved += VPoint2D(1, 1);
    EXPECT_EQ(moved.inq_point_2(), VPoint2D(9, 1));
    EXPECT_EQ((s * 0.5).inq_length(), 4);
    EXPECT_EQ(saturate_uchar(300.0f), 255);
    // The fraction is cut off, not rounded, and values outside 0 to 255 go to the nearer limit.
    EXPECT_EQ(saturate_uchar(12.9f), 12);
    EXPECT_EQ(saturate_uchar(-1.0f), 0);
}

TEST(VLineSegment2D, StreamAndXmlForms)
{
    // The second segment ends in a default point, which is not valid, so that the flag also has to
    // survive the round trip.
    const std::vector<VLineSegment2D> segments{x_axis, VLineSegment2D(VPoint2D(1.5, 2), VPoint2D())};
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        VLineSegment2D::write_segments(out, segments);
    }
    // A count of 4 bytes is followed by 18 bytes for each segment, 40 in all. That is too little
    // for four doubles, so coordinates are stored in a narrower form; the 0 and 10 of x_axis lose
    // nothing by it.
    EXPECT_EQ(buffer.to_qbytearray().size(), 4 + 2 * 18);
    // The count is written with its highest byte first.
    EXPECT_EQ(buffer.to_qbytearray().left(4).toHex(), "00000002");
    {
        ZRMemory in(&buffer);
        std::vector<VLineSegment2D> back;
        EXPECT_TRUE(VLineSegment2D::read_segments(in, back));
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0], x_axis);
        EXPECT_EQ(back[0].inq_length(), 10); // recomputed
        EXPECT_FALSE(back[1].inq_point_2().valid);
    }
    // The count claims 2147483647 segments, but just 4 bytes follow, less than one segment. The
    // read has to return false and leave the list empty.
    ZByteBuffer hostile(QByteArray::fromHex("7fffffff3fc00000"));
    ZRMemory in(&hostile);
    std::vector<VLineSegment2D> none;
    EXPECT_FALSE(VLineSegment2D::read_segments(in, none));
    EXPECT_TRUE(none.empty());

    VLineSegment2DVec list(segments);
    ZByteBuffer list_buffer;
    {
        ZWMemory out(&list_buffer);
        list.write(out);
    }
    ZRMemory list_in(&list_buffer);
    VLineSegment2DVec list_back;
    EXPECT_TRUE(list_back.read(list_in));
    EXPECT_EQ(list_back, list);

    VXmlDoc doc;
    VXmlNode parent(doc, "Parent");
    x_axis.write_xml(parent, doc);
    // write_to_xml returns a node which the caller still has to add, whereas write_xml is given
    // the parent.
    EXPECT_TRUE(parent.add_child(x_axis.write_to_xml(doc)));
}

TEST(VLineSegment2DVec, CrossingsReportSharedVerticesOnce)
{
    const VLineSegment2DVec square =
        VContour(VPoint2D(0, 0), VPoint2D(4, 0), VPoint2D(4, 4), VPoint2D(0, 4), true).inq_line_segments();
    // Crossings come in the order of the sides, not along the query: the right side is second in
    // the list and the left side fourth, so (4, 2) precedes (0, 2).
    EXPECT_EQ(square.inq_intersections(VLineSegment2D(VPoint2D(-1, 2), VPoint2D(5, 2))),
              VPoint2DVec(VPoint2D(4, 2), VPoint2D(0, 2)));
    // The corner (4, 0) belongs to the first and second sides, which follow each other in the
    // list, and is given once.
    EXPECT_EQ(square.inq_intersections(VLineSegment2D(VPoint2D(3, -1), VPoint2D(5, 1))), VPoint2DVec(VPoint2D(4, 0)));
    // The corner (0, 0) belongs to the first and last sides, which are not neighbours in the list,
    // and is given twice.
    EXPECT_EQ(square.inq_intersections(VLineSegment2D(VPoint2D(-1, -1), VPoint2D(1, 1))),
              VPoint2DVec(VPoint2D(0, 0), VPoint2D(0, 0)));
    // A side lying along the query has no single crossing and adds none.
    EXPECT_EQ(square.inq_intersections(VLineSegment2D(VPoint2D(1, 0), VPoint2D(3, 0))).size(), 0);

    // A vertex where one side ends and the next begins is listed once, so four joined sides give 4
    // points and not 8. The two separate segments below keep both ends each.
    EXPECT_EQ(square.inq_points(), VPoint2DVec(VPoint2D(0, 0), VPoint2D(4, 0), VPoint2D(4, 4), VPoint2D(0, 4)));
    const VLineSegment2DVec apart(std::vector<VLineSegment2D>{x_axis, VLineSegment2D(VPoint2D(0, 5), VPoint2D(1, 5))});
    EXPECT_EQ(apart.inq_points().size(), 4);
    // An empty list has no nearest segment and answers with this large number, so it never wins a
    // search for the minimum.
    EXPECT_EQ(VLineSegment2DVec().inq_dist_to_point(VPoint2D(0, 0)), 1e20);
    EXPECT_EQ(square.inq_dist_to_point(VPoint2D(2, 5)), 1);
    // The QLineF counts as an endless line: its two points stop at y = -9, well short of the
    // square, yet both crossings are found.
    EXPECT_EQ(square.inq_line_intersections(QLineF(QPointF(2, -10), QPointF(2, -9))).size(), 2);

    // The gap along the normals between two parallel lists.
    const VLineSegment2DVec lower(VLineSegment2D(VPoint2D(0, 0), VPoint2D(2, 0)));
    const VLineSegment2DVec upper(VLineSegment2D(VPoint2D(0, -0.5), VPoint2D(2, -0.5)));
    // The normal used here points towards negative y, the side that inq_normal(true) gives. From
    // lower it meets upper after 0.5; from upper it leads away, and 1e10 stands for no gap found.
    EXPECT_EQ(lower.inq_normal_gap(upper), 0.5);
    EXPECT_EQ(upper.inq_normal_gap(lower), 1e10); // the normal points away

    VLineSegment2DVec split(x_axis);
    split.subdivide(5);
    EXPECT_EQ(split.size(), 5);
    // A count of zero leaves the list as it was.
    split.subdivide(0);
    EXPECT_EQ(split.size(), 5);
}

TEST(VLine2D, ImplicitLines)
{
    EXPECT_EQ(inq_line_intersection(VLine2D(0, 1, 0), VLine2D(1, 0, 0)), VPoint2D(0, 0));
    EXPECT_TRUE(inq_line_intersection(VLine2D(0, 1, 0), VLine2D(1, 0, 0)).valid);
    // The normals (1, 1) and (2, 2) are parallel, so there is no crossing and the point is marked
    // not valid.
    EXPECT_FALSE(inq_line_intersection(VLine2D(1, 1, 0), VLine2D(2, 2, 5)).valid);
    EXPECT_EQ(inq_dist_point_to_line(VLine2D(0, 1, -2), VPoint2D(5, 7)), 5);
    const VLine2D through = inq_line_through_points(VPoint2D(0, 0), VPoint2D(2, 2));
    EXPECT_EQ(through.inq_foot_point(VPoint2D(2, 0)), VPoint2D(1, 1));
    // All three coefficients differ by the factor -2, which describes the same line; equality must
    // ignore both scale and sign.
    EXPECT_TRUE(VLine2D(1, 2, 3) == VLine2D(-2, -4, -6));
    EXPECT_FALSE(VLine2D(1, 2, 3) == VLine2D(1, 2, 4));
    EXPECT_TRUE(VLine2D(1, 2, 3).is_parallel(VLine2D(2, 4, 0)));
    // The normals have the product 1 * -2 + 2 * 1 = 0.
    EXPECT_TRUE(VLine2D(1, 2, 3).is_perpendicular(VLine2D(-2, 1, 0)));
    EXPECT_TRUE(VLine2D(1, 0, 3).is_vertical());

    // Fits: exact points, then points with outliers.
    VPoint2DVec on_line;
    for (int i = 0; i < 10; ++i)
        on_line.append_point(VPoint2D(i, 2 * i + 1));
    const VLine2D fitted = VLine2D::fit(on_line);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(inq_dist_point_to_line(fitted, on_line[i]), 0, 1e-9);
    // On y = 2x + 1 the true values would be 7 and 17, so these two points are far off, against
    // ten exact ones.
    on_line.append_point(VPoint2D(3, 40));
    on_line.append_point(VPoint2D(8, -30));
    // The robust fit draws from the library's random numbers; seeding just before it makes the
    // result repeatable and independent of earlier tests.
    set_random_seed(3);
    const VLine2D robust = VLine2D::fit_robust(on_line, 0.1, 50);
    // The point lies on the true line but far outside the fitted range of 0 to 9, where a small
    // error in slope would show clearly.
    EXPECT_NEAR(inq_dist_point_to_line(robust, VPoint2D(20, 41)), 0, 1e-9);
}

TEST(VAngles, RangesAndDifferences)
{
    const double pi = M_PI;
    // The range is half open, from -pi up to but not including pi, so pi itself becomes -pi. The
    // positive form likewise takes 2 * pi to 0.
    EXPECT_EQ(normalise_angle(pi), -pi);
    EXPECT_EQ(normalise_angle(-pi), -pi);
    EXPECT_NEAR(normalise_angle(3 * pi), -pi, 1e-12);
    EXPECT_EQ(normalise_angle(0.25), 0.25); // in range: bit for bit
    EXPECT_EQ(normalise_angle_positive(2 * pi), 0);
    EXPECT_EQ(normalise_angle_positive(-0.5), 2 * pi - 0.5);
    // The second argument is the reference: -3 is 6 away from 3, more than pi, so a full turn is
    // added and gives 3.283.
    EXPECT_EQ(unwrap_angle(-3, 3), -3 + 2 * pi);
    EXPECT_NEAR(inq_angle_between(VPoint2D(1, 0), VPoint2D(0, 1)), pi / 2, 1e-15);
    // The angle runs anticlockwise from the first vector to the second, so swapping them gives the
    // rest of the full turn.
    EXPECT_NEAR(inq_angle_between(VPoint2D(0, 1), VPoint2D(1, 0)), 3 * pi / 2, 1e-15);
    // The shorter way leads across zero, 0.1 on either side.
    EXPECT_NEAR(inq_angle_difference(0.1, 2 * pi - 0.1), 0.2, 1e-12);
    EXPECT_EQ(inq_angle_difference(0, pi), pi);
    const double values[] = {-3, 0, 10};
    const VArray unwrapped = unwrap_angles(VArray(1, 3, values), 3);
    // With reference 3, -3 becomes 3.283 and 10 becomes 3.717, both within pi of it.
    EXPECT_EQ(unwrapped(0), -3 + 2 * pi);
    EXPECT_NEAR(unwrapped(2), 10 - 2 * pi, 1e-12);

    // Every input ends: far values land in range, non-finite ones come back.
    EXPECT_TRUE(std::isnan(normalise_angle(std::nan(""))));
    EXPECT_EQ(normalise_angle(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    // Near 1e300 neighbouring doubles are much further apart than 2 * pi, so subtracting one turn
    // at a time would change nothing and never end. The tiny negative value tests the other limit:
    // adding 2 * pi rounds to exactly 2 * pi, which the positive range excludes.
    for (const double far : {1e9, -1e15, 1e300, -4.9e-324}) {
        const double a = normalise_angle(far);
        EXPECT_GE(a, -pi) << far;
        EXPECT_LT(a, pi) << far;
        const double b = normalise_angle_positive(far);
        EXPECT_GE(b, 0) << far;
        EXPECT_LT(b, 2 * pi) << far;
    }
}
