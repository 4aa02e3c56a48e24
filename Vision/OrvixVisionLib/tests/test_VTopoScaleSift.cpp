#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Features/VTopoScaleSift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace OrvixVisionLib;

namespace {

// A smooth grey picture with some texture.
VArray test_image(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> u(0.0, 20.0);
    VArray image(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            image(r, c) = 100 + 60 * std::sin(0.11 * c + 0.05 * r) + 40 * std::cos(0.07 * r - 0.02 * c * c / cols) +
                          u(engine);
    return image;
}

// The orientation channels computed here by the definition: the Sobel
// kernels applied as the library's filters apply kernels (mirrored, the
// window cut at the border), border magnitudes 0.
std::vector<VArray> brute_force_channels(const VArray& image)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    auto at = [&](int r, int c) { return (r < 0 || c < 0 || r >= rows || c >= cols) ? 0.0 : image(r, c); };
    std::vector<VArray> channels(8, VArray(rows, cols));
    for (int r = 1; r < rows - 1; ++r) {
        for (int c = 1; c < cols - 1; ++c) {
            const double x = -(at(r - 1, c - 1) - at(r - 1, c + 1) + 2 * at(r, c - 1) - 2 * at(r, c + 1) +
                               at(r + 1, c - 1) - at(r + 1, c + 1));
            const double y = -(at(r - 1, c - 1) + 2 * at(r - 1, c) + at(r - 1, c + 1) - at(r + 1, c - 1) -
                               2 * at(r + 1, c) - at(r + 1, c + 1));
            int b = static_cast<int>(
                std::round((std::atan2(y + 1e-10, x + 1e-10) + std::numbers::pi) * 1.2732395447351628));
            channels[static_cast<std::size_t>(b % 8)](r, c) = std::hypot(x, y);
        }
    }
    return channels;
}

// The descriptor by brute-force box sums over the channels, corners
// truncated: a box between corners (y0, x0) and (y1, x1) holds rows y0 + 1 ...
// y1 and columns x0 + 1 ... x1.
std::vector<double> brute_force_descriptor(const std::vector<VArray>& channels, double x, double y, double size)
{
    const int rows = channels[0].inq_no_rows();
    const int cols = channels[0].inq_no_cols();
    std::vector<double> out;
    double total = 0.0;
    const double half = size / 2, cell = size / 4;
    for (int g = 0; g < 4; ++g) {
        for (int c = 0; c < 4; ++c) {
            const int y0 = static_cast<int>(std::clamp(y - half - 1 + g * cell, 0.0, rows - 2.0));
            const int y1 = static_cast<int>(std::clamp(y - half - 1 + g * cell + cell, 0.0, rows - 2.0));
            const int x0 = static_cast<int>(std::clamp(x - half - 1 + c * cell, 0.0, cols - 2.0));
            const int x1 = static_cast<int>(std::clamp(x - half - 1 + c * cell + cell, 0.0, cols - 2.0));
            for (int k = 0; k < 8; ++k) {
                double s = 0.0;
                for (int r = y0 + 1; r <= y1; ++r)
                    for (int q = x0 + 1; q <= x1; ++q)
                        s += channels[static_cast<std::size_t>(k)](r, q);
                out.push_back(s);
                total += s;
            }
        }
    }
    for (double& v : out)
        v /= total == 0.0 ? 1.0 : total;
    return out;
}

} // namespace

TEST(VTopoScaleSift, BoxSumsEqualBruteForce)
{
    const VArray image = test_image(90, 120, 1);
    VTopoScaleSift map;
    map.interpolate = false;
    ASSERT_TRUE(map.compute(image));
    const std::vector<VArray> channels = brute_force_channels(image);
    struct Case
    {
        double x, y, size;
    };
    // Inside, at the corners and sticking out (clamped), small and large.
    const Case cases[] = {{60, 45, 24}, {30.5, 20.25, 13}, {3, 4, 30}, {118, 88, 40}, {60, 45, 300}, {-50, -50, 20}};
    for (const Case& c : cases) {
        const VArray ours = map.inq_scaled_descriptor(c.x, c.y, c.size);
        const std::vector<double> theirs = brute_force_descriptor(channels, c.x, c.y, c.size);
        ASSERT_EQ(ours.inq_no_elements(), 128);
        double worst = 0.0;
        for (int i = 0; i < 128; ++i)
            worst = std::max(worst, std::abs(ours(i) - theirs[static_cast<std::size_t>(i)]));
        EXPECT_LT(worst, 1e-12) << c.x << " " << c.y << " " << c.size;
    }
    EXPECT_EQ(map.inq_descriptor_length(), 128);
    EXPECT_EQ(map.inq_descriptor(60, 45).inq_no_elements(), 128);
}

TEST(VTopoScaleSift, BinningFlatImagesAndMasks)
{
    // Brightness falling to the right: X < 0 and Y = 0 everywhere, so every
    // magnitude lands in bin 0 (its rounded value 8 wraps).
    VArray ramp(20, 30);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c)
            ramp(r, c) = 3.0 * (30 - c);
    VTopoScaleSift map;
    ASSERT_TRUE(map.compute(ramp));
    const VArray d = map.inq_scaled_descriptor(15.0, 10.0, 12.0);
    double bin0 = 0.0, others = 0.0;
    for (int i = 0; i < 128; ++i)
        (i % 8 == 0 ? bin0 : others) += d(i);
    EXPECT_NEAR(bin0, 1.0, 1e-12);
    EXPECT_EQ(others, 0.0);

    // A flat image gives all zeros.
    VTopoScaleSift flat;
    ASSERT_TRUE(flat.compute(VArray::ones_array(20, 20, 1) * 7.0));
    EXPECT_EQ(flat.inq_scaled_descriptor(10.0, 10.0, 8.0).inq_sum(), 0.0);

    // The mask selects values; the normaliser stays that of all of them.
    const VArray image = test_image(40, 40, 2);
    VTopoScaleSift textured;
    textured.compute(image);
    double all[128];
    ASSERT_EQ(textured.inq_cell_histograms(20, 20, 16, all, 4, 1, nullptr), 128);
    std::uint8_t mask[128] = {};
    for (int i = 0; i < 128; i += 5)
        mask[i] = 1;
    double some[128];
    const int written = textured.inq_cell_histograms(20, 20, 16, some, 4, 1, mask);
    EXPECT_EQ(written, 26);
    for (int i = 0, j = 0; i < 128; i += 5, ++j)
        EXPECT_DOUBLE_EQ(some[j], all[i]);
}

TEST(VTopoScaleSift, QueriesBeforeComputeAndTinyImagesGiveZeros)
{
    VTopoScaleSift map;
    EXPECT_EQ(map.inq_scaled_descriptor(3.0, 3.0, 10.0).inq_sum(), 0.0);
    EXPECT_FALSE(map.compute(VArray()));
    EXPECT_EQ(map.inq_descriptor(0, 0).inq_sum(), 0.0);
    for (const auto& size : {std::pair {1, 1}, std::pair {1, 7}, std::pair {7, 1}}) {
        ASSERT_TRUE(map.compute(VArray::ones_array(size.first, size.second, 1)));
        const VArray d = map.inq_scaled_descriptor(0.0, 0.0, 4.0);
        EXPECT_EQ(d.inq_no_elements(), 128);
        EXPECT_EQ(d.inq_sum(), 0.0);
    }
    EXPECT_TRUE(map.inq_valid_rect(10).is_empty());
}

TEST(VTopoScaleSift, MirroredMapsAndDescriptors)
{
    double values[128];
    for (int i = 0; i < 128; ++i)
        values[i] = i;
    VTopoScaleSift::mirror_descriptor(values);
    // Cell (0, 0) takes cell (0, 3) with its bins permuted.
    const double expected[8] = {28, 27, 26, 25, 24, 31, 30, 29};
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(values[b], expected[b]);
    VTopoScaleSift::mirror_descriptor(values);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(values[i], i);

    // The map of a mirrored image described at the mirrored place matches the
    // mirrored descriptor of the original, up to the boxes' one-pixel shift.
    const VArray image = test_image(80, 81, 3);
    VTopoScaleSift map;
    map.compute(image);
    VTopoScaleSift mirrored_copy(map, true);
    VTopoScaleSift mirrored_image;
    mirrored_image.compute(image.inq_flip_x());
    const VArray from_copy = mirrored_copy.inq_scaled_descriptor(40.0, 40.0, 32.0);
    const VArray flipped = map.inq_descriptor_mirrored(40.0, 40.0, 32.0, true);
    const VArray direct = mirrored_image.inq_scaled_descriptor(40.0, 40.0, 32.0);
    double diff = 0.0;
    for (int i = 0; i < 128; ++i)
        diff += std::abs(flipped(i) - direct(i));
    EXPECT_LT(diff, 0.2);
    // The mirroring copy reverses the channel rows, not the orientations.
    EXPECT_EQ(from_copy.inq_no_elements(), 128);
}
