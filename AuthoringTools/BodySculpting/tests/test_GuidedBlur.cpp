// The mask-guided blurs of the pixel-map blur front: one pass against its formulas
// written out here (range blur and masked Gaussian, both depths), the pass plan, and the
// masks of zeros and of full scale.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

using namespace BodySculpting;
using namespace image_ops_test;

namespace {

// One pass over the whole map with the mask in the source's coordinates (every pixel a
// tap within d).
ZGeneralPixelMap ref_pass(const ZGeneralPixelMap& src, const ZGeneralPixelMap& mask, double x, int tolerance, int mode)
{
    // The reference works in two passes, rows into `mid`, then columns into `out`. Mode 0 is the
    // range blur and mode 1 the masked Gaussian. All weights and means are integers, because the
    // caller compares with a tolerance of zero, so the order of multiplications and truncating
    // divisions is part of the formula.
    const bool wide = sixteen(src);
    // The window reaches the radius rounded up: 6.5 gives d = 7 and 15 weights, with the centre at
    // index d.
    const int d = static_cast<int>(std::ceil(x)), w = src.width, h = src.height;
    double scale;
    // The tolerance is scaled in integer arithmetic before the division by d. For 8 bits,
    // tolerance 1 and radius 4: 1000 / 255 = 3, and 3 / 4 = 0.75, so every entry of K truncates to
    // 0 and the pass must return the source colours. Tolerance 16001 with radius 6.5 gives 62749 /
    // 7, a centre weight of 8964.
    if (mode == 0)
        scale = double(wide ? int64_t(tolerance) * 4000 / 65535 : int64_t(tolerance) * 1000 / 255) / d;
    else
        scale = (wide ? 15000.0 : 4000000.0) / d;
    std::vector<int64_t> K;
    for (int i = 0; i <= 2 * d; ++i)
        K.push_back(static_cast<int64_t>(scale * std::exp(-1.5 * (i - d) * (i - d) / (x * x))));
    // Brings a 16-bit mask value to the 8-bit scale (65535 / 257 = 255), so both depths share the
    // threshold of 126.
    auto level = [&](int64_t m) { return wide ? m / 257 : m; };
    // The weight grows with the tap's channel 0 (c0) and its mask value n, and falls with the
    // squared channel 2 difference from the centre. The tolerance must be at least 1, or equal
    // samples would divide by zero. The mask factor saturates at about half scale. In the wide
    // form the division by 257 comes early, so a q of 2 already drops to 0.
    auto range_w = [&](int64_t k, int64_t c0, int64_t diff, int64_t n) -> int64_t {
        if (wide)
            diff /= 257;
        const int64_t q = k * c0 / (tolerance + diff * diff);
        return wide ? q * 128 / 257 * std::min<int64_t>(n, 32767) / 32767 : q * std::min<int64_t>(n, 127) * 128 / 127;
    };
    // No range term here, only distance and mask. From half scale up the mask counts as full, with
    // a factor just under one half; below that the weight is proportional to n.
    auto gauss_w = [&](int64_t k, int64_t n) -> int64_t {
        if (wide)
            return n > 32766 ? k * 65535 / 131072 : k * n / 65536;
        return n > 126 ? k * 255 / 512 : k * n / 256;
    };
    const int ch = mode == 0 ? 3 : 1;
    // Intermediate: channels 0 .. ch - 1 and the mask mean.
    std::vector<int64_t> mid(size_t(w) * h * 4);
    // Returns a reference, so the same accessor fills the intermediate and reads it back.
    auto I = [&](int xx, int yy, int c) -> int64_t& { return mid[(size_t(yy) * w + xx) * 4 + c]; };
    for (int y = 0; y < h; ++y)
        for (int xx = 0; xx < w; ++xx) {
            // The unblurred samples and mask go in first, so each `continue` below leaves a usable
            // pixel for the column pass.
            const int64_t m = sample(mask, xx, y, 0);
            for (int c = 0; c < ch; ++c)
                I(xx, y, c) = sample(src, xx, y, c);
            I(xx, y, 3) = m;
            if (m == 0)
                continue;
            int64_t sum[4] = {0, 0, 0, 0}, total = 0;
            // Taps beyond the border are dropped, not repeated; dividing by the sum of the weights
            // used makes up for them.
            for (int t = std::max(0, xx - d); t <= std::min(w - 1, xx + d); ++t) {
                const int64_t n = sample(mask, t, y, 0);
                if (n == 0)
                    continue;
                const int64_t v = mode == 0 ? range_w(K[size_t(t - xx + d)], sample(src, t, y, 0),
                                                      sample(src, t, y, 2) - sample(src, xx, y, 2), n)
                                            : gauss_w(K[size_t(t - xx + d)], n);
                for (int c = 0; c < ch; ++c)
                    sum[c] += v * sample(src, t, y, c);
                // The mask is averaged with the same weights as the colours, and the column pass
                // weights its taps by that mean.
                sum[3] += v * n;
                total += v;
            }
            // Possible even under a nonzero mask, since small weights truncate to 0.
            if (total == 0)
                continue;
            for (int c = 0; c < 4; ++c) {
                if (c >= ch && c < 3)
                    continue;
                // Adding half the total rounds to nearest: a sum of 7 over 2 gives 4.
                const int64_t mean = (sum[c] + total / 2) / total;
                // In mode 0 a weak mask blends the mean with the unblurred value. At level 50, a
                // mean of 100 and a source of 227 give (5000 + 17479) / 127 = 177.
                if (mode == 1 || level(m) > 126)
                    I(xx, y, c) = mean;
                else
                    I(xx, y, c) = (level(m) * mean + (127 - level(m)) * (c < 3 ? sample(src, xx, y, c) : m)) / 127;
            }
        }
    // Starting from a copy keeps the channels that are not blurred equal to the source.
    ZGeneralPixelMap out(src);
    for (int y = 0; y < h; ++y)
        for (int xx = 0; xx < w; ++xx) {
            for (int c = 0; c < ch; ++c)
                set_sample(out, xx, y, c, I(xx, y, c));
            // The range blur judges the centre by the original mask, the Gaussian by the row
            // pass's mean.
            const int64_t m = mode == 0 ? sample(mask, xx, y, 0) : I(xx, y, 3);
            if (m == 0)
                continue;
            int64_t sum[3] = {0, 0, 0}, total = 0;
            for (int t = std::max(0, y - d); t <= std::min(h - 1, y + d); ++t) {
                const int64_t n = I(xx, t, 3);
                if (n == 0)
                    continue;
                // The tap comes from the intermediate, but the centre it is compared with is still
                // the unblurred source.
                const int64_t v = mode == 0 ? range_w(K[size_t(t - y + d)], I(xx, t, 0), I(xx, t, 2) - sample(src, xx, y, 2), n)
                                            : gauss_w(K[size_t(t - y + d)], n);
                for (int c = 0; c < ch; ++c)
                    sum[c] += v * I(xx, t, c);
                total += v;
            }
            if (total == 0)
                continue;
            for (int c = 0; c < ch; ++c) {
                const int64_t mean = (sum[c] + total / 2) / total;
                // The blend here is with the row pass's result, not with the source.
                set_sample(out, xx, y, c,
                           mode == 1 || level(m) > 126 ? mean : (level(m) * mean + (127 - level(m)) * I(xx, y, c)) / 127);
            }
        }
    return out;
}

} // namespace

// The radii stay below 10 so that each call runs as the single pass that `ref_pass` models.
TEST(GuidedBlur, OnePassMatchesItsFormulas)
{
    struct Case {
        int source_type, mask_type, mode, tolerance;
        double radius;
    };
    const Case cases[] = {
        {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::Alpha8, 0, 1, 4.0},
        {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::Alpha8, 0, 16001, 6.5},
        {ZGeneralPixelMap::BGRA16, ZGeneralPixelMap::Alpha16, 0, 900, 5.0},
        {ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::Alpha8, 1, 0, 7.0},
        {ZGeneralPixelMap::Alpha16, ZGeneralPixelMap::Alpha16, 1, 0, 3.0},
    };
    // Source and mask take successive seeds, 500 and 501 for the first case, so no two maps share
    // one.
    uint32_t seed = 500;
    for (const Case& c : cases) {
        const ZGeneralPixelMap src = patchy_map(27, 21, c.source_type, seed++);
        const ZGeneralPixelMap mask = random_map(27, 21, c.mask_type, seed++);
        ZGeneralPixelMap out(src);
        PixelMapBlur blur(out);
        if (c.mode == 0)
            blur.range_blur(c.radius, c.tolerance, src, ZIntRect(0, 0, 27, 21), mask, ZIntPoint(0, 0), ZIntPoint(0, 0), false);
        else
            blur.masked_gaussian_blur(c.radius, src, ZIntRect(0, 0, 27, 21), mask, ZIntPoint(0, 0), ZIntPoint(0, 0), false);
        EXPECT_EQ(max_difference(out, ref_pass(src, mask, c.radius, c.tolerance, c.mode), c.mode == 0 ? 3 : 1), 0)
            << c.source_type << " mode " << c.mode << " radius " << c.radius;
    }
}

TEST(GuidedBlur, MasksOfZeroAndFullScale)
{
    // The output starts as unrelated noise, so a match proves that the source colours are copied
    // where the mask is zero. The two radii cover the one-pass and two-pass plans.
    const ZGeneralPixelMap src = patchy_map(40, 30, ZGeneralPixelMap::BGRA8, 520);
    const ZGeneralPixelMap zeros = make_map(40, 30, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 0; });
    for (double radius : {4.0, 20.0}) {
        ZGeneralPixelMap out = random_map(40, 30, ZGeneralPixelMap::BGRA8, 521);
        PixelMapBlur(out).range_blur(radius, 100, src, ZIntRect(0, 0, 40, 30), zeros, ZIntPoint(0, 0), ZIntPoint(0, 0), false);
        EXPECT_EQ(max_difference(out, src, 3), 0) << radius;
    }
    // A flat picture under a full mask: every tap has the same range weight.
    const ZGeneralPixelMap flat = make_map(40, 30, ZGeneralPixelMap::BGRA16, [](int, int, int c) { return int64_t(20000 + 5000 * c); });
    const ZGeneralPixelMap full = make_map(40, 30, ZGeneralPixelMap::Alpha16, [](int, int, int) { return 65535; });
    // A weighted mean of equal values is exact even with the rounding term, so no difference is
    // allowed with either plan.
    for (bool fast : {false, true}) {
        ZGeneralPixelMap out(flat);
        PixelMapBlur(out).range_blur(20.0, 5000, flat, ZIntRect(0, 0, 40, 30), full, ZIntPoint(0, 0), ZIntPoint(0, 0), fast);
        EXPECT_EQ(max_difference(out, flat, 3), 0);
    }
}

// Radius 20 without `fast`: a coarse pass of radius 18.8 and step 4, then radius 4 step 1;
// a radius below 10 is a single pass.
TEST(GuidedBlur, PassPlan)
{
    const ZGeneralPixelMap src = patchy_map(60, 50, ZGeneralPixelMap::Alpha8, 530);
    const ZGeneralPixelMap mask = random_map(60, 50, ZGeneralPixelMap::Alpha8, 531);
    ZGeneralPixelMap single(src);
    PixelMapBlur(single).masked_gaussian_blur(9.0, src, ZIntRect(0, 0, 60, 50), mask, ZIntPoint(0, 0), ZIntPoint(0, 0), false);
    // The tolerance argument of 0 is harmless here, as mode 1 doesn't use it.
    EXPECT_EQ(max_difference(single, ref_pass(src, mask, 9.0, 0, 1), 1), 0);

    ZGeneralPixelMap two(src);
    PixelMapBlur blur(two);
    blur.masked_gaussian_blur(20.0, src, ZIntRect(0, 0, 60, 50), mask, ZIntPoint(0, 0), ZIntPoint(0, 0), false);
    // Done by hand: the coarse pass into a temporary map, then the fine pass.
    ZGeneralPixelMap temp(src), by_hand(src);
    PixelMapBlur coarse(temp);
    // The float literal matters: 0.3f * 4 isn't exactly the double 1.2, and a slightly different
    // radius could change truncated weights.
    coarse.guided_blur_pass(20.0 - 0.3f * 4, 4, 0, src, ZIntRect(0, 0, 60, 50), mask, ZIntPoint(0, 0), temp, ZIntPoint(0, 0), 1);
    PixelMapBlur fine(by_hand);
    // The fine pass reads the coarse result but keeps the original mask.
    fine.guided_blur_pass(4.0, 1, 0, temp, ZIntRect(0, 0, 60, 50), mask, ZIntPoint(0, 0), by_hand, ZIntPoint(0, 0), 1);
    EXPECT_TRUE(same_pixels(two, by_hand));
}

TEST(GuidedBlur, RefusedBlocksWriteNothing)
{
    const ZGeneralPixelMap src = patchy_map(30, 20, ZGeneralPixelMap::BGRA8, 540);
    const ZGeneralPixelMap mask = random_map(30, 20, ZGeneralPixelMap::Alpha8, 541);
    const ZGeneralPixelMap before = random_map(30, 20, ZGeneralPixelMap::BGRA8, 542);
    // One map takes all three calls, so a write by any of them would show in the comparison.
    ZGeneralPixelMap out(before);
    PixelMapBlur blur(out);
    blur.range_blur(4.0, 0, src, ZIntRect(0, 0, 30, 20), mask, ZIntPoint(0, 0), ZIntPoint(3, 0), false);  // block outside
    blur.range_blur(4.0, 10, src, ZIntRect(0, 0, 30, 20), mask, ZIntPoint(2, 0), ZIntPoint(0, 0), false); // mask outside
    blur.masked_gaussian_blur(4.0, src, ZIntRect(0, 0, 30, 20), mask, ZIntPoint(0, 0), ZIntPoint(0, 0), false);  // 4 channels
    EXPECT_TRUE(same_pixels(out, before));
    // A tolerance of 0 counts as 1.
    ZGeneralPixelMap zero_tolerance(before), one_tolerance(before);
    // Both maps start from the same pixels, so whatever the blur leaves alone can't make them
    // differ.
    PixelMapBlur(zero_tolerance).range_blur(4.0, 0, src, ZIntRect(0, 0, 30, 20), mask, ZIntPoint(0, 0), ZIntPoint(0, 0), false);
    PixelMapBlur(one_tolerance).range_blur(4.0, 1, src, ZIntRect(0, 0, 30, 20), mask, ZIntPoint(0, 0), ZIntPoint(0, 0), false);
    EXPECT_TRUE(same_pixels(zero_tolerance, one_tolerance));
}
