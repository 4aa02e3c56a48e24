// The soft maximum and minimum filters against a brute-force filter written here from their
// definition, their kernel set-up, their mask blend, and cv::dilate as a sanity bound.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "AuthoringTools/BodySculpting/ImageOperations/SoftMaxInternal.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

using namespace BodySculpting;
using namespace image_ops_test;

namespace {

using SoftMax8 = SoftMaxInternalTyped<unsigned char>;

// The filter of `rect` into a copy of `dest` at `at`: every output from the kernel table of
// `op` by a double loop over the separable passes, no shared code with the operation.
ZGeneralPixelMap brute_force(const SoftMax8& op, const ZGeneralPixelMap& src, const ZIntRect& rect,
                             ZGeneralPixelMap dest, ZIntPoint at, const ZGeneralPixelMap* mask, bool minimum)
{
    const int W = src.width, H = src.height, R = op.radius, s = op.step, ch = op.channels;
    // Only a maximum is ever computed. For the minimum, samples are complemented here and the
    // result is complemented back on writing: 40 enters as 255 - 40 = 215, and the largest
    // complement belongs to the smallest sample.
    auto v = [&](int x, int y, int c) {
        const int p = static_cast<int>(sample(src, x, y, c));
        return minimum ? 255 - p : p;
    };
    // The mask is addressed from the corner of rect, not of the source. Columns read beside rect
    // have no mask value and count as 0, so the vertical pass leaves them unfiltered.
    auto a_at = [&](int x, int y) -> int {
        if (!mask)
            return 0;
        const int u = x - rect.left, w = y - rect.top;
        if (u < 0 || w < 0 || u >= mask->width || w >= mask->height)
            return 0;
        return static_cast<int>(sample(*mask, u, w, 0));
    };
    // Result of the vertical pass, indexed in source coordinates. Entries outside the widened
    // block stay 0 and are not read by the second pass.
    std::vector<int> t(size_t(W) * H * ch, 0);
    // The columns are widened by R on both sides, clipped to the map, because the horizontal pass
    // reads up to R columns beyond rect.
    for (int i = rect.top; i < rect.bottom; ++i)
        for (int j = std::max(rect.left - R, 0); j < std::min(rect.right + R, W); ++j)
            for (int c = 0; c < ch; ++c) {
                long long m = 0;
                // The walk starts at the clipped end of the window, so with a step above 1 the
                // rows visited depend on the distance to the top edge. With R = 5, s = 2 and i =
                // 3, k runs -3, -1, 1, 3, 5 and passes over the centre row.
                for (int k = std::max(-i, -R); i + k <= std::min(H - 1, i + R); k += s)
                    m = std::max<long long>(m, (long long)op.weights[R + k] * v(j, i + k, c));
                int f = int(m / op.divisor);
                const int a = a_at(j, i);
                // The shift divides by 256 while the two weights add up to 255, so blending 200
                // with 200 gives 51000 >> 8 = 199. Alpha 0 must therefore bypass the blend to keep
                // the sample exact.
                if (mask)
                    f = a == 0 ? v(j, i, c) : (v(j, i, c) * (255 - a) + a * f) >> 8;
                t[(size_t(i) * W + j) * ch + c] = f;
            }
    for (int i = rect.top; i < rect.bottom; ++i)
        for (int j = rect.left; j < rect.right; ++j)
            for (int c = 0; c < ch; ++c) {
                long long m = 0;
                // Same clipping as in the vertical pass: the first column visited is the clipped
                // left end, and the steps count from there.
                for (int x = std::max(j - R, 0); x <= std::min(W - 1, j + R); x += s)
                    m = std::max<long long>(m, (long long)op.weights[R + x - j] * t[(size_t(i) * W + x) * ch + c]);
                int f = int(m / op.divisor);
                // The blend partner is the output of the vertical pass, not the source sample, so
                // a masked pixel is blended once in each pass.
                const int in = t[(size_t(i) * W + j) * ch + c];
                const int a = a_at(j, i);
                if (mask)
                    f = a == 0 ? in : (in * (255 - a) + a * f) >> 8;
                // The top left corner of rect lands on at. Only ch channels are written, so the
                // alpha of a colour map keeps its value in dest.
                set_sample(dest, j - rect.left + at.x, i - rect.top + at.y, c, minimum ? 255 - f : f);
            }
    return dest;
}

// A sparse field of bright spots over a dark, noisy ground.
ZGeneralPixelMap spotty_map(int w, int h, int type, uint32_t seed)
{
    std::mt19937 random(seed);
    return make_map(w, h, type, [&](int, int, int) {
        const uint32_t r = random();
        // One value in fifty on average is a spot of 200 to 255, the others are 0 to 39. For
        // example 100 gives 200 + 44 = 244, and 99 gives 19.
        return static_cast<int64_t>(r % 50 == 0 ? 200 + r % 56 : r % 40);
    });
}

void run_block(SoftMax8& op, const ZGeneralPixelMap& src, const ZIntRect& rect, ZGeneralPixelMap& dest,
               ZIntPoint at, const ZGeneralPixelMap* mask)
{
    const ZGeneralPixelMap* inputs[2] = {&src, mask};
    // The mask's rectangle starts at (0, 0) and has the size of rect, which matches how a_at looks
    // it up.
    const ZIntRect rects[2] = {rect, ZIntRect(0, 0, rect.inq_width(), rect.inq_height())};
    ZGeneralPixelMap* outputs[1] = {&dest};
    // Without a mask the spans have length 1, so the null second input is not passed on. op.masked
    // is left to the caller and has to agree with the mask given.
    op.process(std::span<const ZGeneralPixelMap* const>(inputs, mask ? 2 : 1),
               std::span<const ZIntRect>(rects, mask ? 2 : 1), outputs, at, nullptr, 0);
}

} // namespace

TEST(SoftMaxInternal, SetupTable)
{
    SoftMax8 op(1);
    // Sigma 0 is replaced by a tiny value. The neighbours' weights then truncate to 0 and only the
    // centre counts, which makes the filter an identity.
    op.setup(0, 1);
    EXPECT_FLOAT_EQ(op.sigma, 0.00001f);
    EXPECT_EQ(op.radius, 1);
    EXPECT_EQ(op.size, 3);
    EXPECT_EQ(op.weights, (std::vector<int32_t>{0, 900000, 0}));
    EXPECT_EQ(op.divisor, 900000);
    EXPECT_EQ(op.step, 1);

    op.setup(2, 1);
    EXPECT_EQ(op.radius, 2);
    EXPECT_EQ(op.step, 1);
    EXPECT_EQ(op.divisor, 450000);
    // Must stop the test on failure, since the loop below indexes five entries.
    ASSERT_EQ(op.weights.size(), 5u);
    // The weights are truncated, not rounded: 450000 at the centre, 309280 at distance 1 and
    // 100408 at distance 2. The centre weight equals the divisor, so a sample passes through its
    // own position unchanged.
    for (int k = -2; k <= 2; ++k)
        EXPECT_EQ(op.weights[k + 2], static_cast<int32_t>(450000 * std::exp(-1.5 * k * k / 4.0))) << k;

    // Quality 0 gives a step of half the radius, cut to a whole number: 64 for 128, 5 for 10, 1
    // for 3. Sigma 2.5 shows that the radius is rounded up.
    struct StepCase {
        double sigma, quality;
        int radius, step;
    } cases[] = {
        {128, 1, 128, 2}, {128, 0, 128, 64}, {128, 0.5, 128, 3}, {10, 1, 10, 1}, {10, 0, 10, 5}, {2.5, 0, 3, 1},
    };
    for (const auto& c : cases) {
        op.setup(c.sigma, c.quality);
        EXPECT_EQ(op.radius, c.radius) << c.sigma << " " << c.quality;
        EXPECT_EQ(op.step, c.step) << c.sigma << " " << c.quality;
    }
}

TEST(SoftMaxInternal, ZeroSigmaCopiesItsInput)
{
    const ZGeneralPixelMap src = random_map(37, 23, ZGeneralPixelMap::BGRA8, 3);
    SoftMax8 op(3);
    op.setup(0, 1);
    ZGeneralPixelMap dest(src);
    ZGeneralPixelMap out = make_map(37, 23, ZGeneralPixelMap::BGRA8, [](int, int, int) { return 7; });
    run_block(op, src, ZIntRect(0, 0, 37, 23), out, ZIntPoint(0, 0), nullptr);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(sample(out, x, y, c), sample(src, x, y, c));
            ASSERT_EQ(sample(out, x, y, 3), 7) << "alpha is never written";
        }
}

// Every filter, grey and colour, whole maps and blocks touching or away from the edges,
// written at an offset into a larger destination, against the brute-force filter.
TEST(SoftMaxInternal, MatchesBruteForce)
{
    // Mode 0 is the maximum and mode 1 the minimum. Sigma 70 reaches beyond the whole 61 x 47 map,
    // so its windows are clipped on both sides, and the last case is the single corner pixel.
    struct Case {
        int channels;
        int mode;
        bool masked;
        double sigma, quality;
        ZIntRect rect;
    } cases[] = {
        {1, 0, false, 2, 1, {0, 0, 61, 47}},      {1, 0, false, 6.3, 1, {5, 7, 40, 30}},
        {1, 1, false, 4, 1, {0, 3, 61, 20}},      {3, 0, false, 3.5, 1, {10, 0, 61, 47}},
        {3, 1, false, 5, 0.7, {0, 0, 30, 47}},    {1, 0, false, 20, 0, {2, 2, 59, 45}},
        {1, 0, false, 70, 1, {0, 0, 61, 47}},     {1, 0, true, 5, 1, {3, 4, 50, 40}},
        {1, 1, true, 5, 1, {0, 0, 61, 47}},       {3, 0, true, 3, 1, {8, 1, 55, 33}},
        {3, 1, true, 9, 0.3, {0, 10, 61, 47}},    {1, 0, false, 1, 1, {60, 46, 61, 47}},
    };
    for (const auto& c : cases) {
        const int type = c.channels == 1 ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::BGRA8;
        const ZGeneralPixelMap src = spotty_map(61, 47, type, 11 + c.channels);
        // The mask has the size of the block, not of the source, because it is read from the
        // block's corner.
        const ZGeneralPixelMap mask = random_map(c.rect.inq_width(), c.rect.inq_height(), ZGeneralPixelMap::Alpha8, 5);
        SoftMax8 op(c.channels);
        op.setup(c.sigma, c.quality);
        op.mode = c.mode;
        op.masked = c.masked;
        // Large enough for the biggest block at the offset: 4 + 61 = 65 columns of 70 and 9 + 47 =
        // 56 rows of 60.
        const ZGeneralPixelMap blank = make_map(70, 60, type, [](int, int, int) { return 3; });
        ZGeneralPixelMap ours(blank);
        const ZIntPoint at(4, 9);
        run_block(op, src, c.rect, ours, at, c.masked ? &mask : nullptr);
        // The brute-force filter takes radius, step, weights and divisor from op, so setup must
        // have run. This compares how the table is applied; the table's own values are checked in
        // SetupTable.
        const ZGeneralPixelMap theirs = brute_force(op, src, c.rect, blank, at, c.masked ? &mask : nullptr, c.mode == 1);
        EXPECT_TRUE(same_pixels(ours, theirs)) << "channels " << c.channels << " mode " << c.mode << " masked "
                                               << c.masked << " sigma " << c.sigma;
    }
}

TEST(SoftMaxInternal, LoneSpotBecomesASoftDisc)
{
    ZGeneralPixelMap src = make_map(41, 41, ZGeneralPixelMap::Alpha8, [](int x, int y, int) {
        return x == 20 && y == 20 ? 200 : 0;
    });
    SoftMax8 op(1);
    op.setup(6, 1);
    ZGeneralPixelMap out(src);
    run_block(op, src, ZIntRect(0, 0, 41, 41), out, ZIntPoint(0, 0), nullptr);
    EXPECT_EQ(sample(out, 20, 20, 0), 200);
    // One step along the row and one along the column test the two passes separately. At d = 3 the
    // value is about 137, at d = 6 about 45; the tolerance covers the truncating division.
    for (int d = 1; d <= 6; ++d) {
        const double expected = 200 * std::exp(-1.5 * d * d / 36.0);
        EXPECT_NEAR(double(sample(out, 20 + d, 20, 0)), expected, 1.0) << d;
        EXPECT_NEAR(double(sample(out, 20, 20 - d, 0)), expected, 1.0) << d;
    }
    // Separable products of the two passes: the diagonal falls off like the disc, within a pixel.
    EXPECT_NEAR(double(sample(out, 23, 23, 0)), 200 * std::exp(-1.5 * 18 / 36.0), 2.0);
    // The kernel ends at its radius, so the value drops from about 44 at distance 6 straight to 0
    // at 7.
    EXPECT_EQ(sample(out, 20 + 7, 20, 0), 0);

    // Never above a flat dilation by the square of the radius, never below the input.
    cv::Mat in(41, 41, CV_8U, src.data, size_t(src.stride)), dilated;
    // 13 = 2 * 6 + 1, the full width of a window of radius 6.
    cv::dilate(in, dilated, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(13, 13)));
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            ASSERT_LE(sample(out, x, y, 0), dilated.at<uint8_t>(y, x));
            // Relies on the centre sample entering with full weight, which needs a step that does
            // not pass over it.
            ASSERT_GE(sample(out, x, y, 0), sample(src, x, y, 0));
        }
}

// The same output map serves all three calls, so each one must leave it untouched for the next
// comparison to mean anything.
TEST(SoftMaxInternal, OtherModesAndTypesWriteNothing)
{
    const ZGeneralPixelMap src = spotty_map(20, 20, ZGeneralPixelMap::Alpha8, 1);
    const ZGeneralPixelMap blank = make_map(20, 20, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 9; });
    SoftMax8 op(1);
    op.setup(3, 1);
    op.mode = 2;
    ZGeneralPixelMap out(blank);
    run_block(op, src, ZIntRect(0, 0, 20, 20), out, ZIntPoint(0, 0), nullptr);
    EXPECT_TRUE(same_pixels(out, blank));
    // Back to a valid mode, so that the colour source is the only thing that does not fit the
    // one-channel filter.
    op.mode = 0;
    const ZGeneralPixelMap colour = spotty_map(20, 20, ZGeneralPixelMap::BGRA8, 1);
    run_block(op, colour, ZIntRect(0, 0, 20, 20), out, ZIntPoint(0, 0), nullptr);
    EXPECT_TRUE(same_pixels(out, blank));
    op.masked = true;  // no mask given
    run_block(op, src, ZIntRect(0, 0, 20, 20), out, ZIntPoint(0, 0), nullptr);
    EXPECT_TRUE(same_pixels(out, blank));
}
