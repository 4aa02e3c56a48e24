#pragma once

// The synthetic photographs of the pixel-map benchmarks, the same for every run: the
// 24-megapixel BGRA8 one (6000 x 4000) with gradients and noise, and photographs of any
// size and pixel type for the benchmarks that run a grid of sizes (2, 12, 24 megapixels,
// 3:2) and types (BGRA8, BGRA16, 8-bit grey).

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

constexpr int photo_width = 6000;
constexpr int photo_height = 4000;

inline const ZGeneralPixelMap& photograph()
{
    static const ZGeneralPixelMap photo = [] {
        ZGeneralPixelMap map(photo_width, photo_height, ZGeneralPixelMap::BGRA8);
        std::mt19937 random(7);
        for (int y = 0; y < map.height; ++y) {
            uint8_t* p = map.row(y);
            for (int x = 0; x < map.width; ++x, p += 4) {
                const uint32_t noise = random();
                p[0] = static_cast<uint8_t>((x >> 4) + (noise & 15));
                p[1] = static_cast<uint8_t>((y >> 4) + ((noise >> 4) & 15));
                p[2] = static_cast<uint8_t>(((x + y) >> 5) + ((noise >> 8) & 15));
                p[3] = 255;
            }
        }
        return map;
    }();
    return photo;
}

// Width and height of a 3:2 photograph of about the given number of megapixels.
inline std::pair<int, int> photo_size(double megapixels)
{
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    return {width, width * 2 / 3};
}

// A photograph-like map of the type: smooth gradients with some noise in every colour
// byte, and opaque, as a photograph is (alpha at its maximum).
inline ZGeneralPixelMap make_photograph(int width, int height, ZGeneralPixelMap::PixelType type)
{
    ZGeneralPixelMap m(width, height, type);
    const int bytes = width * m.bytes_per_pixel;
    const int alpha_bytes = type == ZGeneralPixelMap::BGRA16 ? 2 : (type == ZGeneralPixelMap::BGRA8 ? 1 : 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = m.row(y);
        for (int x = 0; x < bytes; ++x) {
            const bool alpha = alpha_bytes > 0 && x % m.bytes_per_pixel >= m.bytes_per_pixel - alpha_bytes;
            p[x] = alpha ? 255 : uint8_t(128 + 100 * std::sin(x * 0.003 + y * 0.007) + ((x * 7 + y * 13) & 7));
        }
    }
    return m;
}

// The photograph of the project benchmarks as a colour image (6000 x 4000, three
// layers): gradients with seeded noise.
inline OrvixVisionLib::VImage photograph_image()
{
    std::vector<unsigned char> bytes(std::size_t(3) * photo_width * photo_height);
    std::mt19937 random(11);
    std::size_t i = 0;
    for (int layer = 0; layer < 3; ++layer)
        for (int y = 0; y < photo_height; ++y)
            for (int x = 0; x < photo_width; ++x)
                bytes[i++] = static_cast<unsigned char>(((x >> 5) + (y >> 5) * (layer + 1)) % 200 + (random() & 31));
    return OrvixVisionLib::VImage(bytes.data(), photo_height, photo_width, 3);
}

// The OpenCV matrix type of a grid pixel type.
inline int opencv_type(ZGeneralPixelMap::PixelType type)
{
    switch (type) {
    case ZGeneralPixelMap::BGRA16:
        return CV_16UC4;
    case ZGeneralPixelMap::Alpha8:
        return CV_8UC1;
    default:
        return CV_8UC4;
    }
}

// An OpenCV header over a map's pixels (no copy).
inline cv::Mat opencv_header(ZGeneralPixelMap& map)
{
    return cv::Mat(map.height, map.width, opencv_type(ZGeneralPixelMap::PixelType(map.type)), map.data,
                   size_t(map.stride));
}

// The grid's pixel types, for ArgsProduct.
inline const std::vector<int64_t> grid_types = {ZGeneralPixelMap::BGRA8, ZGeneralPixelMap::BGRA16,
                                                ZGeneralPixelMap::Alpha8};
