/*
 * Averages picture samples around one point, favouring places where a soft mask is about half
 * covered. The caller's window is checked first and rebuilt only for a new radius or mask width,
 * so repeated calls with the same settings skip the exponentials. A sparse grid then gathers
 * integer sums, and the point's own samples serve wherever the window does not fit or nothing
 * counts.
 */
#include "AuthoringTools/BodySculpting/ImageOperations/MaskedGaussianSampler.h"

#include <algorithm>
#include <cmath>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

namespace {

void build_window(MaskedGaussianWindow& window, double x, bool sixteen)
{
    const int d = static_cast<int>(std::ceil(x));
    const int n = 2 * d + 1;
    // For d = 2 the factor is 2,250,000 with an 8-bit mask and about 8789 with a 16-bit one.
    const double g = sixteen ? 9000000.0 / (double(d) * d) / 256 : 9000000.0 / (double(d) * d);
    window.radius = x;
    window.sixteen = sixteen;
    window.d = d;
    window.entries.assign(static_cast<size_t>(n) * n, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            window.entries[static_cast<size_t>(i) * n + j] =
                static_cast<int32_t>(g * std::exp(-1.5 * ((j - x) * (j - x) + (i - x) * (i - x)) / (x * x)));
}

} // namespace

void sample_masked_gaussian(double x, const ZGeneralPixelMap& picture, const ZGeneralPixelMap& mask, int a, int b,
                            MaskedGaussianWindow& window, MaskedSample& result)
{
    const bool sixteen = mask.type == ZGeneralPixelMap::Alpha16;
    // Unsuitable input returns without touching the result, so the caller's earlier values remain.
    if ((!sixteen && mask.type != ZGeneralPixelMap::Alpha8) || !picture.has_pixels() || a < 0 || b < 0 ||
        a >= picture.width || b >= picture.height)
        return;
    const bool grey = picture.is_grey();
    if (!grey && picture.bytes_per_pixel != 4)
        return;
    // Radii that are not numbers or below a pixel's thousandth count as 0.001; the window
    // never exceeds the picture.
    if (!(x > 0.001))
        x = 0.001;
    x = std::min(x, static_cast<double>(std::max(picture.width, picture.height)));
    if (window.radius != x || window.sixteen != sixteen || window.entries.empty())
        build_window(window, x, sixteen);
    const int d = window.d, n = 2 * d + 1;

    const bool wide_grey = picture.type == ZGeneralPixelMap::Alpha16;
    auto grey_value = [&](int px, int py) -> uint64_t {
        return wide_grey ? reinterpret_cast<const uint16_t*>(picture.row(py))[px] : picture.row(py)[px];
    };
    // Bytes 2 and 3 join low byte first: 0x34 and 0x12 give 0x1234.
    auto third = [&](const uint8_t* p) -> uint64_t { return sixteen ? uint64_t(p[2] | p[3] << 8) : p[2]; };
    const uint8_t* own = picture.row(b) + static_cast<ptrdiff_t>(a) * picture.bytes_per_pixel;
    auto own_samples = [&] {
        if (grey) {
            result.s0 = static_cast<int32_t>(grey_value(a, b));
        } else {
            result.s0 = own[0];
            result.s1 = own[1];
            result.s2 = static_cast<int32_t>(third(own));
        }
    };
    if (!(d < a && d < b && a < picture.width - d && b < picture.height - d) || mask.width < picture.width ||
        mask.height < picture.height) {
        own_samples();
        return;
    }
    // At most four offsets per axis: d = 10 gives n = 21 and step 6, hence -10, -4, 2 and 8.
    const int step = n / 4 + 1;
    const uint64_t least = sixteen ? 16384 : 64;
    uint64_t total = 0, sum1 = 0, sum2 = 0;
    for (int v = -d; v < d; v += step)
        for (int u = -d; u < d; u += step) {
            const uint64_t m = sixteen ? reinterpret_cast<const uint16_t*>(mask.row(b + v))[a + u]
                                       : mask.row(b + v)[a + u];
            if (m < least)
                continue;
            // Division by 257 maps 65535 to 255, so both mask widths share one tent. Coverage 64
            // weighs 64, 127 weighs 129 and full coverage 255 only 1.
            const uint64_t t = sixteen ? m / 257 : m;
            const uint64_t tent = t < 127 ? t : 256 - t;
            const uint64_t w =
                static_cast<uint64_t>(std::max(window.entries[static_cast<size_t>(v + d) * n + (u + d)], 0)) * tent;
            if (grey) {
                sum1 += w * grey_value(a + u, b + v);
            } else {
                const uint8_t* p = picture.row(b + v) + static_cast<ptrdiff_t>(a + u) * 4;
                sum1 += w * p[1];
                sum2 += w * third(p);
            }
            total += w;
        }
    // Reached when the mask is too thin at every grid point or the window weights there are 0; it
    // also avoids a division by zero.
    if (total == 0) {
        if (grey)
            result.s0 = static_cast<int32_t>(grey_value(a, b));
        else {
            result.s1 = own[1];
            result.s2 = static_cast<int32_t>(third(own));
        }
        return;
    }
    if (grey) {
        result.s0 = static_cast<int32_t>(sum1 / total);
    } else {
        // Adding half the total rounds: 11 / 4 gives 3 here, while the grey mean above would give
        // 2.
        result.s1 = static_cast<int32_t>((sum1 + total / 2) / total);
        result.s2 = static_cast<int32_t>((sum2 + total / 2) / total);
    }
}

} // namespace BodySculpting
