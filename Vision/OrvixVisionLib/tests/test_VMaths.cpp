/*
 * Pins the results of the scalar maths helpers, the trimmed weighted mean and the colour class
 * with small hand-worked inputs, and checks the median and gamma functions against the standard
 * library. The tests share no state, and column() builds their small vectors in place. Where a
 * call should report an error, a ReportCapture is created before it and last() is read straight
 * after it, so the order of those lines matters. Many cases fix tie-breaking, saturation and
 * wrap-around, which callers may depend on.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VColorRGB.h"
#include "Vision/OrvixVisionLib/Core/VMathFunction.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace OrvixVisionLib;

TEST(VMaths, ArgMaxAndArgMinTies)
{
    // The two-argument forms return index 1 on a tie, while the longer forms tested below return
    // the earliest tied index: (1, 3, 3) gives 1 and five equal values give 0.
    EXPECT_EQ(inq_arg_max(3, 3), 1);
    EXPECT_EQ(inq_arg_min(3, 3), 1);
    EXPECT_EQ(inq_arg_max(1, 3, 3), 1);
    EXPECT_EQ(inq_arg_max(2, 2, 2, 2, 2), 0);
    EXPECT_EQ(inq_arg_max(5, 1), 0);
    EXPECT_EQ(inq_arg_min(4u > 3u ? 1 : 0, 7, 0, 0), 2);
    // 4000000000 does not fit in an int. Compared as int it would turn negative and index 2 would
    // win, so the comparison must stay unsigned.
    EXPECT_EQ(inq_arg_max(1u, 4000000000u, 2u), 1);
    EXPECT_EQ(inq_arg_max(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 7.0), 6);
    EXPECT_EQ(inq_arg_min(1.0, 2.0, -3.0, 4.0, 5.0, -3.0), 2);
    // These two return the value itself and not its index: the smallest value 1 sits at index 3.
    EXPECT_EQ(min_of_six(4, 5, 6, 1, 2, 3), 1);
    EXPECT_EQ(max_of_eight(1, 2, 3, 4, 9, 6, 7, 8), 9);
}

TEST(VMaths, MedianOfFiveAgreesWithSortingForEveryOrder)
{
    // Every arrangement of values drawn from a small range, repeats included.
    for (int code = 0; code < 4 * 4 * 4 * 4 * 4; ++code) {
        int v[5];
        // The counter is read as five base-4 digits, lowest first, so all 1024 arrangements are
        // visited. Code 6 gives 2, 1, 0, 0, 0, whose median is 0.
        for (int i = 0, c = code; i < 5; ++i, c /= 4)
            v[i] = c % 4;
        int sorted[5];
        std::copy(v, v + 5, sorted);
        std::sort(sorted, sorted + 5);
        ASSERT_EQ(median_of_five(v[0], v[1], v[2], v[3], v[4]), sorted[2]) << code;
    }
    EXPECT_EQ(median_of_five(5, 1, 4, 2, 3), 3);
}

TEST(VMaths, Rounding)
{
    // Halves round away from zero in to_int, so 2.5 gives 3 and -2.5 gives -3. In the odd and even
    // columns a whole number halfway between two candidates goes to the upper one: 2.0 gives odd
    // 3, and -3.0 gives even -2.
    struct Case {
        double x;
        int to_int, down, up, odd, even;
    };
    const Case cases[] = {
        {2.5, 3, 2, 3, 3, 2},     {-2.5, -3, -3, -1, -3, -2}, {0.49, 0, 0, 1, 1, 0},  {1.7, 2, 1, 2, 1, 2},
        {-1.2, -1, -2, 0, -1, -2}, {-3.0, -3, -3, -3, -3, -2}, {-1.5, -2, -2, 0, -1, -2}, {2.0, 2, 2, 2, 3, 2},
        {1.9, 2, 1, 2, 1, 2},      {4.6, 5, 4, 5, 5, 4},       {2.6, 3, 2, 3, 3, 2},  {3.2, 3, 3, 4, 3, 4},
        {3.0, 3, 3, 3, 3, 4},      {-2.6, -3, -3, -1, -3, -2}, {-2.0, -2, -2, -2, -1, -2},
        // Beyond the int range the results saturate (and the odd and even
        // steps turn inward); NaN gives 0.
        {1e10, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX - 1},
        {2147483647.5, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX - 1},
        {-1e10, INT_MIN, INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN},
        {HUGE_VAL, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX - 1},
        {-HUGE_VAL, INT_MIN, INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN},
        {nan_value, 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_to_int(c.x), c.to_int) << c.x;
        EXPECT_EQ(round_down(c.x), c.down) << c.x;
        EXPECT_EQ(round_up(c.x), c.up) << c.x;
        EXPECT_EQ(round_to_odd(c.x), c.odd) << c.x;
        EXPECT_EQ(round_to_even(c.x), c.even) << c.x;
    }
}

TEST(VMaths, SmallFunctions)
{
    // The result takes the sign of the divisor, unlike the % operator: -1 % 3 is -1 in C++ but 2
    // here.
    EXPECT_EQ(floor_mod(-1, 3), 2);
    EXPECT_EQ(floor_mod(5, -3), -1);
    EXPECT_EQ(floor_mod(7, 3), 1);
    EXPECT_EQ(clamp_value(5, 0, 1), 1);
    EXPECT_EQ(clamp_value(5, 6, 1), 1); // the upper bound is tested first
    EXPECT_EQ(clamp_int(-4, 0, 10), 0);
    EXPECT_EQ(prev_cyclic_index(0, 5), 4);
    EXPECT_EQ(next_cyclic_index(4, 5), 0);
    // Zero counts as positive, so code that multiplies by the sign does not lose its value at 0.
    EXPECT_EQ(sign_of(0.0), 1);
    EXPECT_EQ(sign_of(-1e-9), -1);
    EXPECT_TRUE(is_whole(-3.0));
    EXPECT_FALSE(is_whole(2.5));
    EXPECT_EQ(abs_diff_byte(3, 250), 247);
    EXPECT_EQ(add_saturate_byte(200, 100), 255);
    EXPECT_EQ(subtract_saturate_byte(100, 200), 0);
    EXPECT_EQ(low_byte(0x1FF), 0xFF);
    EXPECT_DOUBLE_EQ(sigmoid(0), 0.5);
    EXPECT_NEAR(logit(sigmoid(1.25)), 1.25, 1e-12);
    EXPECT_NEAR(log2_of(8), 3.0, 1e-15);
    EXPECT_NEAR(log_base(1000, 10), 3.0, 1e-15);
    EXPECT_EQ(rosenbrock(1, 1), 0.0);
    EXPECT_EQ(rosenbrock(column({0, 0})), 1.0);
    const VArray g = rosenbrock_gradient(column({-1, 2}));
    EXPECT_EQ(g.inq_no_rows(), 2);
    EXPECT_EQ(g.inq_no_cols(), 1);
    // At (-1, 2) the two components work out as -2 - 2 + 400 = 396 and 200.
    EXPECT_DOUBLE_EQ(g(0), 2 * -1 - 2 - 400 * -1 * (2 - 1));
    EXPECT_DOUBLE_EQ(g(1), 200 * (2 - 1));
    double values[4] = {3, -1, 2, -1};
    std::qsort(values, 4, sizeof(double), compare_doubles);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double> {-1, -1, 2, 3}));
}

TEST(VMaths, GammaAndLogGamma)
{
    EXPECT_NEAR(VGamma(5), 24.0, 24.0 * 1e-14);
    EXPECT_NEAR(VGamma(0.5), std::sqrt(M_PI), std::sqrt(M_PI) * 1e-15);
    // The gamma function of 172 is 171!, about 1.2e309, which is beyond the largest double, so
    // infinity is the right answer.
    EXPECT_TRUE(std::isinf(VGamma(172)));
    EXPECT_NEAR(VLogGamma(100), 359.1342053695754, 359.1342053695754 * 1e-12);
    // Below 0.001 the two-term series is used, accurate to about x.
    EXPECT_NEAR(VGamma(0.0005), std::tgamma(0.0005), std::tgamma(0.0005) * 1e-6);
    // The tolerance is relative because the values run from below 1 to about 4e260 at x = 150.
    for (double x : {0.3, 1.0, 1.5, 2.7, 7.2, 11.9, 12.5, 30.0, 150.0})
        EXPECT_NEAR(VGamma(x), std::tgamma(x), std::tgamma(x) * 1e-13) << x;
    for (double x : {0.3, 2.7, 11.9, 12.0, 55.5, 1000.0})
        EXPECT_NEAR(VLogGamma(x), std::lgamma(x), std::fabs(std::lgamma(x)) * 1e-13 + 1e-15) << x;

    ReportCapture capture;
    EXPECT_EQ(VGamma(0), 0.0);
    EXPECT_EQ(capture.last(), "VGamma - argument must be positive");
    // NaN compares false with everything, so a guard written as x <= 0 would let it through; the
    // refusal has to cover it too.
    EXPECT_EQ(VLogGamma(std::nan("")), 0.0);
    EXPECT_EQ(capture.last(), "VLogGamma:: argument must be positive");
}

TEST(VMaths, SoftmaxStaysFiniteForLargeValues)
{
    const VArray half = softmax(column({0, 0}));
    EXPECT_DOUBLE_EQ(half(0), 0.5);
    EXPECT_DOUBLE_EQ(half(1), 0.5);
    const VArray plain = softmax(column({1, 2, 3}));
    const double sum = std::exp(1.0) + std::exp(2.0) + std::exp(3.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(plain(i), std::exp(i + 1.0) / sum, 1e-15);
    // exp(1000) overflows to infinity, and dividing it by a sum that is also infinite would give
    // NaN.
    const VArray large = softmax(column({1000, 0}));
    EXPECT_DOUBLE_EQ(large(0), 1.0);
    EXPECT_TRUE(std::isfinite(large(1)));
}

TEST(VMaths, TrimmedWeightedMean)
{
    const VArray values = column({1, 2, 3, 100});
    const VArray equal = column({1, 1, 1, 1});
    // The total weight is 4, so 0.25 trims a weight of 1 from each end. That drops 1 and 100 and
    // leaves (2 + 3) / 2. Zero or a negative fraction trims nothing and gives 106 / 4 = 26.5.
    EXPECT_DOUBLE_EQ(VMathFunction::trimmed_weighted_mean(values, equal, 0.25), 2.5);
    EXPECT_DOUBLE_EQ(VMathFunction::trimmed_weighted_mean(values, equal, 0.0), 26.5);
    EXPECT_DOUBLE_EQ(VMathFunction::trimmed_weighted_mean(values, equal, -1.0), 26.5);
    // Half of the lowest weight is trimmed at each end.
    EXPECT_DOUBLE_EQ(VMathFunction::trimmed_weighted_mean(values, equal, 0.125), (0.5 + 2 + 3 + 50) / 3.0);
    ReportCapture capture;
    // Trimming half from each end would leave no weight to divide by, so the call reports and
    // falls back to the plain mean.
    EXPECT_DOUBLE_EQ(VMathFunction::trimmed_weighted_mean(values, equal, 0.5), 26.5);
    EXPECT_EQ(capture.last(),
              "VMathFunction::trimmed_weighted_mean - incorrect trim_alpha value - outputting unweighted mean\n");
    // Zero weights: no walk past the ends, whatever the (undefined) result.
    VMathFunction::trimmed_weighted_mean(values, column({0, 0, 0, 0}), 0.4);

    VArray amounts = column({1, 1, 1});
    // With false the order is walked from its last entry: index 1 gives up its whole 1, index 0
    // gives the remaining 0.5, and index 2 is not reached.
    take_amount_in_order(column({2, 0, 1}), amounts, 1.5, false);
    EXPECT_EQ(amounts(1), 0.0);
    EXPECT_EQ(amounts(0), 0.5);
    EXPECT_EQ(amounts(2), 1.0);
    // Asking for more than the 1.5 left empties every entry but takes none below zero.
    take_amount_in_order(column({2, 0, 1}), amounts, 10, true);
    EXPECT_EQ(amounts.inq_sum(), 0.0);
}

TEST(VColorRGB, ConstructionAndPalette)
{
    EXPECT_EQ(VColorRGB(0x123456), VColorRGB(0x12, 0x34, 0x56));
    // Integer channels keep their low 8 bits, so 257 becomes 1 and -1 becomes 255.
    EXPECT_EQ(VColorRGB(256 + 1, -1, 3), VColorRGB(1, 255, 3));
    EXPECT_EQ(VColorRGB(VString("green")), VColorRGB(255, 0, 0)); // contains "r"
    EXPECT_EQ(VColorRGB(VString("blue")), VColorRGB(0, 0, 255));
    EXPECT_EQ(VColorRGB(VString("")), VColorRGB(255, 0, 0));
    EXPECT_EQ(VColorRGB(VString("white")), VColorRGB(255, 255, 255));
    // Fractions are cut off, not rounded, and 300 wraps to 300 - 256 = 44.
    EXPECT_EQ(VColorRGB(column({1.9, 2.2, 300})), VColorRGB(1, 2, 44));
    EXPECT_EQ(VColorRGB(column({1, 2})), VColorRGB());
    EXPECT_EQ(VColorRGB::from_palette(17), VColorRGB(255, 0, 0));
    EXPECT_EQ(VColorRGB::from_palette(14), VColorRGB(51, 153, 235));
    EXPECT_EQ(VColorRGB::from_palette(-1), VColorRGB(102, 255, 102));
    EXPECT_EQ(VColorRGB(QColor(10, 20, 30)).to_qcolor(), QColor(10, 20, 30, 255));
    EXPECT_EQ(VColorRGB(1, 2, 3).inq_channel(2), 3);
    EXPECT_EQ(VColorRGB(1, 2, 3).inq_channel(3), 0);
    // Colours order by the first channel, then by later ones on a tie.
    EXPECT_TRUE(VColorRGB(1, 9, 9) < VColorRGB(2, 0, 0));
    EXPECT_TRUE(VColorRGB(1, 2, 3) < VColorRGB(1, 2, 4));
}

TEST(VColorRGB, BlendsBrightensAndDistances)
{
    // A factor of 1.5 would take 200 to 300, so the gain is held to 255 / 200 = 1.275 for all
    // channels; 100 then gives 127.5, cut to 127.
    EXPECT_EQ(VColorRGB(200, 100, 0).inq_brightened(0.5), VColorRGB(255, 127, 0));
    EXPECT_EQ(VColorRGB().inq_brightened(0.5), VColorRGB());
    EXPECT_EQ(VColorRGB(10, 20, 30).inq_brightened(1.0), VColorRGB(20, 40, 60));
    const VColorRGB a(200, 0, 100);
    const VColorRGB b(0, 100, 50);
    // The weight is the share of the first colour and is limited to 1, so 1.5 returns a unchanged.
    EXPECT_EQ(VColorRGB::inq_blend(a, b, 1.5), a);
    EXPECT_EQ(VColorRGB::inq_blend(a, b, 0), b);
    EXPECT_EQ(VColorRGB::inq_blend(a, b, 0.5), VColorRGB(100, 50, 75));
    // inq_distance is scaled so that black to white is 1. The other two are not: 3 * 255 = 765,
    // and 9 + 16 + 0 = 25.
    EXPECT_NEAR(VColorRGB().inq_distance(VColorRGB(255, 255, 255)), 1.0, 1e-15);
    EXPECT_EQ(VColorRGB().inq_l1_distance(VColorRGB(255, 255, 255)), 765);
    EXPECT_EQ(VColorRGB(1, 2, 3).inq_squared_distance(VColorRGB(4, 6, 3)), 25.0);
    EXPECT_EQ(VColorRGB(100, 100, 100).inq_scaled(3.0), VColorRGB(44, 44, 44)); // low 8 bits of 300
}
