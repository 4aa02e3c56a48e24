// The point value type: validity rules, measures, rounding, conversions to
// the other libraries' points and the nine-byte stream form.

#include <gtest/gtest.h>

#include "ReportCapture.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QPoint>
#include <QPointF>
#include <opencv2/core/types.hpp>

#include <cmath>
#include <vector>

using namespace OrvixVisionLib;

// A default-made point holds (0, 0) with the flag off. Operators that return a new point give a
// valid one, while compound forms keep the flag of the point they change.
TEST(VPoint2D, ValidityFollowsHowThePointWasMade)
{
    const VPoint2D none;
    const VPoint2D origin(0, 0);
    EXPECT_FALSE(none.valid);
    EXPECT_TRUE(origin.valid);
    EXPECT_EQ(none, origin); // equality ignores the flag
    EXPECT_TRUE((none + none).valid);
    EXPECT_TRUE((none * 2.0).valid);
    EXPECT_TRUE((-none).valid);

    // The flag of the right-hand side does not spread: a valid target stays valid after adding an
    // invalid point, and below an invalid target stays invalid after adding a valid one.
    VPoint2D target(1, 1);
    target += none;
    EXPECT_TRUE(target.valid);
    VPoint2D invalid;
    invalid += VPoint2D(2, 3);
    invalid.round();
    invalid.normalise();
    EXPECT_FALSE(invalid.valid);
    // The copying forms differ: normalised and scaled copies carry the flag over, while rounded
    // copies and normals come back valid even from an invalid point.
    EXPECT_FALSE(none.inq_normalised().valid);
    EXPECT_FALSE(none.inq_scaled(2, 3).valid);
    EXPECT_TRUE(none.inq_rounded().valid);
    EXPECT_TRUE(none.inq_normal().valid);
    // Jitter is the exception among the in-place calls here, since it turns the flag on.
    invalid.jitter(0.5);
    EXPECT_TRUE(invalid.valid);

    // Ordering compares x first and y only on a tie, and equal points are not less than each
    // other, as sorted containers and std::sort require.
    EXPECT_TRUE(VPoint2D(1, 2) < VPoint2D(1, 3));
    EXPECT_TRUE(VPoint2D(0, 9) < VPoint2D(1, 0));
    EXPECT_FALSE(VPoint2D(1, 2) < VPoint2D(1, 2));
}

TEST(VPoint2D, MeasuresAndDirections)
{
    const VPoint2D p(3, 4);
    EXPECT_EQ(p.inq_norm(), 5);
    EXPECT_EQ(p.inq_dist(VPoint2D(0, 0)), 5);
    EXPECT_EQ(p.inq_city_block_dist(VPoint2D(1, 1)), 5);
    // The normal of (3, 4) is (y, -x) over the length: (4 / 5, -3 / 5). The opposite normal
    // negates both.
    EXPECT_EQ(p.inq_normal(), VPoint2D(0.8, -0.6));
    EXPECT_EQ(p.inq_opposite_normal(), VPoint2D(-0.8, 0.6));
    // A zero vector has no direction, so its normal and its normalised form are (0, 0) rather than
    // the NaN a division by zero length would give.
    EXPECT_EQ(VPoint2D(0, 0).inq_normal(), VPoint2D(0, 0));
    EXPECT_EQ(VPoint2D().inq_normalised(), VPoint2D(0, 0));
    EXPECT_DOUBLE_EQ(VPoint2D(0, 0).inq_angle_to(VPoint2D(0, 1)), M_PI / 2);
    EXPECT_EQ(VPoint2D::inq_cross_product(VPoint2D(0, 0), VPoint2D(1, 0), VPoint2D(0, 1)), 1);
    EXPECT_EQ(p.inq_is_near(VPoint2D(3, 4.5), 0.5), 0.0); // strictly closer
    EXPECT_EQ(p.inq_is_near(VPoint2D(3, 4.4), 0.5), 1.0);

    // The result holds the weights of the two basis vectors, which need not be perpendicular: 4 *
    // (1, 0) + 1 * (1, 1) = (5, 1).
    const VPoint2D ab = VPoint2D(5, 1).inq_coords_in_basis(VPoint2D(1, 0), VPoint2D(1, 1));
    EXPECT_EQ(ab, VPoint2D(4, 1));

    // Hours follow image axes with y pointing down, so (0, 1) is 6 o'clock. Each 30 degrees is one
    // hour from 3: (1, 1) gives 3 + 1.5 = 4.5, and (-1, -1) gives 3 - 4.5 = -1.5, which wraps to
    // 10.5.
    const struct {
        VPoint2D p;
        double hour;
    } clock[] = {{VPoint2D(1, 0), 3}, {VPoint2D(0, 1), 6}, {VPoint2D(-1, 0), 9},
                 {VPoint2D(0, -1), 0}, {VPoint2D(1, 1), 4.5}, {VPoint2D(-1, -1), 10.5}};
    for (const auto& c : clock)
        EXPECT_NEAR(c.p.inq_clock_position(), c.hour, 1e-12) << c.p.x << ", " << c.p.y;
}

TEST(VPoint2D, RoundingFlooringAndClamping)
{
    // Halves round away from zero, so -2.5 becomes -3, where floor(x + 0.5) would give -2.
    // Flooring goes towards minus infinity, not towards zero.
    const struct {
        double in, rounded, floored;
    } cases[] = {{2.5, 3, 2}, {-2.5, -3, -3}, {0.5, 1, 0}, {-0.5, -1, -1}, {0.49999, 0, 0}, {-3.0, -3, -3}};
    for (const auto& c : cases) {
        EXPECT_EQ(VPoint2D(c.in, 0).inq_rounded().x, c.rounded) << c.in;
        EXPECT_EQ(VPoint2D(c.in, 0).inq_floored().x, c.floored) << c.in;
    }
    VPoint2D p(-3, 12);
    // Clamping changes the point itself: x rises from -3 to 0 and y drops from 12 to 10.
    EXPECT_EQ(p.clamp(0, 10, 0, 10), 10);
    EXPECT_EQ(p, VPoint2D(0, 10));
    EXPECT_EQ(VPoint2D(1, 2).inq_flipped_y(10.0), VPoint2D(1, 8));
    // The array has 4 rows and 6 columns, so x flips to 6 - 1 = 5. The inside test ends at the
    // last indices, x = 5 and y = 3, not at the sizes.
    VArray image(4, 6);
    EXPECT_EQ(VPoint2D(1, 2).inq_flipped_x(image), VPoint2D(5, 2));
    EXPECT_EQ(VPoint2D(5, 3).inq_is_inside_array(image), 1.0);
    EXPECT_EQ(VPoint2D(-0.0001, 0).inq_is_inside_array(image), 0.0);
    EXPECT_EQ(VPoint2D(5.0001, 0).inq_is_inside_array(image), 0.0);
}

TEST(VPoint2D, JitterDrawsFromTheThreadGenerator)
{
    set_random_seed(77);
    const VPoint2D a = VPoint2D(10, 10).inq_jittered(2);
    set_random_seed(77);
    // Jitter draws y before x. Separate statements fix that order here, because C++ leaves the
    // order in which function arguments are evaluated open.
    const double dy = random_uniform(-2, 2);
    const double dx = random_uniform(-2, 2);
    EXPECT_EQ(a, VPoint2D(10 + dx, 10 + dy));
    EXPECT_LE(std::fabs(dx), 2);
}

TEST(VPoint2D, BuildsFromArraysLinesAndOtherLibraries)
{
    ReportCapture capture;
    EXPECT_EQ(VPoint2D(VArray(std::vector<double>{1, 2})), VPoint2D(1, 2));
    // A wrong shape is reported and leaves an invalid point, so callers have to look at the flag.
    const VPoint2D bad(VArray(1, 2));
    EXPECT_FALSE(bad.valid);
    EXPECT_EQ(capture.last(), "VPoint2D::VPoint2D(array) - array is not a 2x1 vector\n");

    const VPoint2D crossing(VLine2D(0, 1, -2), VLine2D(1, 0, -3)); // y = 2 and x = 3
    EXPECT_EQ(crossing, VPoint2D(3, 2));
    EXPECT_TRUE(crossing.valid);
    // The lines y = 2 and y = -2.5 are parallel and have no crossing, which gives an invalid
    // point.
    EXPECT_FALSE(VPoint2D(VLine2D(0, 1, -2), VLine2D(0, 2, 5)).valid);

    // The second argument is an image height that turns the y axis over: 10 - 3 = 7.
    EXPECT_EQ(VPoint2D(ZIntPoint(4, 3), 10), VPoint2D(4, 7));
    EXPECT_EQ(VPoint2D(ZDoublePoint(4, 3), 0), VPoint2D(4, -3)); // a height of 0 is used as given
    EXPECT_EQ(VPoint2D(cv::Point2f(1.5f, 2.5f)), VPoint2D(1.5, 2.5));
    EXPECT_EQ(VPoint2D(QPointF(-1, 7)), VPoint2D(-1, 7));
    const double xy[2] = {8, 9};
    EXPECT_EQ(VPoint2D(xy), VPoint2D(8, 9));

    // The fraction is dropped before the flip: 2.5 becomes 2 and 10 - 2 = 8. Flipping first would
    // give 7.5 and then 7.
    EXPECT_EQ(VPoint2D(1.9, 2.5).to_z_int_point(10), ZIntPoint(1, 8));
    // An invalid point maps to (0, 0) without the flip, which would have given (0, 10).
    EXPECT_EQ(VPoint2D().to_z_int_point(10), ZIntPoint(0, 0));
    EXPECT_EQ(VPoint2D(1.5, 2).to_z_double_point(10), ZDoublePoint(1.5, 8));
    EXPECT_EQ(VPoint2D(1.5, 2).to_z_double_point(), ZDoublePoint(1.5, 2));
    // Qt's own conversion supplies the expected value, so the test does not fix how Qt rounds
    // halves.
    EXPECT_EQ(VPoint2D(1.5, -2.5).to_q_point(), QPointF(1.5, -2.5).toPoint());
    EXPECT_EQ(VPoint2D(0.1, 0.2).to_cv_point2f(), cv::Point2f(0.1f, 0.2f));

    VPoint2DVec points(VPoint2D(0, 0), VPoint2D(4, 2), VPoint2D());
    EXPECT_EQ(VPoint2D(points), VPoint2D(2, 1)); // the invalid point is skipped
    EXPECT_TRUE(VPoint2D(VPoint2DVec(VPoint2D())).is_nan());
}

TEST(VPoint2D, InsideTestsAndInCircle)
{
    // The ellipse sizes are full axis lengths: 6 reaches 3 from the centre, and a point exactly on
    // the outline counts as inside.
    EXPECT_TRUE(VPoint2D(3, 0).inq_is_inside(VEllipse(VPoint2D(0, 0), 6, 2, 0)));
    EXPECT_FALSE(VPoint2D(3.01, 0).inq_is_inside(VEllipse(VPoint2D(0, 0), 6, 2, 0)));
    EXPECT_TRUE(VPoint2D(2, 2).inq_is_inside(VRect(4, 2))); // corner: edges included

    // The circle through a, b and c has centre (1, 1) and radius sqrt(2). It passes through d, and
    // (3, 3) lies outside. The answer relies on a, b, c having a positive cross product, here 4.
    const VPoint2D a(0, 0), b(2, 0), c(2, 2), d(0, 2);
    EXPECT_FALSE(a.inq_is_in_circle(b, c, d)); // co-circular
    EXPECT_TRUE(a.inq_is_in_circle(b, c, VPoint2D(1, 1)));
    EXPECT_FALSE(a.inq_is_in_circle(b, c, VPoint2D(3, 3)));
    EXPECT_FALSE(a.inq_is_in_circle(c, b, VPoint2D(1, 1))); // clockwise: the sign flips
}

TEST(VPoint2D, GridsAndRectangleDistances)
{
    const VPoint2DVec grid = VPoint2D::grid_vector(VRect(VPoint2D(2, 1), 4, 2, 0), 3, 3);
    // The four corners come first, then the inner columns with their two edge points, then the
    // inner rows from left to right.
    const VPoint2DVec expected{VPoint2D(0, 0), VPoint2D(4, 0), VPoint2D(4, 2), VPoint2D(0, 2), VPoint2D(2, 0)};
    ASSERT_EQ(grid.size(), 9);
    EXPECT_EQ(grid.inq(0, 4), expected);
    EXPECT_EQ(grid[5], VPoint2D(2, 2));
    EXPECT_EQ(grid.inq(6, 8), VPoint2DVec(VPoint2D(0, 1), VPoint2D(2, 1), VPoint2D(4, 1)));
    EXPECT_EQ(VPoint2D::grid_vector(VRect(4, 2), 2, 2).size(), 4);
    ReportCapture capture;
    // A tilted rectangle is only reported; the 2 * 3 points are still returned.
    EXPECT_EQ(VPoint2D::grid_vector(VRect(VPoint2D(0, 0), 4, 2, 0.1), 2, 3).size(), 6);
    EXPECT_EQ(capture.last(), "VPoint2D::grid_vector -- rectangle must be aligned.  Results probably nonsense\n");

    const VRect r(VPoint2D(0, 0), 2, 2, 0);
    EXPECT_EQ(VPoint2D(0.5, 1).inq_dist_to_rect(r), 0);
    EXPECT_EQ(VPoint2D(4, 0).inq_dist_to_rect(r), 3);
    // The rectangle spans -1 to 1 on both axes, so (4, 5) is 3 away in x and 4 in y, giving 5.
    // Points inside have distance 0.
    EXPECT_EQ(VPoint2D(4, 5).inq_dist_to_rect(r), 5);
}

TEST(VPoint2D, StreamFormIsNineBytes)
{
    ZByteBuffer buffer;
    {
        ZWMemory out(&buffer);
        VPoint2D(1.5, -2).write(out);
        VPoint2D().write(out);
        VPoint2D(0.1, 0.2).write(out);
    }
    // Each point is two big-endian 32-bit floats and a flag byte: 1.5 is 3f c0 00 00 and -2 is c0
    // 00 00 00. The invalid point is nine zero bytes.
    EXPECT_EQ(buffer.to_qbytearray().left(18).toHex(' '),
              QByteArray("3f c0 00 00 c0 00 00 00 01 00 00 00 00 00 00 00 00 00"));
    ZRMemory in(&buffer);
    VPoint2D p, q, r;
    p.read(in);
    q.read(in);
    r.read(in);
    EXPECT_EQ(p, VPoint2D(1.5, -2));
    EXPECT_TRUE(p.valid);
    EXPECT_FALSE(q.valid);
    // Coordinates are narrowed to float in the stream, so 0.1 does not come back as the same
    // double.
    EXPECT_EQ(r, VPoint2D(static_cast<double>(0.1f), static_cast<double>(0.2f)));
    // A stream that runs out leaves an invalid point.
    VPoint2D s(5, 5);
    // The three points used up all 27 bytes. Since s starts out valid, a false flag shows that the
    // failed read cleared it.
    s.read(in);
    EXPECT_FALSE(s.valid);
}
