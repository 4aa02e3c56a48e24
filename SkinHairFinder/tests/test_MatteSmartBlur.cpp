// The edge-preserving matte blur against a plain reading of its two passes written here, its
// weights, steps and band split, and the same result from 1 and 8 threads.

#include "SkinHairFinder/Matting/MatteSmartBlur.h"

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>

namespace {

ZGeneralPixelMap random_guide(int w, int h, unsigned seed)
{
    ZGeneralPixelMap g(w, h, ZGeneralPixelMap::BGRA8);
    std::mt19937 rng(seed);
    // Blocks of flat colour with noise: edges the blur must respect.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = g.row(y) + 4 * x;
            // Blocks of 37 by 23 pixels take one of three levels 80 apart, while the noise stays
            // within 4 either way, so block edges stand out clearly from the noise.
            const int block = ((x / 37) + (y / 23)) % 3;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(std::clamp(40 + 80 * block + c * 10 + int(rng() % 9) - 4, 0, 255));
            p[3] = 255;
        }
    return g;
}

ZGeneralPixelMap random_matte(int w, int h, unsigned seed)
{
    ZGeneralPixelMap m(w, h, ZGeneralPixelMap::Alpha8);
    std::mt19937 rng(seed);
    // Diagonal stripes: high ones with values from 200 to 249 and low ones from 0 to 39.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.row(y)[x] = static_cast<uint8_t>((x * 3 + y * 5) % 256 > 128 ? 200 + rng() % 50 : rng() % 40);
    return m;
}

// One pass as the algorithm reads, with the whole rectangle as one band; guide and matte
// share coordinates.
void naive_pass(const ZGeneralPixelMap& g, const ZGeneralPixelMap& m, ZGeneralPixelMap& out, const ZIntRect& r,
                double sigma, int step, int K)
{
    // The lower bound keeps the radius at 1 or more, since R is a divisor in the weights.
    const float s = static_cast<float>(std::max(sigma, 0.001));
    const int R = static_cast<int>(std::ceil(s));
    // Integer weights, cut down to whole numbers. For sigma 15 the radius is 15, the centre weight
    // 100000 / 15 = 6666 and the outermost weight 6666 * exp(-1.5), or 1487.
    std::vector<long long> wt(2 * R + 1);
    for (int i = 0; i <= 2 * R; ++i)
        wt[i] = static_cast<long long>(std::exp(-1.5 * double((i - R) * (i - R)) / double(s * s)) * double(100000 / R));
    const int W = g.width, H = g.height;
    // The horizontal pass also covers R rows above and below the rectangle, because the vertical
    // pass reads them.
    const int top = std::max(0, r.top - R), bottom = std::min(H, r.bottom + R);
    std::vector<std::array<long long, 4>> hs(static_cast<size_t>(W * H));
    const auto d2 = [](long long a0, long long a1, long long a2, long long b0, long long b1, long long b2) {
        return (a0 - b0) * (a0 - b0) + (a1 - b1) * (a1 - b1) + (a2 - b2) * (a2 - b2);
    };
    for (int y = top; y < bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const uint8_t* c = g.row(y) + 4 * x;
            long long sw = 0, sb = 0, sg = 0, sr = 0, sm = 0;
            // Samples are counted from the left end of the window, not from the centre. With R =
            // 13 and step 7 the offsets are -13, -6, 1 and 8, so the pixel itself is skipped. At
            // the image border the start is clipped, which shifts the offsets.
            for (int k = std::max(0, x - R); k <= std::min(W - 1, x + R); k += step) {
                const uint8_t* p = g.row(y) + 4 * k;
                // Weights fall with colour distance and halve when d2 equals K. For K = 1250 and a
                // difference of 80 in each channel, d2 is 19200 and a weight of 6666 drops to 407.
                const long long w = wt[k - x + R] * K / (K + d2(p[0], p[1], p[2], c[0], c[1], c[2]));
                sw += w, sb += w * p[0], sg += w * p[1], sr += w * p[2], sm += w * m.row(y)[k];
            }
            // Integer division can bring every weight to zero. The pixel then keeps its own colour
            // and matte value, which also avoids dividing by zero.
            hs[y * W + x] = sw > 0 ? std::array<long long, 4>{sb / sw, sg / sw, sr / sw, sm / sw}
                                   : std::array<long long, 4>{c[0], c[1], c[2], m.row(y)[x]};
        }
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const auto& c = hs[y * W + x];
            long long sw = 0, sm = 0;
            // Colour distance is now measured between the averages of the horizontal pass, not
            // between guide pixels. The fourth entry carries the matte.
            for (int d = std::max(-y, -R); d <= std::min(H - 1 - y, R); d += step) {
                const auto& p = hs[(y + d) * W + x];
                const long long w = wt[R + d] * K / (K + d2(p[0], p[1], p[2], c[0], c[1], c[2]));
                sw += w, sm += w * p[3];
            }
            out.row(y)[x] = static_cast<uint8_t>(sw > 0 ? sm / sw : c[3]);
        }
}

// The two passes of a smoothing with mix −2 (b = 0.5) over a rectangle away from the edges.
ZGeneralPixelMap naive_smooth(const ZGeneralPixelMap& g, const ZGeneralPixelMap& m, const ZIntRect& r, double sigma,
                              int K)
{
    // Step of the first pass: 7 for sigma 15 and 64 for sigma 128. Sigma 1.5 gives 1, and one pass
    // at full density is enough.
    const int e = std::max(1, static_cast<int>(std::ceil(sigma) * 0.5));
    ZGeneralPixelMap out(m);
    if (e == 1) {
        naive_pass(g, m, out, r, sigma, 1, K);
        return out;
    }
    // The second pass has radius e, so the first must fill that much around the rectangle; beyond
    // it coarse is only zeros.
    ZIntRect wide = r;
    wide.inflate(e);
    ZGeneralPixelMap coarse(m.width, m.height, ZGeneralPixelMap::Alpha8);
    coarse.clear();
    // The first pass gives up 0.3 of its sigma per step: for sigma 15 it runs with 15 - 2.1 = 12.9
    // at step 7. The second then runs with sigma 7 at step 3 over the gaps between samples.
    naive_pass(g, m, coarse, wide, sigma - 0.3 * e, e, K);
    naive_pass(g, coarse, out, r, e, std::max(1, static_cast<int>(e * 0.5)), K);
    return out;
}

int differing_bytes(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            n += a.row(y)[x] != b.row(y)[x];
    return n;
}

} // namespace

TEST(MatteSmartBlur, WeightsAndSteps)
{
    MatteSmartBlur blur;
    blur.set_sigma(12.9);
    EXPECT_EQ(blur.inq_radius(), 13);
    ASSERT_EQ(blur.inq_weights().size(), 27u);
    EXPECT_EQ(blur.inq_weights()[13], 100000 / 13);
    // The expected value squares 12.9 as a float, as the rounding of sigma to float could
    // otherwise change the truncated weight.
    EXPECT_EQ(blur.inq_weights()[0], static_cast<int>(std::exp(-1.5 * 169 / double(12.9f * 12.9f)) * (100000 / 13)));
    blur.set_sigma(0.0);
    EXPECT_EQ(blur.inq_radius(), 1);
    // Sigma 15 with mix −2: a first pass at step 7, then radius 7 at step 3.
    const ZGeneralPixelMap guide = random_guide(60, 40, 1);
    ZGeneralPixelMap matte = random_matte(60, 40, 2);
    blur.mix = -2.0;
    blur.smooth(guide, ZIntRect(10, 10, 50, 30), matte, ZIntRect(10, 10, 50, 30), matte, ZIntPoint(10, 10), 15, 1250);
    EXPECT_EQ(blur.inq_radius(), 7);
    EXPECT_EQ(blur.inq_step(), 3);
    // Mix 0.6 (b = 0.24) and −1 (b = 0.4) at sigma 128: steps 30 then 7, and 51 then 20.
    blur.mix = 0.6;
    // After smooth the getters describe the last pass. For b = 0.24, 128 * 0.24 = 30.72 gives 30,
    // then 30 * 0.24 = 7.2 gives 7. For b = 0.4 the same steps give 51 and 20.
    blur.smooth(guide, ZIntRect(0, 0, 60, 40), matte, ZIntRect(0, 0, 60, 40), matte, ZIntPoint(0, 0), 128, 2000);
    EXPECT_EQ(blur.inq_radius(), 30);
    EXPECT_EQ(blur.inq_step(), 7);
    blur.mix = -1.0;
    blur.smooth(guide, ZIntRect(0, 0, 60, 40), matte, ZIntRect(0, 0, 60, 40), matte, ZIntPoint(0, 0), 128, 2000);
    EXPECT_EQ(blur.inq_radius(), 51);
    EXPECT_EQ(blur.inq_step(), 20);
}

TEST(MatteSmartBlur, BandSplit)
{
    struct Case
    {
        int w, h, bands;
    };
    // Eight bands appear only in the cases both wider than 256 and higher than 16; 256 by 1000 and
    // 300 by 16 stay whole. The rectangle's offset of 3 and 4 shows that size decides, not
    // position.
    const Case cases[] = {{300, 16, 1}, {300, 17, 8}, {256, 1000, 1}, {257, 17, 8}, {1000, 5, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MatteSmartBlur::band_count(ZIntRect(3, 4, 3 + c.w, 4 + c.h)), c.bands) << c.w << "x" << c.h;
}

TEST(MatteSmartBlur, MatchesTheTwoPassesInBandsAndInPlace)
{
    const ZGeneralPixelMap guide = random_guide(600, 300, 3);
    const ZGeneralPixelMap matte = random_matte(600, 300, 4);
    struct Case
    {
        ZIntRect rect;
        double sigma;
        int K;
    };
    const Case cases[] = {
        {ZIntRect(20, 20, 580, 280), 15, 1250},   // 8 bands
        {ZIntRect(30, 40, 200, 50), 15, 1250},    // one band
        {ZIntRect(150, 100, 450, 200), 128, 2500},
        {ZIntRect(10, 10, 590, 290), 1.5, 500},   // one pass (step 1)
    };
    for (const Case& c : cases) {
        const ZGeneralPixelMap expected = naive_smooth(guide, matte, c.rect, c.sigma, c.K);
        // Starts as a copy of the matte, as the expected map does, so the byte count over the
        // whole map also shows any write outside the rectangle.
        ZGeneralPixelMap separate(matte);
        MatteSmartBlur blur;
        blur.mix = -2.0;
        blur.smooth(guide, c.rect, matte, c.rect, separate, c.rect.inq_top_left(), c.sigma, c.K);
        EXPECT_EQ(differing_bytes(separate, expected), 0) << c.sigma << " " << c.rect.left;
        // Source and target are the same map here, yet the result must equal the one computed from
        // an untouched matte, so no pass may read values already overwritten.
        ZGeneralPixelMap in_place(matte);
        blur.smooth(guide, c.rect, in_place, c.rect, in_place, c.rect.inq_top_left(), c.sigma, c.K);
        EXPECT_EQ(differing_bytes(in_place, expected), 0) << "in place " << c.sigma;
    }
}

TEST(MatteSmartBlur, OneAndEightThreadsAgree)
{
    const ZGeneralPixelMap guide = random_guide(900, 600, 5);
    const ZGeneralPixelMap matte = random_matte(900, 600, 6);
    const ZIntRect rect(0, 0, 900, 600);
    ZGeneralPixelMap results[2] = {ZGeneralPixelMap(matte), ZGeneralPixelMap(matte)};
    const int threads[2] = {1, 8};
    // The thread count is an OpenMP setting that outlasts this test, so it is kept and put back
    // afterwards.
    const int before = omp_get_max_threads();
    for (int i = 0; i < 2; ++i) {
        omp_set_num_threads(threads[i]);
        MatteSmartBlur blur;
        blur.mix = -2.0;
        blur.smooth(guide, rect, results[i], rect, results[i], ZIntPoint(0, 0), 128, 2500);
        // The second blur works on the output of the first, so a difference between thread counts
        // in either call can reach the final comparison.
        blur.smooth(guide, rect, results[i], rect, results[i], ZIntPoint(0, 0), 15, 1250);
    }
    omp_set_num_threads(before);
    EXPECT_EQ(differing_bytes(results[0], results[1]), 0);
    // Makes sure the blur did change the matte; two untouched copies would agree as well.
    EXPECT_GT(differing_bytes(results[0], matte), 0);
}
