// Object removal by boundary fill against the fill's definition written out here on small
// maps, a linear ramp filled close to the ramp, and the edge cases of its markers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/RemoveObjectInternal.h"
#include "AuthoringTools/BodySculpting/tests/ImageOpsTestSupport.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

using namespace BodySculpting;
using namespace image_ops_test;

namespace {

// The kernel for even x and y; other parities mirror it.
constexpr int even_kernel[3][3] = {{16, 24, 8}, {24, 36, 12}, {8, 12, 4}};

int ref_kernel(int x, int y, int c, int r)
{
    return even_kernel[(y & 1) ? 2 - r : r][(x & 1) ? 2 - c : c];
}

// The fill as defined: markers, the push of the border list down the pyramid (each level
// built from the one below it as changed so far), the pull back up, alpha to full scale.
void ref_remove_object(ZGeneralPixelMap& image, const ZGeneralPixelMap& mask)
{
    const int64_t full = sixteen(image) ? 65535 : 255;
    std::vector<int> list;
    auto m = [&](int x, int y) {
        x = std::clamp(x, 0, mask.width - 1);
        y = std::clamp(y, 0, mask.height - 1);
        return static_cast<int>(sample(mask, x, y, 0));
    };
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (x >= mask.width || y >= mask.height || m(x, y) != 1) {
                set_sample(image, x, y, 3, 0);
                continue;
            }
            bool inside = true;
            const int nx[4] = {x, x - 1, x + 1, x}, ny[4] = {y - 1, y, y, y + 1};
            for (int i = 0; i < 4; ++i)
                inside = inside && (m(nx[i], ny[i]) == 1 || m(nx[i], ny[i]) == 2);
            set_sample(image, x, y, 3, inside ? 255 : 200);
            if (!inside) {
                list.push_back(x);
                list.push_back(y);
            }
        }
    ZPixelMapPyramid pyramid(image, true, false);
    const int levels = pyramid.inq_level_count();
    for (int a = 0; a + 1 < levels; ++a) {
        ZGeneralPixelMap& coarse = pyramid.inq_level(a + 1);
        const ZGeneralPixelMap& fine = pyramid.inq_level(a);
        for (int y = 0; y < coarse.height; ++y)
            for (int x = 0; x < coarse.width; ++x)
                set_sample(coarse, x, y, 3, sample(fine, 2 * x, 2 * y, 3));
        std::vector<int> next;
        for (size_t i = 0; i < list.size(); i += 2) {
            const int cx = list[i] / 2, cy = list[i + 1] / 2;
            if (!next.empty() && next[next.size() - 2] == cx && next.back() == cy)
                continue;
            next.push_back(cx);
            next.push_back(cy);
            int64_t sum[3] = {0, 0, 0}, n = 0;
            for (int j = 0; j < 2; ++j)
                for (int i2 = 0; i2 < 2; ++i2) {
                    const int fx = list[i] + i2, fy = list[i + 1] + j;
                    if (fx < fine.width && fy < fine.height && sample(fine, fx, fy, 3) == 200) {
                        for (int c = 0; c < 3; ++c)
                            sum[c] += sample(fine, fx, fy, c);
                        ++n;
                    }
                }
            for (int c = 0; c < 3; ++c)
                set_sample(coarse, cx, cy, c, sum[c] / n);
            set_sample(coarse, cx, cy, 3, 200);
        }
        list = next;
    }
    for (int k = levels - 2; k >= 0; --k) {
        const ZGeneralPixelMap& coarse = pyramid.inq_level(k + 1);
        ZGeneralPixelMap& fine = pyramid.inq_level(k);
        for (int y = 0; y < fine.height; ++y)
            for (int x = 0; x < fine.width; ++x) {
                if (sample(fine, x, y, 3) != 255)
                    continue;
                int64_t s = 0, sum[3] = {0, 0, 0};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) {
                        const int xx = x / 2 - 1 + c, yy = y / 2 - 1 + r;
                        if (xx < 0 || yy < 0 || xx >= coarse.width || yy >= coarse.height)
                            continue;
                        const int64_t a = sample(coarse, xx, yy, 3);
                        if (a == 0)
                            continue;
                        const int64_t w = a == 255 ? ref_kernel(x, y, c, r) / 2 : ref_kernel(x, y, c, r);
                        s += w;
                        for (int ch = 0; ch < 3; ++ch)
                            sum[ch] += w * sample(coarse, xx, yy, ch);
                    }
                for (int ch = 0; ch < 3; ++ch)
                    set_sample(fine, x, y, ch, s > 0 ? sum[ch] / s : (full == 255 ? 127 : 0x7FFF));
            }
    }
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            set_sample(image, x, y, 3, full);
}

// Channel 0 is 1 inside the disc, 0 elsewhere.
ZGeneralPixelMap disc_mask(int w, int h, double cx, double cy, double radius)
{
    return make_map(w, h, ZGeneralPixelMap::BGRA8, [=](int x, int y, int c) {
        return int64_t(c == 0 && std::hypot(x - cx, y - cy) <= radius ? 1 : 0);
    });
}

} // namespace

TEST(RemoveObject, MatchesDefinitionOnSmallMaps)
{
    struct Case {
        int w, h, type;
        double cx, cy, radius;
    };
    const Case cases[] = {
        {13, 11, ZGeneralPixelMap::BGRA8, 6, 5, 3.5},   {32, 20, ZGeneralPixelMap::BGRA8, 10, 12, 7},
        {17, 17, ZGeneralPixelMap::BGRA16, 8, 8, 5.2},  {25, 9, ZGeneralPixelMap::BGRA8, 0, 4, 6},  // at the border
        {1, 9, ZGeneralPixelMap::BGRA8, 0, 4, 3},       {40, 33, ZGeneralPixelMap::BGRA16, 30, 20, 9},
    };
    uint32_t seed = 100;
    for (const Case& c : cases) {
        ZGeneralPixelMap ours = random_map(c.w, c.h, c.type, seed++);
        ZGeneralPixelMap expected(ours);
        const ZGeneralPixelMap mask = disc_mask(c.w, c.h, c.cx, c.cy, c.radius);
        remove_object(ours, mask);
        ref_remove_object(expected, mask);
        EXPECT_TRUE(same_pixels(ours, expected)) << c.w << "x" << c.h << " type " << c.type;
    }
}

TEST(RemoveObject, RampIsFilledCloseToTheRamp)
{
    auto ramp = [](int x, int y, int c) { return int64_t(c == 3 ? 255 : 40 + 2 * x + y + 10 * c); };
    ZGeneralPixelMap image = make_map(64, 48, ZGeneralPixelMap::BGRA8, [](int, int, int c) { return int64_t(c == 3 ? 255 : 250); });
    const ZGeneralPixelMap mask = disc_mask(64, 48, 30, 22, 9);
    // The object: a white blot on the ramp, within the disc's border ring (which is kept
    // as the known colour the fill starts from).
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (std::hypot(x - 30, y - 22) > 8)
                for (int c = 0; c < 4; ++c)
                    set_sample(image, x, y, c, ramp(x, y, c));
    const ZGeneralPixelMap before(image);
    remove_object(image, mask);
    int64_t worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            EXPECT_EQ(sample(image, x, y, 3), 255);
            for (int c = 0; c < 3; ++c) {
                if (sample(mask, x, y, 0) == 0)
                    ASSERT_EQ(sample(image, x, y, c), sample(before, x, y, c));
                else
                    worst = std::max<int64_t>(worst, std::abs(sample(image, x, y, c) - ramp(x, y, c)));
            }
        }
    // A smooth fill from the border: within a few levels of the ramp (which spans 150).
    EXPECT_LE(worst, 12);
}

TEST(RemoveObject, EdgeCases)
{
    // No pixel of value 1: colours unchanged, alpha at full scale.
    const ZGeneralPixelMap source = random_map(20, 15, ZGeneralPixelMap::BGRA16, 120);
    ZGeneralPixelMap image(source);
    remove_object(image, disc_mask(20, 15, -50, -50, 1));
    EXPECT_EQ(max_difference(image, source, 3), 0);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(sample(image, x, y, 3), 65535);
    // A one-pixel region is all border: it keeps its colour.
    image = source;
    remove_object(image, disc_mask(20, 15, 7, 7, 0.5));
    EXPECT_EQ(max_difference(image, source, 3), 0);
    // Other pixel types are left alone.
    const ZGeneralPixelMap grey = random_map(20, 15, ZGeneralPixelMap::Alpha8, 121);
    ZGeneralPixelMap grey_image(grey);
    remove_object(grey_image, disc_mask(20, 15, 7, 7, 5));
    EXPECT_TRUE(same_pixels(grey_image, grey));
}

// Pixels beyond a mask smaller than the image count as outside: they keep their colour
// even where their alpha said "inside".
TEST(RemoveObject, PixelsBeyondASmallerMaskAreOutside)
{
    ZGeneralPixelMap image = random_map(30, 20, ZGeneralPixelMap::BGRA8, 130);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            set_sample(image, x, y, 3, 255);
    const ZGeneralPixelMap before(image);
    remove_object(image, disc_mask(20, 16, 10, 8, 5));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            if (x >= 20 || y >= 16) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(sample(image, x, y, c), sample(before, x, y, c)) << x << "," << y;
            }
}

TEST(RemoveObject, MarkersAndKernels)
{
    RemoveObjectInternalTyped<unsigned char, unsigned short, unsigned int> op;
    ZGeneralPixelMap image = random_map(5, 5, ZGeneralPixelMap::BGRA8, 140);
    // A plus-shaped region: only its centre is inside.
    const ZGeneralPixelMap mask = make_map(5, 5, ZGeneralPixelMap::BGRA8, [](int x, int y, int c) {
        return int64_t(c == 0 && ((x == 2 && y >= 1 && y <= 3) || (y == 2 && x >= 1 && x <= 3)) ? 1 : 0);
    });
    std::vector<int32_t> list;
    op.mark_region(image, mask, 1, 2, list);
    EXPECT_EQ(list, (std::vector<int32_t>{2, 1, 1, 2, 3, 2, 2, 3}));
    EXPECT_EQ(sample(image, 2, 2, 3), 255);
    EXPECT_EQ(sample(image, 0, 0, 3), 0);
    EXPECT_EQ(sample(image, 2, 1, 3), 200);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int p = 0; p < 4; ++p)
                EXPECT_EQ(RemoveObjectInternal::kernel_weight(p & 1, p >> 1, c, r), ref_kernel(p & 1, p >> 1, c, r));
}
