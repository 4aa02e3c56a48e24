/*
 * Recolours skin in place with two independent effects, both weighted by the skin layer. Each
 * entry point checks the pair of depths, turns the area into image coordinates clipped to both
 * maps, and runs the kernel for that depth; if a check fails or no area is left, the image stays
 * as it was. The balance computes in floating point, the tint in 64-bit integers with weights in
 * thirty-seconds. A pixel's result depends only on its own channels, its layer value and the
 * settings, so the order of pixels does not matter.
 */
#include "FaceRetouch/Retouch/ColourBalance.h"

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The kernel's depth: 8-bit BGRA with an 8-bit layer, 16-bit BGRA with a 16-bit layer;
// other pairs are not worked on.
bool depth_of(const ZGeneralPixelMap& working, const ZGeneralPixelMap& skin, bool& wide)
{
    if (working.type == ZGeneralPixelMap::BGRA8 && skin.type == ZGeneralPixelMap::Alpha8)
        wide = false;
    else if (working.type == ZGeneralPixelMap::BGRA16 && skin.type == ZGeneralPixelMap::Alpha16)
        wide = true;
    else
        return false;
    return working.has_pixels() && skin.has_pixels();
}

// An area from 300 to 400 with origin 256 becomes 44 to 144. Cutting it to both maps lets the
// kernels address rows and columns without further checks.
ZIntRect tile_area(const ZIntRect& area, const ZIntPoint& origin, const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (area.is_empty())
        return {};
    ZIntRect r = area.translated(ZIntPoint(-origin.x, -origin.y));
    r.intersect(ZIntRect(0, 0, a.width, a.height));
    r.intersect(ZIntRect(0, 0, b.width, b.height));
    return r;
}

// In 8 bits, blue 100, green 140 and red 200 with warmth 1, darkness 0, spread 1 and a full layer
// value become 65, 132 and 200; the steps below trace these numbers.
template <typename T>
void balance_kernel(ZGeneralPixelMap& working, const ZGeneralPixelMap& skin, const ZIntRect& r, double warmth,
                    double darkness, double spread)
{
    constexpr double M = sizeof(T) == 1 ? 255.0 : 65535.0;
    constexpr double D = sizeof(T) == 1 ? 127.5 : 32767.5;
    const double h = warmth * 0.25, F = 1 - darkness * 0.25, s = 1 + spread * 0.25;
    for (int y = r.top; y < r.bottom; ++y) {
        T* p = reinterpret_cast<T*>(working.row(y)) + 4 * static_cast<ptrdiff_t>(r.left);
        const T* mrow = reinterpret_cast<const T*>(skin.row(y));
        for (int x = r.left; x < r.right; ++x, p += 4) {
            const double m = mrow[x];
            if (m == 0)
                continue;
            // The weight rises linearly up to half range: an 8-bit layer value of 64 gives about
            // 0.5.
            const double W = std::min(1.0, m / D);
            const double B = p[0], G = p[1], R = p[2];
            // Above zero only when red > green > blue, and 1 once the product of the two
            // differences reaches a sixteenth of M squared. The example gives 16 * 60 * 40 / 65025
            // = 0.59.
            const double A = std::min(1.0, 16 * std::max(0.0, R - G) * std::max(0.0, G - B) / M / M);
            const double base = std::min(0.8 * G, B);
            // The base is min(112, 100) = 100, so green moves from 140 to 100 + 40 * 1.25 = 150.
            const double G1 = base + (G - base) * s;
            // A nonzero A implies red > blue, so the division never meets a zero. The less orange
            // the pixel, the closer C gets to the neutral 0.5.
            const double C = A == 0 ? 0.5 : A * std::clamp((R - G1) / (R - B), 0.0, 1.0) + (1 - A) * 0.5;
            // The + 1 keeps the division defined for a red of 0. The example gives 100 / 201 - 0.2
            // = 0.30, which lowers E from 0.25 to 0.173.
            const double S = std::max(0.0, (R - B) / (R + 1) - 0.2);
            double E = h / (1 + 1.5 * S);
            // The boost falls from 1.45 at S = 0 to 1 at S = 0.1, so it joins the plain formula
            // without a step.
            if (S < 0.1)
                E *= 1 + 4.5 * (0.1 - S);
            // Clamping comes before the blend, so mixing two in-range values with weights W and 1
            // - W cannot leave the range of T.
            const double nr = std::clamp(R * F, 0.0, M);
            const double ng = std::clamp((G1 - E * R * C) * F, 0.0, M);
            const double nb = std::clamp((B - E * R) * F, 0.0, M);
            p[0] = static_cast<T>(nb * W + B * (1 - W));
            p[1] = static_cast<T>(ng * W + G * (1 - W));
            p[2] = static_cast<T>(nr * W + R * (1 - W));
        }
    }
}

template <typename T>
void tint_kernel(ZGeneralPixelMap& working, const ZGeneralPixelMap& skin, const ZIntRect& r, int64_t threshold,
                 const int reference[3])
{
    constexpr int64_t L = sizeof(T) == 1 ? 127 : 32767;
    constexpr int64_t M = sizeof(T) == 1 ? 255 : 65535;
    const int64_t rb = reference[0], rg = reference[1], rr = reference[2];
    for (int y = r.top; y < r.bottom; ++y) {
        T* p = reinterpret_cast<T*>(working.row(y)) + 4 * static_cast<ptrdiff_t>(r.left);
        const T* mrow = reinterpret_cast<const T*>(skin.row(y));
        for (int x = r.left; x < r.right; ++x, p += 4) {
            const int64_t m = mrow[x];
            const int64_t B = p[0], G = p[1], R = p[2];
            // Skipping a red of 0 also guarantees that mx, the divisor of the saturation, is above
            // zero.
            if (m == 0 || R == 0)
                continue;
            const int64_t mx = std::max({B, G, R}), mn = std::min({B, G, R});
            const int64_t sat = ((mx - mn) * 255) / mx;
            if (sat >= threshold)
                continue;
            // The weight fades in over 32 saturation steps below the threshold. With threshold 60,
            // saturation 50 and an 8-bit layer value of 64 it is 10 * 64 / 127 = 5 thirty-seconds.
            const int64_t t = (std::min<int64_t>(threshold - sat, 32) * std::min(m, L)) / L;
            // Only the ratios to the reference red count, so its scale cancels out: reference 90,
            // 120, 180 at brightness 100 gives 50, 66, 100. The caller must ensure that rr is not
            // zero.
            const int64_t tb = mx * rb / rr, tg = mx * rg / rr, tr = mx;
            // A reference bluer or greener than red gives targets beyond the channel range:
            // kept to it rather than wrapped.
            p[0] = static_cast<T>(std::clamp<int64_t>((B * (32 - t) + t * tb) / 32, 0, M));
            p[1] = static_cast<T>(std::clamp<int64_t>((tg * t + G * (32 - t)) / 32, 0, M));
            p[2] = static_cast<T>(std::clamp<int64_t>((tr * t + R * (32 - t)) / 32, 0, M));
        }
    }
}

}  // namespace

void balance_colour(ZGeneralPixelMap& working, const ZGeneralPixelMap& skin, const ZIntRect& area,
                    const ZIntPoint& origin, double warmth, double darkness, double spread)
{
    bool wide = false;
    if (!depth_of(working, skin, wide))
        return;
    const ZIntRect r = tile_area(area, origin, working, skin);
    if (r.is_empty())
        return;
    if (wide)
        balance_kernel<uint16_t>(working, skin, r, warmth, darkness, spread);
    else
        balance_kernel<uint8_t>(working, skin, r, warmth, darkness, spread);
}

void tint_low_saturation(ZGeneralPixelMap& working, const ZGeneralPixelMap& skin, double strength,
                         int reference_saturation, const int reference[3], const ZIntRect& area,
                         const ZIntPoint& origin)
{
    bool wide = false;
    if (reference == nullptr || reference[2] <= 0 || !depth_of(working, skin, wide))
        return;
    const ZIntRect r = tile_area(area, origin, working, skin);
    if (r.is_empty())
        return;
    // A threshold of 0 or less changes nothing, since no saturation lies below it.
    const int64_t threshold = static_cast<int64_t>(reference_saturation * strength);
    if (wide)
        tint_kernel<uint16_t>(working, skin, r, threshold, reference);
    else
        tint_kernel<uint8_t>(working, skin, r, threshold, reference);
}
