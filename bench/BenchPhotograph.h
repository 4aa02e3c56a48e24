#pragma once

// The synthetic 24-megapixel BGRA8 photograph (6000 x 4000) of the pixel-map benchmarks:
// smooth gradients with noise, the same for every run.

#include <random>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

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
