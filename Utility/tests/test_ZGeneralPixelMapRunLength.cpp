// Run-length masks of pixel maps: alpha runs and rectangle masks against the worked runs
// and against position-by-position references, and gathering and scattering under masks.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PixelMapTestSupport.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using pixel_map_test::fill_random;
using pixel_map_test::pixel;
using pixel_map_test::ReportCapture;
using pixel_map_test::same_pixels;

namespace {

std::vector<int> runs_of(const ZRunLengthMask& mask)
{
    return std::vector<int>(mask.runs.data(), mask.runs.data() + mask.runs.inq_count());
}

// The inside flag of every position of a mask, from its runs.
std::vector<bool> expand(const ZRunLengthMask& mask)
{
    std::vector<bool> out;
    for (int k = 0; k < mask.runs.inq_count(); ++k)
        out.insert(out.end(), size_t(mask.runs[k]), k % 2 == 1);
    return out;
}

ZGeneralPixelMap alpha_row(std::vector<int> alphas)
{
    ZGeneralPixelMap map(int(alphas.size()), 1, ZGeneralPixelMap::BGRA8);
    map.fill_pixel(0x00102030u);
    for (size_t i = 0; i < alphas.size(); ++i)
        map.data[4 * i + 3] = uint8_t(alphas[i]);
    return map;
}

}  // namespace

TEST(ZGeneralPixelMapRunLength, AlphaRunsAndRectangleMasks)
{
    EXPECT_EQ(alpha_row({255, 0, 0}).count_alpha_runs(nullptr), 3);
    ZRunLengthMask mask;
    make_alpha_mask(alpha_row({255, 0, 0}), mask);
    EXPECT_EQ(runs_of(mask), std::vector<int>({0, 1, 2}));

    ZGeneralPixelMap big(200, 200, ZGeneralPixelMap::BGRA8);
    big.fill_pixel(0);
    make_alpha_mask(big, mask);
    EXPECT_EQ(runs_of(mask), std::vector<int>({32767, 0, 7233}));
    big.fill_pixel(0xFF000000u);
    make_alpha_mask(big, mask);
    EXPECT_EQ(runs_of(mask), std::vector<int>({0, 32767, 0, 7233}));

    EXPECT_EQ(runs_of(make_rect_mask(ZIntRect(0, 0, 4, 3), ZIntRect(1, 1, 3, 2))), std::vector<int>({5, 2, 5, 0}));
    for (const bool in : expand(make_rect_mask(ZIntRect(0, 0, 4, 3), ZIntRect(10, 10, 12, 12))))
        EXPECT_FALSE(in);

    // Random rectangles against the position-by-position rule.
    std::mt19937 random(5);
    for (int trial = 0; trial < 200; ++trial) {
        const ZIntRect frame(0, 0, 1 + int(random() % 9), 1 + int(random() % 7));
        const int l = int(random() % 13) - 3, t = int(random() % 11) - 3;
        const ZIntRect rect(l, t, l + int(random() % 9), t + int(random() % 8));
        const std::vector<bool> inside = expand(make_rect_mask(frame, rect));
        ASSERT_EQ(inside.size(), size_t(frame.right * frame.bottom));
        for (int y = 0; y < frame.bottom; ++y)
            for (int x = 0; x < frame.right; ++x)
                EXPECT_EQ(inside[size_t(y * frame.right + x)],
                          x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom);
    }
}

TEST(ZGeneralPixelMapRunLength, GatherAndScatterUnderAMask)
{
    // Channels 3 from (B 1, G 2, R 3, A 4) give 48, 32, 16; scattering back makes it opaque.
    ZGeneralPixelMap one(1, 1, ZGeneralPixelMap::BGRA8);
    one.fill_pixel(0x04030201u);
    ZRunLengthMask all;
    all.set_all_inside(1);
    ZShortVector values;
    one.gather_under_mask(values, 3, all);
    EXPECT_EQ(std::vector<int16_t>(values.data(), values.data() + 3), std::vector<int16_t>({48, 32, 16}));
    one.fill_pixel(0);
    one.scatter_under_mask(values, 3, all);
    EXPECT_EQ(std::vector<uint8_t>(one.data, one.data + 4), std::vector<uint8_t>({1, 2, 3, 255}));

    // An inside run of 2 x width + 3 from column 1 walks across rows; the gathered values
    // follow the pixels in row order, and scatter restores a cleared copy.
    ZGeneralPixelMap map(6, 4, ZGeneralPixelMap::BGRA8);
    fill_random(map, 9);
    ZRunLengthMask mask;
    mask.runs = ZShortVector(std::vector<int16_t>{1, 15, 3, 2, 3});
    for (const int channels : {1, 3, 4}) {
        map.gather_under_mask(values, channels, mask);
        ASSERT_EQ(values.inq_count(), 17 * channels);
        int index = 0;
        const std::vector<bool> inside = expand(mask);
        for (int p = 0; p < 24; ++p) {
            if (!inside[size_t(p)])
                continue;
            const uint8_t* px = pixel(map, p % 6, p / 6);
            const std::vector<int> expected = channels == 1   ? std::vector<int>{px[3]}
                                              : channels == 3 ? std::vector<int>{px[2], px[1], px[0]}
                                                              : std::vector<int>{px[2], px[1], px[0], px[3]};
            for (const int v : expected)
                EXPECT_EQ(values[index++], v << 4);
        }
        if (channels == 4) {
            ZGeneralPixelMap restored(map);
            restored.fill_pixel(0);
            restored.scatter_under_mask(values, 4, mask);
            for (int p = 0; p < 24; ++p)
                EXPECT_EQ(*reinterpret_cast<const uint32_t*>(pixel(restored, p % 6, p / 6)),
                          inside[size_t(p)] ? *reinterpret_cast<const uint32_t*>(pixel(map, p % 6, p / 6)) : 0u);
        }
    }

    // Negative and oversized 12-bit values clamp; a wrong count does nothing; a mask longer
    // than the map stops at its last pixel; other channel counts report.
    ZShortVector extremes(std::vector<int16_t>{-50, 5000, 4095});
    one.scatter_under_mask(extremes, 3, all);
    EXPECT_EQ(std::vector<uint8_t>(one.data, one.data + 4), std::vector<uint8_t>({255, 255, 0, 255}));
    const ZGeneralPixelMap before(map);
    map.scatter_under_mask(extremes, 3, mask);
    EXPECT_TRUE(same_pixels(map, before));
    ZRunLengthMask longer;
    longer.set_all_inside(100);
    ZShortVector hundred(std::vector<int16_t>(100, 16));
    map.scatter_under_mask(hundred, 1, longer);
    EXPECT_EQ(pixel(map, 5, 3)[3], 1);
    ReportCapture capture;
    map.gather_under_mask(values, 2, mask);
    EXPECT_FALSE(capture.messages.empty());
}
