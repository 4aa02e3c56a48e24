/*
 * Estimates how many pixels an edge takes to pass between dark and bright, using the green channel
 * along the rows of a rectangle. Windows with enough contrast add their transition lengths to a
 * histogram, and a low quantile of it is the answer. The answer is 2 when nothing can be measured.
 */
#include "FaceRetouch/Retouch/EyeEdgeWidth.h"

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cstdint>

namespace {

template <typename T>
int edge_width(const ZGeneralPixelMap& image, int left, int top, int right, int bottom, int big, int small)
{
    const int n = std::max(right - left, bottom - top) / 20;
    // The cap of 24 matches the counter array, as distances stay below the window length.
    // Rectangles under 20 pixels on their longer side get a window of 0 and end with the default.
    const int window = std::min(n, 24);
    const int step = std::max(1, window / 4);
    int64_t counters[24] = {};
    for (int y = top; y < bottom && window > 0; ++y) {
        const T* row = reinterpret_cast<const T*>(image.row(y));
        for (int x = left; x < right - window; x += step) {
            int lo = row[4 * x + 1], hi = lo;
            for (int i = 1; i < window; ++i) {
                const int g = row[4 * (x + i) + 1];
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
            if (hi <= lo + big)
                continue;
            // Measures from the last sample near one extreme to the first near the other. Greens
            // 10, 10, 40, 90, 100, 100 with small = 3 are dark up to index 1 and bright from index
            // 4, so length 3 is counted.
            int last = -1;
            bool last_dark = false;
            for (int i = 0; i < window; ++i) {
                const int g = row[4 * (x + i) + 1];
                if (g < lo + small) {
                    if (last >= 0 && !last_dark)
                        counters[i - last] += 1;
                    last = i;
                    last_dark = true;
                } else if (g > hi - small) {
                    if (last >= 0 && last_dark)
                        counters[i - last] += 1;
                    last = i;
                    last_dark = false;
                }
            }
        }
    }
    int64_t total = 0;
    for (int i = 0; i < window; ++i)
        total += counters[i];
    // With 150 transitions the limit is 10; counts of 4 at length 1 and 9 at length 2 take it to 6
    // and then -3, so 2 is returned. An empty histogram never goes below zero.
    int64_t limit = total / 15;
    for (int i = 0; i < window; ++i) {
        limit -= counters[i];
        if (limit < 0)
            return i;
    }
    return 2;
}

}  // namespace

int measure_edge_width(const ZGeneralPixelMap& image, const ZIntRect& rect)
{
    if (!image.has_pixels() || !image.has_four_channels())
        return 2;
    const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    const int right = std::min(rect.right, image.width), bottom = std::min(rect.bottom, image.height);
    if (right <= left || bottom <= top)
        return 2;
    // Both depths ask for a contrast of about an eighth of full range.
    if (image.type == ZGeneralPixelMap::BGRA16)
        return edge_width<uint16_t>(image, left, top, right, bottom, 8191, 1023);
    if (image.type == ZGeneralPixelMap::BGRA8)
        return edge_width<uint8_t>(image, left, top, right, bottom, 31, 3);
    return 2;
}
