// The line smudge of the pixel map: every pixel of a Bresenham line inside the clip
// becomes the Gaussian-weighted average of the window around it, computed here directly
// (kernel, window moved inside the map, integer division, pixels taken in line order).

#include <gtest/gtest.h>

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

template <typename T>
T* px(ZGeneralPixelMap& m, int x, int y)
{
    return reinterpret_cast<T*>(m.data + static_cast<ptrdiff_t>(y) * m.stride) + 4 * x;
}

void fill_random(ZGeneralPixelMap& m, unsigned seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < m.height; ++y)
        for (int i = 0; i < m.width * m.bytes_per_pixel; ++i)
            m.data[static_cast<ptrdiff_t>(y) * m.stride + i] = static_cast<uint8_t>(rng());
}

// The line's pixels from the end with the smaller major coordinate (x for a line that
// runs more across than down): the classic integer Bresenham, an error term that starts
// at minus half the major extent and steps the minor coordinate when it reaches 0.
std::vector<ZIntPoint> bresenham(ZIntPoint a, ZIntPoint b)
{
    const bool x_major = std::abs(b.x - a.x) > std::abs(b.y - a.y);
    if (x_major ? a.x > b.x : a.y > b.y)
        std::swap(a, b);
    std::vector<ZIntPoint> out;
    const int major = x_major ? b.x - a.x : b.y - a.y;
    const int minor = x_major ? b.y - a.y : b.x - a.x;
    int error = -major / 2, m = x_major ? a.y : a.x;
    for (int k = 0; k <= major; ++k) {
        out.push_back(x_major ? ZIntPoint(a.x + k, m) : ZIntPoint(m, a.y + k));
        error += std::abs(minor);
        if (error >= 0) {
            m += minor > 0 ? 1 : -1;
            error -= major;
        }
    }
    return out;
}

template <typename T>
void reference_smudge(ZGeneralPixelMap& m, ZIntPoint a, ZIntPoint b, double radius, const ZIntRect& clip)
{
    const int c = static_cast<int>(std::ceil(radius));
    if (c < 1 || m.width < 2 * c + 1 || m.height < 2 * c + 1)
        return;
    for (const ZIntPoint& p : bresenham(a, b)) {
        if (p.x < clip.left || p.x >= clip.right || p.y < clip.top || p.y >= clip.bottom)
            continue;
        if (p.x < 0 || p.y < 0 || p.x >= m.width || p.y >= m.height)
            continue;
        const int cx = std::clamp(p.x, c, m.width - c - 1), cy = std::clamp(p.y, c, m.height - c - 1);
        uint64_t sum[3] = {0, 0, 0}, total = 0;
        for (int dy = -c; dy <= c; ++dy)
            for (int dx = -c; dx <= c; ++dx) {
                const uint64_t w = static_cast<uint64_t>(30000.0 / (c * c) * std::exp(-1.5 * (dx * dx + dy * dy) / (radius * radius)));
                total += w;
                const T* q = px<T>(m, cx + dx, cy + dy);
                for (int k = 0; k < 3; ++k)
                    sum[k] += w * q[k];
            }
        T* out = px<T>(m, p.x, p.y);
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<T>(sum[k] / total);
    }
}

}  // namespace

TEST(ZGeneralPixelMapSmudgeLine, MatchesADirectGaussianAverageAlongTheLine)
{
    struct Case { ZIntPoint a, b; double radius; ZIntRect clip; };
    const Case cases[] = {
        {{2, 3}, {30, 9}, 2.5, ZIntRect(0, 0, 40, 30)},
        {{30, 9}, {2, 3}, 2.5, ZIntRect(0, 0, 40, 30)},     // reversed: same pixels, same order
        {{5, 1}, {9, 28}, 1.2, ZIntRect(0, 0, 40, 30)},     // steep
        {{0, 0}, {39, 29}, 3.0, ZIntRect(4, 4, 20, 20)},    // clipped, window at the borders
        {{-5, 12}, {50, 12}, 0.625, ZIntRect(0, 0, 40, 30)},  // horizontal past the map
        {{7, 7}, {7, 7}, 0.125, ZIntRect(0, 0, 40, 30)},     // one pixel, centre weight only
        {{1, 1}, {38, 28}, 16.0, ZIntRect(0, 0, 40, 30)},    // window larger than the map
        {{1, 1}, {38, 28}, 0.0, ZIntRect(0, 0, 40, 30)},     // c < 1
    };
    for (const int type : {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16}) {
        unsigned seed = 1;
        for (const Case& c : cases) {
            ZGeneralPixelMap map(40, 30, type);
            fill_random(map, seed++);
            ZGeneralPixelMap expected(map);
            ZGeneralPixelMap::smudge_line(c.a, c.b, map, c.radius, c.clip);
            if (type == ZGeneralPixelMap::BGRA8)
                reference_smudge<uint8_t>(expected, c.a, c.b, c.radius, c.clip);
            else
                reference_smudge<uint16_t>(expected, c.a, c.b, c.radius, c.clip);
            for (int y = 0; y < 30; ++y)
                EXPECT_EQ(std::memcmp(map.data + y * map.stride, expected.data + y * expected.stride,
                                      static_cast<size_t>(map.width) * map.bytes_per_pixel),
                          0)
                    << "type " << type << " radius " << c.radius << " row " << y;
        }
    }
}

TEST(ZGeneralPixelMapSmudgeLine, OtherTypesAreLeftAlone)
{
    for (const int type : {ZGeneralPixelMap::Alpha8, ZGeneralPixelMap::Alpha16, ZGeneralPixelMap::BGRX8}) {
        ZGeneralPixelMap map(20, 20, type);
        fill_random(map, 7);
        const ZGeneralPixelMap before(map);
        ZGeneralPixelMap::smudge_line(ZIntPoint(1, 1), ZIntPoint(18, 15), map, 2.0, ZIntRect(0, 0, 20, 20));
        EXPECT_EQ(std::memcmp(map.data, before.data, static_cast<size_t>(map.stride) * map.height), 0) << type;
    }
}
