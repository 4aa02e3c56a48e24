// Hair colour transfer: channel histograms against OpenCV's calcHist over the sampled
// pixels, the smoothing's worked cases, histogram matching towards a swatch, and the
// table applied through a mask in both depths.

#include <gtest/gtest.h>

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/HairColourTransfer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

namespace {

// Colours are drawn evenly from lo to hi and alpha stays opaque. One seed gives the same levels in
// either depth, because the wide form stores v * 257, which carries 0 to 0 and 255 to 65535. Tests
// that need two identical images pass the same seed.
ZGeneralPixelMap random_bgra(int w, int h, unsigned seed, int lo = 0, int hi = 255, bool wide = false)
{
    ZGeneralPixelMap m(w, h, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const int v = c == 3 ? 255 : d(rng);
                if (wide)
                    reinterpret_cast<uint16_t*>(m.row(y))[4 * x + c] = static_cast<uint16_t>(v * 257);
                else
                    m.row(y)[4 * x + c] = static_cast<uint8_t>(v);
            }
    return m;
}

// The smoothing written from its description, on 256 bins.
std::vector<uint32_t> reference_smooth(const std::vector<double>& bins)
{
    std::vector<uint32_t> out(256);
    for (int i = 0; i < 256; ++i) {
        // The half-width shrinks towards both ends, so the window stays symmetric and never reads
        // outside the bins: bin 0 has e = 0, bin 2 has e = 2, and bins 4 to 251 use the full 4.
        const int e = std::min({i, 255 - i, 4});
        double W = 0, T = 0;
        for (int j = -e; j <= e; ++j) {
            // The centre weighs 1 and the weight falls with distance relative to the window. With
            // e = 4, one bin away gives 1 / 1.32 = 0.76 and four bins away 1 / 6.12 = 0.16.
            const double w = 1.0 / (8.0 * (double(j) / (e + 1)) * (double(j) / (e + 1)) + 1);
            W += w;
            T += w * bins[i + j];
        }
        // This is the weighted mean T / W raised by 1 - 1 / W before truncation, so small counts
        // are not lost. All zeros still give 0, all ones give 2 - 1 / W, which truncates to 1, and
        // a window of one bin (W = 1) returns its count unchanged.
        out[i] = static_cast<uint32_t>((W + T - 1) / W);
    }
    return out;
}

}  // namespace

TEST(HairColourTransfer, SmoothingCases)
{
    std::vector<uint32_t> zero(256, 0);
    smooth_histogram(256, zero.data(), 4);
    for (uint32_t v : zero)
        EXPECT_EQ(v, 0u);
    std::mt19937 rng(1);
    std::vector<uint32_t> h(256);
    for (uint32_t& v : h)
        v = rng() % 1000;
    // Smoothing works in place, so the input is kept for the reference.
    const std::vector<uint32_t> before = h;
    smooth_histogram(256, h.data(), 4);
    // The end bins have a window of one bin, so they must come back exactly as they were.
    EXPECT_EQ(h[0], before[0]);
    EXPECT_EQ(h[255], before[255]);
    const auto ref = reference_smooth(std::vector<double>(before.begin(), before.end()));
    EXPECT_EQ(h, ref);
    // 65536 bins: smoothed at 256-bin resolution and spread back linearly.
    std::vector<uint32_t> wide(65536, 0);
    for (int i = 0; i < 65536; ++i)
        wide[i] = rng() % 7;
    // Each coarse bin sums 256 neighbouring fine bins. The wide result is read from these sums
    // without dividing by 256, so a fine bin ends up with a count on the coarse scale.
    std::vector<double> coarse(256, 0);
    for (int i = 0; i < 65536; ++i)
        coarse[i / 256] += wide[i];
    const auto sm = reference_smooth(coarse);
    smooth_histogram(65536, wide.data(), 4);
    // The probes sit on both sides of the coarse bin borders: 0, 256 and 65280 start a bin, 255
    // and 65279 end one, and 65280 and 65535 lie in the last bin, which has no successor.
    for (const int k : {0, 1, 128, 255, 256, 40000, 65279, 65280, 65535}) {
        // For k = 40000 the coarse bin is 156 and f = 64 / 256 = 0.25, so the expected count is
        // 0.75 * sm[156] + 0.25 * sm[157], truncated.
        const double f = (k % 256) / 256.0;
        const int n = k >= 65280 ? 255 : k / 256 + 1;
        EXPECT_EQ(wide[k], static_cast<uint32_t>(sm[k / 256] * (1 - f) + sm[n] * f)) << k;
    }
    // Other bin counts are left alone.
    std::vector<uint32_t> odd(100, 5);
    smooth_histogram(100, odd.data(), 4);
    EXPECT_EQ(odd, std::vector<uint32_t>(100, 5));
}

TEST(HairColourTransfer, ChannelHistogramsMatchCalcHistOverTheSampledPixels)
{
    struct Case { int w, h, step; };
    // The third number is the sampling step expected of the histogram code. In these cases it
    // equals the shorter side divided by 256, rounded down: 1024 gives 4, 600 gives 2 and 300
    // gives 1.
    const Case cases[] = {{256, 256, 1}, {1024, 1024, 4}, {300, 700, 1}, {600, 900, 2}};
    for (const Case& c : cases) {
        ZGeneralPixelMap image = random_bgra(c.w, c.h, static_cast<unsigned>(c.w + c.h));
        ZGeneralPixelMap mask(c.w, c.h, ZGeneralPixelMap::Alpha8);
        std::mt19937 rng(3);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                mask.row(y)[x] = static_cast<uint8_t>(rng());
        // The sampled pixels as OpenCV matrices; the mask passes values of 128 and up.
        const int rows = (c.h + c.step - 1) / c.step, cols = (c.w + c.step - 1) / c.step;
        cv::Mat sampled(rows, cols, CV_8UC4), sampled_mask(rows, cols, CV_8UC1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                std::memcpy(sampled.ptr<uint8_t>(y) + 4 * x, image.row(y * c.step) + 4 * x * c.step, 4);
                // calcHist counts a pixel for any non-zero mask value, so the threshold has to be
                // applied here; a raw mask would also let 1 to 127 through.
                sampled_mask.at<uint8_t>(y, x) = mask.row(y * c.step)[x * c.step] >= 128 ? 255 : 0;
            }
        std::vector<uint32_t> h[3];
        channel_histograms(image, &mask, h[0], h[1], h[2], 256, 0, false);
        for (int k = 0; k < 3; ++k) {
            const int channel = 2 - k;  // red, green, blue
            cv::Mat hist;
            const int size = 256;
            // The upper limit of a calcHist range is exclusive, so 256 is needed for level 255 to
            // be counted.
            const float range[] = {0, 256};
            const float* ranges[] = {range};
            cv::calcHist(&sampled, 1, &channel, sampled_mask, hist, 1, &size, ranges);
            std::vector<double> bins(256);
            for (int i = 0; i < 256; ++i)
                bins[i] = hist.at<float>(i);
            EXPECT_EQ(h[k], reference_smooth(bins)) << c.w << "x" << c.h << " channel " << k;
        }
        // Cumulative: the running sum of the same.
        std::vector<uint32_t> cum[3];
        // The sum runs over the bins after smoothing, which is why it can be checked against the
        // smoothed h[1] instead of the raw counts.
        channel_histograms(image, &mask, cum[0], cum[1], cum[2], 256, 0, true);
        uint32_t run = 0;
        for (int i = 0; i < 256; ++i) {
            run += h[1][i];
            EXPECT_EQ(cum[1][i], run);
        }
    }
}

TEST(HairColourTransfer, EmptyMasksAndKinds)
{
    ZGeneralPixelMap image = random_bgra(64, 64, 5);
    ZGeneralPixelMap empty(64, 64, ZGeneralPixelMap::Alpha8);
    // The clear covers stride times height, so any row padding is included along with the pixels.
    std::memset(empty.data, 0, static_cast<size_t>(empty.stride) * 64);
    std::vector<uint32_t> h0, h1, h2;
    // With no pixel passing the mask the histogram falls back to 1 in every bin instead of 0.
    channel_histograms(image, &empty, h0, h1, h2, 256, 0, false);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(h0[i], 1u);  // ones smooth to ones
    // Kind 1: mean level and offsets, centred on 127.
    ZGeneralPixelMap grey(16, 16, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = grey.row(y) + 4 * x;
            p[0] = 90, p[1] = 60, p[2] = 30, p[3] = 255;  // v = 60, offsets 3 x 30 / 4 = 22 and 0
        }
    channel_histograms(grey, nullptr, h0, h1, h2, 256, 1, false);
    // Smoothing spreads a single level over at most four bins either side, so the bins compared
    // here, 10 and 22 apart, cannot blur into one another.
    EXPECT_GT(h0[60], h0[50]);
    EXPECT_GT(h1[127 + 22], h1[127]);
    EXPECT_GT(h2[127], h2[127 + 22]);
    // The distance of two empty masks (every bin 1 on both sides) is 0.
    ZGeneralPixelMap swatch = random_bgra(20, 20, 6);
    // The swatch's alpha acts as its mask, so clearing it leaves no swatch pixel to count,
    // whatever the colours are.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            swatch.row(y)[4 * x + 3] = 0;
    EXPECT_EQ(hair_histogram_distance(image, &empty, swatch), 0.0);
    // A swatch that is not BGRA8 is never the nearest.
    ZGeneralPixelMap wrong(20, 20, ZGeneralPixelMap::Alpha8);
    // Infinity loses to every finite distance, so a search for the smallest one passes over such a
    // swatch.
    EXPECT_TRUE(std::isinf(hair_histogram_distance(image, &empty, wrong)));
}

TEST(HairColourTransfer, SameDistributionGivesANearIdentityTable)
{
    ZGeneralPixelMap image = random_bgra(256, 256, 7);
    ZGeneralPixelMap swatch = random_bgra(256, 256, 7);
    std::vector<uint16_t> table;
    build_hair_colour_table(table, image, nullptr, swatch);
    ASSERT_EQ(table.size(), 3u * 65536);
    // The table holds three planes of 65536 entries, indexed by the 16-bit level. An 8-bit level v
    // is looked up at 257 * v and comes back as 256 * v, the low end of its bin: level 200 enters
    // as 51400 and leaves as 51200.
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            EXPECT_EQ(table[k * 65536 + 257 * v], 256 * v) << k << " " << v;
    // Applied at full strength through a full mask each pixel stays within one step.
    ZGeneralPixelMap copy(image);
    ZGeneralPixelMap mask(256, 256, ZGeneralPixelMap::Alpha8);
    std::memset(mask.data, 255, static_cast<size_t>(mask.stride) * 256);
    apply_hair_colour_table(table, copy, mask, ZIntRect(0, 0, 256, 256), ZIntPoint(), 1.0);
    // The step of one comes from that low end: 51200 blended at full strength gives 51199, and
    // 51199 / 257 truncates to 199 for an original 200.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256 * 4; ++x)
            EXPECT_LE(std::abs(copy.row(y)[x] - image.row(y)[x]), 1);
}

TEST(HairColourTransfer, ApplyingTheTableInBothDepths)
{
    // A table that maps every channel to 3/4 of its value, and red up to full.
    std::vector<uint16_t> table(3 * 65536);
    for (int i = 0; i < 65536; ++i) {
        // The planes run red, green, blue, the reverse of the blue, green, red order of the
        // pixel's bytes.
        table[i] = 65535;
        table[65536 + i] = static_cast<uint16_t>(i * 3 / 4);
        table[2 * 65536 + i] = static_cast<uint16_t>(i * 3 / 4);
    }
    for (const bool wide : {false, true}) {
        ZGeneralPixelMap image = random_bgra(20, 10, 8, 0, 255, wide);
        const ZGeneralPixelMap before(image);
        ZGeneralPixelMap mask(20, 10, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const int m = x < 5 ? 0 : 255;
                if (wide)
                    reinterpret_cast<uint16_t*>(mask.row(y))[x] = static_cast<uint16_t>(m * 257);
                else
                    mask.row(y)[x] = static_cast<uint8_t>(m);
            }
        apply_hair_colour_table(table, image, mask, ZIntRect(0, 0, 20, 10), ZIntPoint(), 0.0);
        // Zero strength must leave the buffer identical byte for byte, and it also means the next
        // call still starts from the original image.
        EXPECT_EQ(std::memcmp(image.data, before.data, static_cast<size_t>(image.stride) * 10), 0);
        // Area (3, 2)-(18, 9) given in level coordinates with tile origin (100, 100).
        apply_hair_colour_table(table, image, mask, ZIntRect(103, 102, 118, 109), ZIntPoint(100, 100), 0.6);
        // Strength is cut to whole 256ths: 0.6 * 256 = 153.6 becomes 153. The expected values must
        // use the same truncation.
        const int64_t b = static_cast<int64_t>(0.6 * 256);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                int64_t old[3], now[3];
                for (int c = 0; c < 3; ++c) {
                    old[c] = wide ? reinterpret_cast<const uint16_t*>(before.row(y))[4 * x + c] : before.row(y)[4 * x + c];
                    now[c] = wide ? reinterpret_cast<const uint16_t*>(image.row(y))[4 * x + c] : image.row(y)[4 * x + c];
                }
                // The tile origin is subtracted from the area, and its right and bottom edges are
                // exclusive. The mask then removes columns 3 and 4, so changes start at x = 5.
                const bool inside = x >= 5 && x < 18 && y >= 2 && y < 9;
                if (!inside) {
                    for (int c = 0; c < 3; ++c)
                        EXPECT_EQ(now[c], old[c]);
                    continue;
                }
                // Levels of 8 bits are widened by 257 and divided back at the end, so one set of
                // 16-bit formulas serves both depths.
                const int64_t s = wide ? 1 : 257;
                const int64_t B = old[0] * s, G = old[1] * s, R = old[2] * s;
                // Both forms give l = 153 * 65535 / 256 = 39167 under a full mask, leaving n =
                // 26368 for the old colour.
                const int64_t l = wide ? (b * 65535) / 256 : (b * 255 * 257) >> 8, n = 65535 - l;
                const int64_t r2 = 65535;
                // New green may exceed new red only by as much as old green exceeded old red, and
                // blue is bound to green in the same way. The order matters, since blue's bound
                // needs the finished green.
                const int64_t g2 = std::min<int64_t>(G * 3 / 4, r2 + std::max<int64_t>(0, G - R));
                const int64_t b2 = std::min<int64_t>(B * 3 / 4, g2 + std::max<int64_t>(0, B - G));
                // The weights add up to 65535 but the shift divides by 65536, so results land
                // slightly low: full red over full red gives 65534, which is 254 in 8 bits.
                const int64_t expect[3] = {((b2 * l + B * n) >> 16) / s, ((g2 * l + G * n) >> 16) / s,
                                           ((r2 * l + R * n) >> 16) / s};
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(now[c], expect[c]) << x << "," << y << " channel " << c;
            }
    }
    // Green above red keeps green - red as its bound after the mapping.
    std::vector<uint16_t> cross(3 * 65536);
    for (int i = 0; i < 65536; ++i) {
        cross[i] = 1000;                 // red down
        cross[65536 + i] = 60000;        // green up
        cross[2 * 65536 + i] = 60000;
    }
    ZGeneralPixelMap px(1, 1, ZGeneralPixelMap::BGRA16);
    uint16_t* p = reinterpret_cast<uint16_t*>(px.data);
    // Blue exceeds green and green exceeds red by 10000 each, so both bounds have a non-zero
    // allowance and both cut the mapped 60000.
    p[0] = 30000, p[1] = 20000, p[2] = 10000, p[3] = 65535;
    ZGeneralPixelMap full(1, 1, ZGeneralPixelMap::Alpha16);
    *reinterpret_cast<uint16_t*>(full.data) = 65535;
    apply_hair_colour_table(cross, px, full, ZIntRect(0, 0, 1, 1), ZIntPoint(), 1.0);
    // l = 65535, n = 0: R' = 1000, G' = min(60000, 1000 + 10000), B' = min(60000, G' + 10000).
    EXPECT_EQ(p[2], (1000LL * 65535) >> 16);
    EXPECT_EQ(p[1], (11000LL * 65535) >> 16);
    EXPECT_EQ(p[0], (21000LL * 65535) >> 16);
}

TEST(HairColourTransfer, TransferTowardsASwatchLowersTheDistance)
{
    // Brownish hair and a reddish swatch with partial alpha; after the transfer the hair
    // is nearer the swatch and no pixel's channel order changed where it was kept.
    for (const bool wide : {false, true}) {
        ZGeneralPixelMap image(96, 96, wide ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8);
        ZGeneralPixelMap mask(96, 96, wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
        std::mt19937 rng(12);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const int base = 40 + static_cast<int>(rng() % 60);
                // The channels keep the order blue, green, red from low to high for every base
                // from 40 to 99; a base of 80 gives 40, 60, 80.
                const int v[4] = {base / 2, base * 3 / 4, base, 255};
                for (int c = 0; c < 4; ++c) {
                    if (wide)
                        reinterpret_cast<uint16_t*>(image.row(y))[4 * x + c] = static_cast<uint16_t>(v[c] * 257);
                    else
                        image.row(y)[4 * x + c] = static_cast<uint8_t>(v[c]);
                }
                const int m = x >= 16 ? 255 : 0;
                if (wide)
                    reinterpret_cast<uint16_t*>(mask.row(y))[x] = static_cast<uint16_t>(m * 257);
                else
                    mask.row(y)[x] = static_cast<uint8_t>(m);
            }
        ZGeneralPixelMap swatch(40, 40, ZGeneralPixelMap::BGRA8);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const int r = 120 + static_cast<int>(rng() % 80);
                uint8_t* p = swatch.row(y) + 4 * x;
                p[0] = static_cast<uint8_t>(r / 4), p[1] = static_cast<uint8_t>(r / 3), p[2] = static_cast<uint8_t>(r);
                // The last ten columns are transparent and so stay out of the swatch's histogram.
                p[3] = x < 30 ? 255 : 0;
            }
        const double before = hair_histogram_distance(image, &mask, swatch);
        B3RetouchWorkspace ws(0);
        build_hair_colour_table(ws.hair_table, image, &mask, swatch);
        // The table is applied in place, so the untouched copy has to be taken first.
        const ZGeneralPixelMap original(image);
        apply_hair_colour_table(ws.hair_table, image, mask, ZIntRect(0, 0, 96, 96), ZIntPoint(), 1.0);
        const double after = hair_histogram_distance(image, &mask, swatch);
        EXPECT_LT(after, before * 0.5) << (wide ? "16-bit" : "8-bit");
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                auto at = [&](const ZGeneralPixelMap& m, int c) {
                    return wide ? reinterpret_cast<const uint16_t*>(m.row(y))[4 * x + c] / 257 : m.row(y)[4 * x + c];
                };
                // Blue stays below green and green below red.
                EXPECT_LE(at(image, 0), at(image, 1) + 1);
                // Green never starts above red here, so its allowance is zero and the mapped green
                // is capped at the mapped red. The extra 1 leaves room for rounding.
                EXPECT_LE(at(image, 1), at(image, 2) + 1);
                if (x < 16) {
                    EXPECT_EQ(at(image, 2), at(original, 2));
                }
            }
    }
}
