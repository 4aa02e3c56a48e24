/*
 * Checks how double points and rectangles turn into integer ones, and how a double rectangle is
 * built from Qt and integer rectangles. The first two tests walk tables of input and expected
 * result, so a new case is one more row. Nearest rounding takes halves down, for negative values
 * too, and the expected edges of the nearest rectangle rest on that.
 */
#include <gtest/gtest.h>

#include <QRectF>

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntRect.h"

namespace {

ZDoubleRect rect(double x0, double y0, double x1, double y1)
{
    return ZDoubleRect(ZDoublePoint(x0, y0), ZDoublePoint(x1, y1));
}

}  // namespace

TEST(PointRectRounding, PointsRoundDownUpAndToTheNearestWithHalvesDown)
{
    struct Case
    {
        double v;
        int floor, ceil, round;
    };
    const Case cases[] = {
        {-0.5, -1, 0, -1}, {2.0, 2, 2, 2}, {2.5, 2, 3, 2}, {-2.5, -3, -2, -3}, {2.51, 2, 3, 3},
        {-0.49, -1, 0, 0}, {1e12, INT32_MAX, INT32_MAX, INT32_MAX}, {-1e12, INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        // Only x is compared with the table. y holds the negated value, so the comparison of whole
        // points also covers the half of opposite sign.
        const ZDoublePoint p(c.v, -c.v);
        EXPECT_EQ(p.inq_floor().x, c.floor);
        EXPECT_EQ(p.inq_ceil().x, c.ceil);
        EXPECT_EQ(p.inq_round().x, c.round);
        // The same rule as the integer point made from a double point.
        EXPECT_EQ(p.inq_round(), ZIntPoint(p));
    }
}

TEST(PointRectRounding, RectanglesByTheInnerOuterAndNearestRules)
{
    struct Case
    {
        const char* what;
        ZIntRect got;
        ZIntRect expected;
    };
    // Inner means the ceiling of left and top and the floor of right and bottom. From 0.2 to 0.8
    // that gives 1 and 0, which cross, so the result is empty; 1.0 to 1.0 gives 1 and 1, which is
    // not.
    const Case cases[] = {
        {"inner", rect(0.5, 0.5, 3.5, 2.0).inq_inner_int_rect(), ZIntRect(1, 1, 3, 2)},
        {"inner, none", rect(0.2, 0.2, 0.8, 0.8).inq_inner_int_rect(), ZIntRect()},
        {"inner, no area", rect(1.0, 1.0, 1.0, 1.0).inq_inner_int_rect(), ZIntRect(1, 1, 1, 1)},
        {"outer", rect(0.5, 0.5, 3.5, 2.0).inq_outer_int_rect(), ZIntRect(0, 0, 4, 2)},
        {"nearest", rect(0.5, 1.5, 2.5, 2.6).inq_nearest_int_rect(), ZIntRect(0, 1, 2, 3)},
        {"empty inner", ZDoubleRect().inq_inner_int_rect(), ZIntRect()},
        {"empty outer", ZDoubleRect().inq_outer_int_rect(), ZIntRect()},
        {"empty nearest", ZDoubleRect().inq_nearest_int_rect(), ZIntRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got.empty, c.expected.empty);
        // For an empty result only the flag counts; its edges are not compared.
        if (!c.expected.empty) {
            EXPECT_EQ(c.got.left, c.expected.left);
            EXPECT_EQ(c.got.top, c.expected.top);
            EXPECT_EQ(c.got.right, c.expected.right);
            EXPECT_EQ(c.got.bottom, c.expected.bottom);
        }
    }
}

TEST(PointRectRounding, RectanglesFromQtAndIntegerRectangles)
{
    // The second argument is the height to mirror in: the y range 20 to 60 becomes 100 - 60 = 40
    // to 100 - 20 = 80.
    const ZDoubleRect flipped(QRectF(10, 20, 30, 40), 100);
    EXPECT_EQ(flipped, rect(10, 40, 40, 80));
    EXPECT_EQ(ZDoubleRect(QRectF(10, 20, 30, 40)), rect(10, 20, 40, 60));
    // Width 0 and height 5 is not a null Qt rectangle.
    EXPECT_FALSE(ZDoubleRect(QRectF(1, 2, 0, 5)).empty);
    const ZDoubleRect null_rect{QRectF()};
    EXPECT_TRUE(null_rect.empty);
    EXPECT_EQ(null_rect.right, 0.0);

    EXPECT_EQ(ZDoubleRect(ZIntRect(1, 2, 3, 4)), rect(1, 2, 3, 4));
    EXPECT_TRUE(ZDoubleRect(ZIntRect()).empty);
}
