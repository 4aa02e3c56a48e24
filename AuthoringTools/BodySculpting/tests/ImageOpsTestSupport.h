#pragma once

// Helpers shared by the image-operation tests: seeded maps, sample access, comparisons
// and conversions to OpenCV matrices.

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include <opencv2/core.hpp>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace image_ops_test {

inline bool sixteen(const ZGeneralPixelMap& map)
{
    return map.type == ZGeneralPixelMap::Alpha16 || map.type == ZGeneralPixelMap::BGRA16;
}

inline int samples_per_pixel(const ZGeneralPixelMap& map)
{
    return map.is_grey() ? 1 : 4;
}

// Sample c of pixel (x, y), 8- or 16-bit.
inline int64_t sample(const ZGeneralPixelMap& map, int x, int y, int c)
{
    const int i = x * samples_per_pixel(map) + c;
    return sixteen(map) ? reinterpret_cast<const uint16_t*>(map.row(y))[i] : map.row(y)[i];
}

inline void set_sample(ZGeneralPixelMap& map, int x, int y, int c, int64_t v)
{
    const int i = x * samples_per_pixel(map) + c;
    if (sixteen(map))
        reinterpret_cast<uint16_t*>(map.row(y))[i] = static_cast<uint16_t>(v);
    else
        map.row(y)[i] = static_cast<uint8_t>(v);
}

// A map whose samples come from f(x, y, channel).
inline ZGeneralPixelMap make_map(int w, int h, int type, const std::function<int64_t(int, int, int)>& f)
{
    ZGeneralPixelMap map(w, h, type);
    const int n = map.is_grey() ? 1 : 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c)
                set_sample(map, x, y, c, f(x, y, c));
    return map;
}

// Seeded random samples over the whole range of the type.
inline ZGeneralPixelMap random_map(int w, int h, int type, uint32_t seed)
{
    std::mt19937 random(seed);
    ZGeneralPixelMap probe(1, 1, type);
    const int64_t full = sixteen(probe) ? 65535 : 255;
    return make_map(w, h, type, [&](int, int, int) { return static_cast<int64_t>(random() % (full + 1)); });
}

// Blocks of similar colour with noise: what the edge-preserving blurs are made for.
inline ZGeneralPixelMap patchy_map(int w, int h, int type, uint32_t seed)
{
    std::mt19937 random(seed);
    ZGeneralPixelMap probe(1, 1, type);
    const int64_t scale = sixteen(probe) ? 257 : 1;
    return make_map(w, h, type, [&](int x, int y, int c) {
        const int64_t base = ((x / 7 + y / 5 + c) % 3) * 90 + 20;
        return (base + static_cast<int64_t>(random() % 21)) * scale;
    });
}

inline bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

// The largest difference of the first `channels` samples of two maps of one size.
inline int64_t max_difference(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b, int channels)
{
    int64_t worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < channels; ++c)
                worst = std::max<int64_t>(worst, std::abs(sample(a, x, y, c) - sample(b, x, y, c)));
    return worst;
}

// A matrix header over the map's pixels (no copy).
inline cv::Mat as_mat(const ZGeneralPixelMap& map)
{
    const int depth = sixteen(map) ? CV_16U : CV_8U;
    return cv::Mat(map.height, map.width, CV_MAKETYPE(depth, samples_per_pixel(map)), map.data,
                   static_cast<size_t>(map.stride));
}

} // namespace image_ops_test
