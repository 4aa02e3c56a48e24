#pragma once

// Helpers of the pixel-tool tests: pixel maps as OpenCV matrices and back, and maps that
// are views inside a larger parent whose guard band must survive an operation untouched.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "PixelMapTestSupport.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace pixel_oracle {

inline constexpr int grey8 = ZGeneralPixelMap::Alpha8;
inline constexpr int grey16 = ZGeneralPixelMap::Alpha16;
inline constexpr int bgra8 = ZGeneralPixelMap::BGRA8;
inline constexpr int bgra16 = ZGeneralPixelMap::BGRA16;

// The samples of pixel (x, y) as ints (bytes, or 16-bit samples of 16-bit types).
inline std::vector<int> samples_at(const ZGeneralPixelMap& map, int x, int y)
{
    std::vector<int> out;
    const bool wide = ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2;
    for (int c = 0; c < map.inq_channel_count(); ++c)
        out.push_back(wide ? pixel_map_test::sample16(map, x, y, c) : pixel_map_test::pixel(map, x, y)[c]);
    return out;
}

// The OpenCV element type of a pixel map's pixel (8- or 16-bit samples).
inline int cv_type_of(const ZGeneralPixelMap& map)
{
    const int channels = map.inq_channel_count();
    return ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2 ? CV_16UC(channels) : CV_8UC(channels);
}

// A copy of the map's pixels as a matrix, rows in stored order.
inline cv::Mat as_mat(const ZGeneralPixelMap& map)
{
    cv::Mat mat(map.height, map.width, cv_type_of(map));
    for (int y = 0; y < map.height; ++y)
        std::memcpy(mat.ptr(y), map.row(y), static_cast<size_t>(map.width) * map.bytes_per_pixel);
    return mat;
}

// A new owning map of the given type holding the matrix's pixels.
inline ZGeneralPixelMap from_mat(const cv::Mat& mat, int type)
{
    ZGeneralPixelMap map(mat.cols, mat.rows, type);
    for (int y = 0; y < map.height; ++y)
        std::memcpy(map.row(y), mat.ptr(y), static_cast<size_t>(map.width) * map.bytes_per_pixel);
    return map;
}

// Largest difference of any sample of the map and a matrix of the same layout, over the
// rectangle (the whole map by default).
inline int max_difference(const ZGeneralPixelMap& map, const cv::Mat& mat, ZIntRect r = ZIntRect())
{
    if (r.empty)
        r = ZIntRect(0, 0, map.width, map.height);
    const bool wide = ZGeneralPixelMap::inq_bytes_per_channel(map.type) == 2;
    const int samples = map.inq_channel_count();
    int worst = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int i = r.left * samples; i < r.right * samples; ++i) {
            const int a = wide ? reinterpret_cast<const uint16_t*>(map.row(y))[i] : map.row(y)[i];
            const int b = wide ? mat.ptr<uint16_t>(y)[i] : mat.ptr<uint8_t>(y)[i];
            worst = std::max(worst, std::abs(a - b));
        }
    return worst;
}

// A view of w x h pixels inside a random parent with a guard band of `guard` pixels on
// every side; guard_intact tells whether an operation on the view left the band alone.
class Guarded
{
public:
    Guarded(int w, int h, int type, uint32_t seed, int guard = 3)
        : parent(w + 2 * guard, h + 2 * guard, type), inner(guard, guard, guard + w, guard + h)
    {
        pixel_map_test::fill_random(parent, seed);
        before = ZGeneralPixelMap(parent);
        view = ZGeneralPixelMap::view_of(parent, inner);
    }

    bool guard_intact() const
    {
        for (int y = 0; y < parent.height; ++y)
            for (int x = 0; x < parent.width; ++x) {
                if (x >= inner.left && x < inner.right && y >= inner.top && y < inner.bottom)
                    continue;
                if (std::memcmp(pixel_map_test::pixel(parent, x, y), pixel_map_test::pixel(before, x, y),
                                static_cast<size_t>(parent.bytes_per_pixel)) != 0)
                    return false;
            }
        return true;
    }

    ZGeneralPixelMap parent;
    ZGeneralPixelMap before;
    ZIntRect inner;
    ZGeneralPixelMap view;
};

}  // namespace pixel_oracle
