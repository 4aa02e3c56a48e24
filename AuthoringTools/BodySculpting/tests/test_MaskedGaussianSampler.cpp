// The masked Gaussian point sampler against a 64-bit brute force written here, its grid
// and window numbers, border and empty-mask cases, and a window reused across radii.

#include <gtest/gtest.h>

#include <cmath>

#include "AuthoringTools/BodySculpting/ImageOperations/MaskedGaussianSampler.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"

using namespace BodySculpting;
using namespace image_ops_test;

namespace {

// The sampler as written, over every offset of the window that lies on its grid.
MaskedSample brute_force(double x, const ZGeneralPixelMap& picture, const ZGeneralPixelMap& mask, int a, int b)
{
    const bool sixteen = mask.type == ZGeneralPixelMap::Alpha16;
    // The window reaches d = ceil(x) pixels each way and is read on a coarse grid: radius 3 gives
    // d = 3 and step 7 / 4 + 1 = 2, radius 7.5 gives d = 8 and step 17 / 4 + 1 = 5.
    const int d = static_cast<int>(std::ceil(x)), step = (2 * d + 1) / 4 + 1;
    // For d = 3 the scale is 1000000, or 3906.25 with a 16-bit mask. It decides how much of each
    // weight survives the cut to an integer below, so a different scale would give different sums.
    const double G = 9000000.0 / (d * d) / (sixteen ? 256 : 1);
    long double total = 0, s1 = 0, s2 = 0;
    for (int v = -d; v <= d; ++v)
        for (int u = -d; u <= d; ++u) {
            // Grid offsets count from the window's top-left corner, and the last row and column
            // are left out: d = 3 with step 2 keeps -3, -1 and 1 but not 3.
            if ((u + d) % step != 0 || (v + d) % step != 0 || u >= d || v >= d)
                continue;
            const int64_t m = sample(mask, a + u, b + v, 0);
            if (m < (sixteen ? 16384 : 64))
                continue;
            // Dividing by 257 takes 65535 to 255, so both mask depths go through the same tent.
            const int64_t t = sixteen ? m / 257 : m;
            // The Gaussian peaks where u + d equals x, which is off the middle for a fractional
            // radius. It is cut to an integer before the tent multiplies it. The tent is largest
            // around half coverage (129 at t = 127) and falls to 1 at t = 255.
            const int64_t w = static_cast<int64_t>(G * std::exp(-1.5 * ((u + d - x) * (u + d - x) + (v + d - x) * (v + d - x)) / (x * x))) *
                              (t < 127 ? t : 256 - t);
            const uint8_t* p = picture.row(b + v) + (a + u) * 4;
            total += w;
            s1 += static_cast<long double>(w) * p[1];
            s2 += static_cast<long double>(w) * (sixteen ? (p[2] | p[3] << 8) : p[2]);
        }
    MaskedSample r;
    // Half the total is added before the floor, which rounds to the nearest integer. The total
    // must be above zero, so at least one grid sample has to pass the mask threshold.
    r.s1 = static_cast<int32_t>(std::floor((s1 + std::floor(total / 2)) / total));
    r.s2 = static_cast<int32_t>(std::floor((s2 + std::floor(total / 2)) / total));
    return r;
}

} // namespace

TEST(MaskedGaussianSampler, FullMasksMatchBruteForce)
{
    const ZGeneralPixelMap picture = random_map(40, 40, ZGeneralPixelMap::BGRA8, 300);
    for (int type : {ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::Alpha16})
        for (double radius : {3.0, 2.4, 7.5}) {
            const ZGeneralPixelMap mask = make_map(40, 40, type, [type](int, int, int) {
                return int64_t(type == ZGeneralPixelMap::Alpha16 ? 65535 : 255);
            });
            // A fresh window for each radius and mask type keeps reuse out of this comparison.
            MaskedGaussianWindow window;
            MaskedSample ours;
            sample_masked_gaussian(radius, picture, mask, 20, 19, window, ours);
            const MaskedSample expected = brute_force(radius, picture, mask, 20, 19);
            EXPECT_EQ(ours.s1, expected.s1) << radius << " " << type;
            EXPECT_EQ(ours.s2, expected.s2) << radius << " " << type;
        }
}

TEST(MaskedGaussianSampler, PartialMaskAndGreyPicture)
{
    const ZGeneralPixelMap picture = random_map(30, 30, ZGeneralPixelMap::BGRA8, 301);
    const ZGeneralPixelMap mask = random_map(30, 30, ZGeneralPixelMap::Alpha8, 302);
    MaskedGaussianWindow window;
    MaskedSample ours;
    sample_masked_gaussian(4.0, picture, mask, 15, 14, window, ours);
    const MaskedSample expected = brute_force(4.0, picture, mask, 15, 14);
    EXPECT_EQ(ours.s1, expected.s1);
    EXPECT_EQ(ours.s2, expected.s2);
    // Grey: only s0, truncated; a full mask with tent 1 on every sample is the window mean.
    const ZGeneralPixelMap grey = random_map(30, 30, ZGeneralPixelMap::Alpha8, 303);
    const ZGeneralPixelMap full = make_map(30, 30, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 255; });
    // Distinct start values show which samples a grey picture leaves alone.
    MaskedSample g{-1, -7, -9};
    sample_masked_gaussian(3.0, grey, full, 10, 10, window, g);
    int64_t total = 0, sum = 0;
    for (int v : {-3, -1, 1})
        for (int u : {-3, -1, 1}) {
            // With d = 3 and radius 3 the peak is at offset 0: the weight is 716531 at (-1, -1)
            // and 49787 at (-3, -3).
            const int64_t w = static_cast<int64_t>(9000000.0 / 9 * std::exp(-1.5 * ((u + 3 - 3.0) * (u + 3 - 3.0) + (v + 3 - 3.0) * (v + 3 - 3.0)) / 9.0));
            total += w;
            sum += w * sample(grey, 10 + u, 10 + v, 0);
        }
    EXPECT_EQ(g.s0, sum / total);
    EXPECT_EQ(g.s1, -7);
    EXPECT_EQ(g.s2, -9);
}

TEST(MaskedGaussianSampler, WindowNumbersAndReuse)
{
    const ZGeneralPixelMap picture = random_map(30, 30, ZGeneralPixelMap::BGRA8, 304);
    const ZGeneralPixelMap full = make_map(30, 30, ZGeneralPixelMap::Alpha8, [](int, int, int) { return 255; });
    MaskedGaussianWindow window;
    MaskedSample r;
    sample_masked_gaussian(2.4, picture, full, 15, 15, window, r);
    ASSERT_EQ(window.d, 3);
    // 49 is (2 * 3 + 1) squared. The size is asserted because the entries are indexed directly
    // below.
    ASSERT_EQ(window.entries.size(), 49u);
    // The peak sits at (2.4, 2.4), not at the middle index 3.
    const int32_t peak = window.entries[2 * 7 + 2];
    EXPECT_GT(peak, window.entries[3 * 7 + 3]);
    EXPECT_EQ(peak, static_cast<int32_t>(1000000.0 * std::exp(-1.5 * (0.16 + 0.16) / 5.76)));
    // A later call with a larger radius rebuilds the window instead of reading past it.
    sample_masked_gaussian(6.0, picture, full, 15, 15, window, r);
    EXPECT_EQ(window.d, 6);
    EXPECT_EQ(window.entries.size(), 169u);
    const MaskedSample expected = brute_force(6.0, picture, full, 15, 15);
    EXPECT_EQ(r.s1, expected.s1);
    EXPECT_EQ(r.s2, expected.s2);
}

TEST(MaskedGaussianSampler, OwnSamplesAtBorderAndUnderEmptyMask)
{
    const ZGeneralPixelMap picture = random_map(20, 20, ZGeneralPixelMap::BGRA8, 305);
    const ZGeneralPixelMap zero = make_map(20, 20, ZGeneralPixelMap::Alpha16, [](int, int, int) { return 0; });
    const ZGeneralPixelMap full = make_map(20, 20, ZGeneralPixelMap::Alpha16, [](int, int, int) { return 65535; });
    MaskedGaussianWindow window;
    struct Case {
        int a, b;
        const ZGeneralPixelMap* mask;
    };
    // With radius 3 in a 20-pixel map, 3 - 3 = 0 still touches the first column and 17 + 3 = 20 is
    // past the last; both count as border, and the pixel's own samples come back even under a full
    // mask.
    for (const Case& c : {Case{10, 10, &zero}, Case{3, 10, &full}, Case{10, 17, &full}, Case{17, 4, &full}}) {
        MaskedSample r{-1, -1, -1};
        sample_masked_gaussian(3.0, picture, *c.mask, c.a, c.b, window, r);
        // Under a 16-bit mask the third sample is bytes 2 and 3 joined, low byte first.
        const int64_t third = sample(picture, c.a, c.b, 2) | sample(picture, c.a, c.b, 3) << 8;
        if (c.mask == &zero)
            EXPECT_EQ(r.s0, -1);  // inside the margin s0 is not touched
        else
            EXPECT_EQ(r.s0, sample(picture, c.a, c.b, 0));
        EXPECT_EQ(r.s1, sample(picture, c.a, c.b, 1));
        EXPECT_EQ(r.s2, third);
    }
}
