#include "Vision/OrvixVisionLib/Features/V1DSignalProcessing.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

// A stencil of accuracy a is exact on polynomials up to degree a + 1: sampled
// with spacing s and divided by s^2, it must reproduce the polynomial's
// second derivative written out analytically, with zeros over the h samples
// at either end.
TEST(V1DSignalProcessing, SecondDerivativeIsExactOnPolynomialsOfItsOrder)
{
    struct Case {
        int accuracy;
        int half_width;
    };
    const Case cases[] = {{2, 1}, {4, 2}, {6, 3}};
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
    for (const Case& c : cases) {
        const int degree = c.accuracy + 1;
        std::vector<double> a(static_cast<std::size_t>(degree + 1));
        for (double& v : a)
            v = coefficient(rng);
        const double spacing = 0.25;
        const int n = 17;
        VArray signal(1, n);
        for (int i = 0; i < n; ++i) {
            const double x = -2.0 + spacing * i;
            double f = 0.0;
            for (int k = degree; k >= 0; --k)
                f = f * x + a[static_cast<std::size_t>(k)];
            signal(i) = f;
        }
        const VArray d2 = V1DSignalProcessing::calculate_second_derivative(signal, spacing * spacing, c.accuracy);
        ASSERT_EQ(d2.inq_no_rows(), 1);
        ASSERT_EQ(d2.inq_no_cols(), n);
        for (int i = 0; i < n; ++i) {
            const double x = -2.0 + spacing * i;
            double expected = 0.0;
            for (int k = 2; k <= degree; ++k)
                expected += k * (k - 1) * a[static_cast<std::size_t>(k)] * std::pow(x, k - 2);
            if (i < c.half_width || i >= n - c.half_width)
                expected = 0.0;
            EXPECT_NEAR(d2(i), expected, 1e-9) << "accuracy " << c.accuracy << ", sample " << i;
        }
    }
}

TEST(V1DSignalProcessing, ShortSignalsAndUnknownAccuracyGiveZeros)
{
    const double values[] = {1.0, 4.0, 9.0, 16.0};
    const VArray signal(values, 4);
    // A column in, a column out; four samples are too few for the 7-point stencil.
    const VArray d6 = V1DSignalProcessing::calculate_second_derivative(signal, 1.0, 6);
    ASSERT_EQ(d6.inq_no_rows(), 4);
    EXPECT_TRUE(d6.inq_is_zero());
    const VArray d2 = V1DSignalProcessing::calculate_second_derivative(signal, 1.0, 2);
    EXPECT_EQ(d2(0), 0.0);
    EXPECT_EQ(d2(1), 2.0);
    EXPECT_EQ(d2(2), 2.0);
    EXPECT_EQ(d2(3), 0.0);

    ReportCapture reports;
    const VArray d3 = V1DSignalProcessing::calculate_second_derivative(signal, 1.0, 3);
    ASSERT_EQ(reports.count(), 1);
    EXPECT_TRUE(reports.last().startsWith("V1DSignalProcessing::calculate_second_derivative: incorrect choice"));
    EXPECT_EQ(d3.inq_no_elements(), 4);
    EXPECT_TRUE(d3.inq_is_zero());
}
