/*
 * Precomputes the colour of each hue and saturation at full value, leaving readers a lookup and a
 * multiplication by V. Both entry points end at the same once-flag, so they can be mixed freely;
 * the locked form only adds a mutex around it.
 */
#include "Utility/Colour/ZHSVTable.h"

#include <cmath>
#include <mutex>

uint8_t hsv_table[256][256][3];

namespace {

std::once_flag hsv_table_once;
std::mutex hsv_table_mutex;

uint8_t channel_byte(double value)
{
    // Rounds to nearest for values in 0 ... 1: 1.0 gives 255.5, cut to 255, so the byte cannot
    // overflow.
    return static_cast<uint8_t>(std::floor(255 * value + 0.5));
}

void build_hsv_table()
{
    // The exact order of these double operations fixes the rounding of every entry.
    const double c252 = 1.0 / 252;
    const double c255 = 1.0 / 255;
    for (int i = 0; i < 256; ++i) {
        // Saturation 0 is white for every hue, so the inner loop starts at 1.
        hsv_table[i][0][0] = hsv_table[i][0][1] = hsv_table[i][0][2] = 255;
        for (int k = 1; k < 256; ++k) {
            // Position on the circle in sextants: the integer part picks the case, the fraction r
            // the place within it. For i = 14 and k = 255, h is 1/3 in sextant 0, s is 1, t is 1/3
            // and p is 0, giving the bytes 255, 85, 0.
            double h = (i * c252) * 6;
            if (h >= 6)
                h = h - 6;
            const double f = std::floor(h);
            const double r = h - f;
            const double s = k * c255;
            const double p = 1 - s;
            const double q = 1 - r * s;
            const double t = 1 - (1 - r) * s;
            double blue, green, red;
            switch (static_cast<int>(f)) {
            case 0: blue = 1; green = t; red = p; break;
            case 1: blue = q; green = 1; red = p; break;
            case 2: blue = p; green = 1; red = t; break;
            case 3: blue = p; green = q; red = 1; break;
            case 4: blue = t; green = p; red = 1; break;
            default: blue = 1; green = p; red = q; break;
            }
            hsv_table[i][k][0] = channel_byte(blue);
            hsv_table[i][k][1] = channel_byte(green);
            hsv_table[i][k][2] = channel_byte(red);
        }
    }
}

}  // namespace

void ensure_hsv_table()
{
    // Built exactly once, whichever threads ask first; later calls only check the flag.
    std::call_once(hsv_table_once, build_hsv_table);
}

void ensure_hsv_table_locked()
{
    std::lock_guard<std::mutex> lock(hsv_table_mutex);
    ensure_hsv_table();
}
