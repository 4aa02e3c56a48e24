// Single-precision steps keep their rounding when the float is also passed on as a double.
// GCC 12's straight-line (SLP) vectoriser, on by default at -O2, drops the double ->
// float -> double round trip in the pattern below: the double copy keeps the unrounded
// bits. The build turns that pass off (top CMakeLists.txt); this test fails if it is on.

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct DoublePoint
{
    double x, y;
};

struct FloatPoint
{
    float x, y;
};

// A point on a circle, rounded to float, stored both as floats and as doubles.
__attribute__((noinline)) void point_on_circle(double r, double a, DoublePoint* wide, FloatPoint* narrow)
{
    const float x = float(50 + r * std::cos(a));
    const float y = float(50 + r * std::sin(a));
    *wide = DoublePoint{x, y};
    *narrow = FloatPoint{x, y};
}

}  // namespace

TEST(FloatRounding, FloatPassedOnAsDoubleKeepsItsRounding)
{
    int unrounded = 0;
    for (int i = 0; i < 1000; ++i) {
        DoublePoint wide{};
        FloatPoint narrow{};
        point_on_circle(10.0 + i * 0.37, i * 0.1, &wide, &narrow);
        if (wide.x != double(narrow.x) || wide.y != double(narrow.y))
            ++unrounded;
    }
    EXPECT_EQ(unrounded, 0) << "the compiler kept unrounded doubles: is -fno-tree-slp-vectorize still set?";
}
