#pragma once

// Helpers shared by the pixel-map, pyramid and colour tests.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/tests/UtilityTestSupport.h"

namespace pixel_map_test {

// Installs itself as the program-error output for its lifetime and keeps the messages.
class ReportCapture : public UtilityTestSupport::InstalledErrorOutput
{
public:
    bool report(const ZUString& message, const char* file, int) override
    {
        messages.push_back(message.to_qstring().toStdString());
        files.push_back(file);
        return false;
    }

    std::vector<std::string> messages;
    std::vector<std::string> files;
};

// Fills every byte of the map's rows (width x bytes per pixel) with random values.
inline void fill_random(ZGeneralPixelMap& map, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < map.height; ++y) {
        uint8_t* p = map.row(y);
        for (int i = 0; i < map.width * map.bytes_per_pixel; ++i)
            p[i] = static_cast<uint8_t>(random() >> 24);
    }
}

// True when the two maps have the same size and type and equal pixel bytes.
inline bool same_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.width != b.width || a.height != b.height || a.type != b.type)
        return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(a.width) * a.bytes_per_pixel) != 0)
            return false;
    return true;
}

inline uint8_t* pixel(ZGeneralPixelMap& map, int x, int y)
{
    return map.row(y) + static_cast<ptrdiff_t>(x) * map.bytes_per_pixel;
}

inline const uint8_t* pixel(const ZGeneralPixelMap& map, int x, int y)
{
    return map.row(y) + static_cast<ptrdiff_t>(x) * map.bytes_per_pixel;
}

inline uint16_t sample16(const ZGeneralPixelMap& map, int x, int y, int c)
{
    uint16_t v;
    std::memcpy(&v, pixel(map, x, y) + 2 * c, 2);
    return v;
}

inline void set_sample16(ZGeneralPixelMap& map, int x, int y, int c, uint16_t v)
{
    std::memcpy(pixel(map, x, y) + 2 * c, &v, 2);
}

}  // namespace pixel_map_test
