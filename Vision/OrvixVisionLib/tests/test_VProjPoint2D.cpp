/*
 * Checks points in homogeneous form (x, y, w) and a lap timer. The point tests divide by w to
 * reach the plane, and use the cross product both ways: two points give the line through them, two
 * lines give the point where they meet. A zero dot product is the test that a point lies on a
 * line. The timer test brackets the timer's life between two clock readings, so its total has an
 * upper bound.
 */
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VProjPoint2D.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace OrvixVisionLib;

TEST(VProjPoint2D, ConstructionAndConversion)
{
    const VProjPoint2D none;
    EXPECT_EQ(none.x + none.y + none.w, 0.0);
    const VProjPoint2D image_point(3, 4);
    EXPECT_EQ(image_point.w, 1.0);
    // The braces matter: with round brackets and the empty VPoint2D() this would declare a
    // function, not a variable.
    const VProjPoint2D from_point{VPoint2D()};
    EXPECT_EQ(from_point.w, 1.0);

    struct Case
    {
        VProjPoint2D p;
        double x, y;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Division by w gives 2 / 2 = 1 and 4 / 2 = 2, and a negative w is as good as a positive one:
    // -3 / -1.5 = 2. A w of zero or NaN gives (0, 0) with the flag off.
    const Case cases[] = {
        {{2, 4, 2}, 1, 2, true},
        {{1, 1, 0}, 0, 0, false},
        {{1, 1, nan}, 0, 0, false},
        {{-3, 6, -1.5}, 2, -4, true},
    };
    for (const Case& c : cases) {
        const VPoint2D p = c.p.to_point();
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.valid, c.valid);
    }
}

TEST(VProjPoint2D, DotAndCrossProducts)
{
    const VProjPoint2D a(1, 2, 1), b(4, -2, 1), c(-1, 5, 2);
    EXPECT_EQ(a.dot(b), 4 - 4 + 1);
    const VProjPoint2D self = a.cross(a);
    // Squares cannot cancel each other, so a zero sum means that each component is zero.
    EXPECT_EQ(self.x * self.x + self.y * self.y + self.w * self.w, 0.0);
    // The line through a and b contains both.
    const VProjPoint2D line = a.cross(b);
    EXPECT_EQ(a.dot(line), 0.0);
    EXPECT_EQ(b.dot(line), 0.0);
    EXPECT_EQ(line.x, 2 * 1 - 1 * (-2));
    EXPECT_EQ(line.y, 1 * 4 - 1 * 1);
    EXPECT_EQ(line.w, 1 * (-2) - 4 * 2);
    // Two lines meet in a point lying on both.
    const VProjPoint2D other = c.cross(VProjPoint2D(0, 0, 1));
    // The line is (4, 3, -10) and the other, through c and the origin, is (5, 1, 0); their cross
    // product (10, -50, -11) becomes (-10/11, 50/11). That division rounds, hence the tolerance
    // below where the checks above are exact.
    const VPoint2D meet = line.cross(other).to_point();
    EXPECT_NEAR(line.dot(VProjPoint2D(meet)), 0.0, 1e-12);
    EXPECT_NEAR(other.dot(VProjPoint2D(meet)), 0.0, 1e-12);
}

TEST(VTimer, LapsCountClosedIntervals)
{
    struct Case
    {
        int laps;
        int counted;
    };
    // The first lap only starts the clock, so n laps close n - 1 intervals, and neither 0 nor 1
    // lap closes one.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{3, 2}, Case{6, 5}}) {
        const auto before = std::chrono::steady_clock::now();
        VTimer timer;
        for (int i = 0; i < c.laps; ++i)
            timer.lap();
        // Read after the last lap, and begun before the timer exists, so it covers every interval
        // the timer can have closed.
        const double bound = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        EXPECT_EQ(timer.inq_laps(), c.counted);
        // The closed intervals lie within the whole run (to the clock's millisecond).
        EXPECT_GE(timer.inq_total(), 0.0);
        EXPECT_LE(timer.inq_total(), bound + 0.002);
        if (c.counted == 0)
            EXPECT_EQ(timer.inq_total(), 0.0);
    }
}
