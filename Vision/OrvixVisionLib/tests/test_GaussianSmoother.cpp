// Gaussian smoothing against a convolution written here: a normalised
// sampled Gaussian of the size OpenCV derives for double arrays, applied
// along rows and columns with the border pixels replicated.

#include "Vision/OrvixVisionLib/Features/GaussianSmoother.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Weights of a Gaussian centred on the middle tap, divided by their sum so that they add up to 1.
// Size 3 with sigma 2 gives about 0.319, 0.362, 0.319.
std::vector<double> sampled_gaussian(int size, double sigma)
{
    std::vector<double> k(static_cast<std::size_t>(size));
    double sum = 0.0;
    for (int i = 0; i < size; ++i) {
        const double x = i - (size - 1) / 2.0;
        k[static_cast<std::size_t>(i)] = std::exp(-x * x / (2.0 * sigma * sigma));
        sum += k[static_cast<std::size_t>(i)];
    }
    for (double& v : k)
        v /= sum;
    return k;
}

// The size must be odd: the window runs from -h to h, which is 2h + 1 taps, and an even size would
// index past the end of k.
VArray brute_force_blur(const VArray& a, int size, double sigma)
{
    const std::vector<double> k = sampled_gaussian(size, sigma);
    const int h = size / 2;
    const int rows = a.inq_no_rows();
    const int cols = a.inq_no_cols();
    VArray out(rows, cols, a.inq_no_layers());
    for (int l = 0; l < a.inq_no_layers(); ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double s = 0.0;
                // The product of two 1-D weights equals a pass along rows followed by one along
                // columns. Clamped indices repeat the edge pixels.
                for (int i = -h; i <= h; ++i)
                    for (int j = -h; j <= h; ++j)
                        s += k[static_cast<std::size_t>(i + h)] * k[static_cast<std::size_t>(j + h)] *
                             a(std::clamp(r + i, 0, rows - 1), std::clamp(c + j, 0, cols - 1), l);
                out(r, c, l) = s;
            }
    return out;
}

// Neighbouring elements and layers get different values, so mixed-up indices show in the
// comparison.
VArray seeded_array(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    VArray a(rows, cols, layers);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = u(rng);
    return a;
}

} // namespace

TEST(GaussianSmoother, EveryLayerMatchesAReplicatedBorderConvolution)
{
    // Kernel size 0: 9 taps for sigma 1 and 7 for sigma 0.6 (round(8 sigma
    // + 1), made odd); a given size is used as it is.
    const struct {
        double sigma;
        int kernel_size;
        // For sigma 0.6, 8 * 0.6 + 1 = 5.8 rounds to 6 and becomes 7. The last case would get 17
        // taps from its sigma, so it shows that the given 3 wins.
        int taps;
    } cases[] = {{1.0, 0, 9}, {0.6, 0, 7}, {2.0, 3, 3}};
    const VArray input = seeded_array(13, 17, 3, 11);
    for (const auto& c : cases) {
        GaussianSmoother smoother;
        smoother.sigma = c.sigma;
        smoother.kernel_size = c.kernel_size;
        const VArray got = smoother.smooth(input);
        const VArray expected = brute_force_blur(input, c.taps, c.sigma);
        // The shape is asserted first because the loop below indexes expected by the element count
        // of got.
        ASSERT_EQ(got.inq_no_rows(), 13);
        ASSERT_EQ(got.inq_no_cols(), 17);
        ASSERT_EQ(got.inq_no_layers(), 3);
        for (int i = 0; i < got.inq_no_elements(); ++i)
            ASSERT_NEAR(got(i), expected(i), 1e-12) << "sigma " << c.sigma << " element " << i;
    }
}

TEST(GaussianSmoother, BlurArrayLeavesItsInputAndKeepsAFlatArrayFlat)
{
    // Only 4 columns for 9 taps: the window reaches over both sides at once, so both borders are
    // replicated in one sum.
    const VArray input = seeded_array(6, 4, 2, 3);
    const VArray copy(input);
    const VArray blurred = blur_array(input, 1.0);
    const VArray expected = brute_force_blur(input, 9, 1.0);
    for (int i = 0; i < input.inq_no_elements(); ++i) {
        // Exact equality, since the input must not change at all; the blurred values may differ by
        // rounding.
        EXPECT_EQ(input(i), copy(i));
        EXPECT_NEAR(blurred(i), expected(i), 1e-12);
    }

    VArray flat(5, 5, 1);
    for (int i = 0; i < flat.inq_no_elements(); ++i)
        flat(i) = 2.5;
    // Replicated borders and weights summing to 1 keep 2.5 everywhere; padding with zeros would
    // darken the edges.
    const VArray still = blur_array(flat, 1.0);
    for (int i = 0; i < still.inq_no_elements(); ++i)
        EXPECT_NEAR(still(i), 2.5, 1e-14);

    // An empty array passes through as empty.
    EXPECT_TRUE(blur_array(VArray(), 1.0).is_empty());
}
