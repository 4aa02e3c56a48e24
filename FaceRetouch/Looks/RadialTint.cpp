/*
 * Blends a colour into an image with a weight that depends on the distance from a centre. Setting
 * up turns the parameters into a centre, a distance scale and a 4096-entry weight table indexed by
 * squared distance, so the costly tanh and square root are not run per pixel. Applying clips the
 * region to the image and walks its rows, in parallel when large, looking up each pixel's weight.
 * Before the first set-up the table is all zero and applying changes nothing.
 */
#include "FaceRetouch/Looks/RadialTint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Utility/Core/ZRowBands.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Below this many pixels the rows stay on the calling thread.
constexpr int64_t parallel_threshold = 64 * 1024;

template <class P>
void tint_rows(ZGeneralPixelMap& image, const ZIntRect& local, int ox, int oy, const RadialTint& tint,
               const int colour[3])
{
    const int w = local.inq_width();
    const bool parallel = int64_t(w) * local.inq_height() >= parallel_threshold;
    // Workers share only the constant tint and colour, and write to the rows of their own band.
    ZRowBands::for_each(local, parallel ? ZRowBands::inq_worker_count() : 1, parallel,
                        [&](const ZIntRect& band, int) {
                            for (int y = band.top; y < band.bottom; ++y) {
                                P* p = reinterpret_cast<P*>(image.row(y)) + 4 * local.left;
                                for (int x = local.left; x < local.right; ++x, p += 4) {
                                    // The table works in the tint's coordinates, so the origin is
                                    // added back to the image position.
                                    const int weight = tint.inq_weight(x + ox, y + oy);
                                    if (weight == 0)
                                        continue;
                                    // Alpha, the fourth channel, is kept. With the top weight of
                                    // 255 over 256 a trace of the old value remains: 0 tinted
                                    // towards 255 becomes 65025 >> 8 = 254. For 16-bit channels
                                    // the sum peaks at 256 * 65535, which still fits an int.
                                    for (int c = 0; c < 3; ++c)
                                        p[c] = static_cast<P>((weight * colour[c] + int(p[c]) * (256 - weight)) >> 8);
                                }
                            }
                        });
}

} // namespace

RadialTint::RadialTint()
{
    std::memset(weights, 0, sizeof(weights));
}

void RadialTint::set_up(double strength, double hardness, double width_parameter, const double colour_in[4],
                        int rect_width, int rect_height, int rect_left, int rect_top, double u, double v)
{
    centre_x = static_cast<int>((rect_width + 1) * (u + 1) * 0.5 + rect_left);
    centre_y = static_cast<int>((rect_height + 1) * (v + 1) * 0.5 + rect_top);
    // Colour values outside 0 .. 1 would carry the blend past the channel range.
    for (int c = 0; c < 4; ++c)
        colour[c] = std::isfinite(colour_in[c]) ? std::clamp(colour_in[c], 0.0, 1.0) : 0.0;
    // A rectangle of no width or height still gives a positive divisor and a finite aspect.
    const int64_t half = std::max(0, rect_width) / 2 + 1;
    // Rounded up so that the squared distance 2 * half * half stays within the table. For width
    // 100, half is 51 and scale 326, and that distance, 5202, gives index 5202 * 256 / 326 = 4085.
    scale = std::max<uint64_t>(1, static_cast<uint64_t>((half * half * 2 * 256 + 4094) / 4095));
    // Stretches vertical distances to the rectangle's proportions: at 200 by 100, 50 pixels down
    // count as 100 across.
    aspect = static_cast<double>(std::max(1, rect_width)) / std::max(1, rect_height);
    for (int i = 0; i < 4096; ++i) {
        // The index stands for a squared distance, hence the root. With strength 1, hardness 0 and
        // width 0.7 the weight rises from 4 at the centre to 224 in the last entry, so the centre
        // need not be untouched.
        const double rise = std::tanh((1 + hardness) * (3 * std::sqrt(i / 4096.0) / (width_parameter + 0.3) - 2));
        const double value = (rise + 1) * 0.5 * 255 * strength;
        // Strengths above 1 saturate at the full tint instead of wrapping in the byte.
        weights[i] = static_cast<uint8_t>(std::isfinite(value) ? std::clamp(static_cast<int>(std::clamp(value, -1.0, 256.0)), 0, 255) : 0);
    }
}

int RadialTint::inq_weight(int x, int y) const
{
    const double ey = (static_cast<double>(y) - centre_y) * aspect;
    // The cap keeps the conversion to a 64-bit integer in range.
    const double e = std::min(ey * ey, 9.0e18);
    const int64_t dx = static_cast<int64_t>(x) - centre_x;
    const uint64_t d2 = static_cast<uint64_t>(static_cast<int64_t>(e)) + static_cast<uint64_t>(dx * dx);
    // Distances whose product with 256 would wrap, and those beyond the table, take the last
    // entry.
    const uint64_t k = d2 > UINT64_MAX / 256 ? 4095 : std::min<uint64_t>(4095, d2 * 256 / scale);
    return weights[k];
}

void RadialTint::apply(ZGeneralPixelMap& image, const ZIntRect& region, const ZIntPoint& origin) const
{
    if (!image.has_pixels() || (image.type != ZGeneralPixelMap::BGRA8 && image.type != ZGeneralPixelMap::BGRA16))
        return;
    // The region in the image's own pixels, clipped to it.
    const ZIntRect local(std::max(0, region.left - origin.x), std::max(0, region.top - origin.y),
                         std::min(image.width, region.right - origin.x), std::min(image.height, region.bottom - origin.y));
    if (local.right <= local.left || local.bottom <= local.top)
        return;
    if (image.type == ZGeneralPixelMap::BGRA16) {
        const int c16[3] = {static_cast<int>(colour[0] * 65535), static_cast<int>(colour[1] * 65535),
                            static_cast<int>(colour[2] * 65535)};
        tint_rows<uint16_t>(image, local, origin.x, origin.y, *this, c16);
    } else {
        const int c8[3] = {static_cast<int>(colour[0] * 255), static_cast<int>(colour[1] * 255),
                           static_cast<int>(colour[2] * 255)};
        tint_rows<uint8_t>(image, local, origin.x, origin.y, *this, c8);
    }
}
