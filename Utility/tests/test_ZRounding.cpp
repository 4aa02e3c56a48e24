// The saturating double-to-integer conversions shared by the libraries: one rule for
// values beyond the range (the type's ends) and for NaN (0).

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "Utility/Maths/ZRounding.h"

TEST(ZRounding, Int32ConversionsSaturateAndMapNaNToZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        // The columns differ at ties and fractions. `half_away` takes 2.5 to 3 and -2.5 to -3,
        // while `half_down` sends ties towards minus infinity, so 2.5 gives 2 and -2.5 gives -3.
        // `truncated_up` is the truncation plus one when there is a fraction: -2.5 gives -2 + 1 =
        // -1, but -0.0 stays 0.
        int32_t truncated, half_away, floor, ceil, truncated_up, half_down;
    };
    // The rows at the range ends check that saturation follows the rounding rule: -2147483648.5
    // truncates to INT32_MIN, and `truncated_up` then adds one for the fraction, giving
    // -2147483647.
    const Case cases[] = {
        {2.5, 2, 3, 2, 3, 3, 2},
        {-2.5, -2, -3, -3, -2, -1, -3},
        {0.49, 0, 0, 0, 1, 1, 0},
        {-1.5, -1, -2, -2, -1, 0, -2},
        {-0.0, 0, 0, 0, 0, 0, 0},
        {2147483647.0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {2147483647.5, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-2147483648.0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {-2147483648.5, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, -2147483647, INT32_MIN},
        {1e300, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-1e300, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {inf, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {-inf, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {nan, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v);
        EXPECT_EQ(truncate_to_int32(c.v), c.truncated);
        EXPECT_EQ(round_half_away_to_int32(c.v), c.half_away);
        EXPECT_EQ(floor_to_int32(c.v), c.floor);
        EXPECT_EQ(ceil_to_int32(c.v), c.ceil);
        EXPECT_EQ(truncate_up_to_int32(c.v), c.truncated_up);
        EXPECT_EQ(round_half_down(c.v), c.half_down);
    }
}

TEST(ZRounding, Int64TruncationSaturatesAndMapsNaNToZero)
{
    // This literal is already 2^62 when the call sees it, since doubles of that size cannot hold a
    // half.
    EXPECT_EQ(truncate_to_int64(4611686018427387904.5), INT64_C(4611686018427387904));
    EXPECT_EQ(truncate_to_int64(-9223372036854775808.0), INT64_MIN);
    // 2^63 is one more than INT64_MAX, which a double cannot hold exactly, so a range test must
    // treat 2^63 itself as too large. -2^63 is exact and in range.
    EXPECT_EQ(truncate_to_int64(9223372036854775808.0), INT64_MAX);
    EXPECT_EQ(truncate_to_int64(-1e19), INT64_MIN);
    EXPECT_EQ(truncate_to_int64(-7.9), -7);
    EXPECT_EQ(truncate_to_int64(std::numeric_limits<double>::quiet_NaN()), 0);
}
