// The mask-guided blurs of the pixel-map blur front: the edge-preserving range blur of
// BGRA pictures (mode 0) and the mask-weighted Gaussian of one-channel pictures (mode 1),
// each one pass or a coarse and a fine pass with sparse taps.

#include "AuthoringTools/BodySculpting/ImageOperations/PixelMapBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

void PixelMapBlur::range_blur(double radius, int tolerance, const ZGeneralPixelMap& source, const ZIntRect& rect,
                              const ZGeneralPixelMap& mask, const ZIntPoint& mask_point, const ZIntPoint& at, bool fast)
{
    guided_blur(radius, tolerance, source, rect, mask, mask_point, at, 0, fast);
}

void PixelMapBlur::masked_gaussian_blur(double radius, const ZGeneralPixelMap& source, const ZIntRect& rect,
                                        const ZGeneralPixelMap& mask, const ZIntPoint& mask_point,
                                        const ZIntPoint& at, bool fast)
{
    // Mode 1 has no range term, so the tolerance handed on here is just a placeholder that
    // gaussian_pass never receives.
    guided_blur(radius, 0, source, rect, mask, mask_point, at, 1, fast);
}

// The kernel has 2d + 1 entries with the centre at index d, so a tap at offset t from a pixel
// looks up entry t + d. With d = 2, radius 2 and scale 100 it holds 22, 68, 100, 68, 22.
// Truncation turns small weights into 0, which is why the passes must cope with a weight total of
// 0.
void PixelMapBlur::build_spatial_kernel(int d, double radius, double scale)
{
    spatial_kernel.assign(static_cast<size_t>(2 * d + 1), 0);
    for (int i = 0; i <= 2 * d; ++i)
        spatial_kernel[static_cast<size_t>(i)] =
            static_cast<int32_t>(scale * std::exp(-1.5 * (i - d) * (i - d) / (radius * radius)));
}

void PixelMapBlur::guided_blur(double radius, int tolerance, const ZGeneralPixelMap& source, const ZIntRect& rect,
                               const ZGeneralPixelMap& mask, const ZIntPoint& mask_point, const ZIntPoint& at,
                               int mode, bool fast)
{
    if (target_map == nullptr || rect.is_empty())
        return;
    // Radii that are not numbers or tiny count as 0.001, radii beyond any picture as 100000.
    const double r = std::clamp(radius > 0.001 ? radius : 0.001, 0.001, 1.0e5);
    const double f = fast ? 0.4 : 0.2;
    // The step e doubles as the coarse tap spacing and the fine radius: radius 20 gives e = 4, or
    // 8 with `fast`, while radius 9.9 without `fast` gives 1.98, truncated to 1.
    const int e = static_cast<int>(std::max(1.0, f * r));
    // With a step of 1 the pass already reads each pixel in its reach, so a second pass would have
    // no gaps to smooth over.
    if (e == 1) {
        guided_blur_pass(r, 1, tolerance, source, rect, mask, mask_point, *target_map, at, mode);
        return;
    }
    // The intermediate map has the source's size so that source coordinates stay valid in it, and
    // the source's type because guided_blur_pass rejects a destination of another type. It must
    // also be a separate map, since a pass refuses to write into its own source.
    ZGeneralPixelMap temp(source.width, source.height, source.type);
    // The fine pass has radius e and reads up to e pixels beyond the rectangle, so the coarse pass
    // has to fill that margin as well.
    ZIntRect wide = rect;
    wide.inflate(e);
    wide.intersect(ZIntRect(0, 0, source.width, source.height));
    ZIntRect wide_mask(mask_point, rect.inq_width(), rect.inq_height());
    wide_mask.inflate(e);
    wide_mask.intersect(ZIntRect(0, 0, mask.width, mask.height));
    if (wide.is_empty() || wide_mask.is_empty())
        return;
    // The coarse radius is cut by about 0.3 e because the fine pass adds blur of its own. For
    // radius 20 and e = 4 this pass runs with about 18.8 and taps 4 apart.
    guided_blur_pass(r - static_cast<double>(0.3f) * e, e, tolerance, source, wide, mask, wide_mask.inq_top_left(),
                     temp, wide.inq_top_left(), mode);
    // The fine pass is thinned by the same factor: radius 100 gives e = 20 and g = 4, radius 20
    // gives e = 4 and g = 1.
    const int g = static_cast<int>(std::max(1.0, f * e));
    guided_blur_pass(e, g, tolerance, temp, rect, mask, mask_point, *target_map, at, mode);
}

namespace {

// Arithmetic that differs between 8- and 16-bit samples, so that both passes can be written once.
// The 16-bit variant divides by 257 (65535 / 255) wherever a result has to be on the 8-bit scale.
template <class Pixel>
struct GuidedDepth;
template <>
struct GuidedDepth<unsigned char> {
    static constexpr double gaussian_scale = 4000000.0;
    static int64_t difference(int64_t a, int64_t b) { return a - b; }
    // The range weight of a tap with mask value n.
    static uint64_t range_weight(uint64_t q, uint64_t n) { return q * std::min<uint64_t>(n, 127) * 128 / 127; }
    // The mask saturates at about half coverage: for k = 1000 a mask value of 126 gives 492, and
    // everything from 127 to 255 gives 498.
    static uint64_t gaussian_weight(uint64_t k, uint64_t n) { return n > 126 ? k * 255 / 512 : k * n / 256; }
    // The blend level (out of 127) of a mask value.
    static uint64_t level(uint64_t m) { return m; }
};
template <>
struct GuidedDepth<unsigned short> {
    static constexpr double gaussian_scale = 15000.0;
    // Differences are brought to 8-bit units before they are squared, so one tolerance value means
    // the same contrast at both depths.
    static int64_t difference(int64_t a, int64_t b) { return (a - b) / 257; }
    static uint64_t range_weight(uint64_t q, uint64_t n) { return q * 128 / 257 * std::min<uint64_t>(n, 32767) / 32767; }
    static uint64_t gaussian_weight(uint64_t k, uint64_t n) { return n > 32766 ? k * 65535 / 131072 : k * n / 65536; }
    static uint64_t level(uint64_t m) { return m / 257; }
};

struct PassGeometry {
    int d, s, w, h;         // kernel half-width, tap step, overlap of source and mask
    int mdx, mdy;           // mask coordinates minus source coordinates
    ZIntRect rows;          // rows of the intermediate map (R grown by d, clipped), R's columns
};

// Two separable passes. The first smooths along rows into `middle`, whose fourth sample carries
// the mask rather than alpha; the second smooths `middle` along columns into the output. `middle`
// covers just g.rows, so its indices are relative to that rectangle's corner.
template <class Pixel>
void range_pass(const ZGeneralPixelMap& src, const ZIntRect& rect, const ZGeneralPixelMap& mask,
                ZGeneralPixelMap& out, const ZIntPoint& at, const PassGeometry& g, const std::vector<int32_t>& kernel,
                uint64_t tolerance)
{
    using D = GuidedDepth<Pixel>;
    const int iw = g.rows.inq_width();
    std::vector<Pixel> middle(static_cast<size_t>(iw) * g.rows.inq_height() * 4);
    auto px_of = [&](const ZGeneralPixelMap& m, int x, int y) {
        return reinterpret_cast<const Pixel*>(m.row(y)) + 4 * static_cast<ptrdiff_t>(x);
    };
    // Takes source coordinates. With a rectangle starting at x = 10 and a mask point at x = 4, mdx
    // is -6 and source column 10 reads mask column 4.
    auto mask_of = [&](int x, int y) -> uint64_t {
        return reinterpret_cast<const Pixel*>(mask.row(y + g.mdy))[x + g.mdx];
    };
    // The tolerance is also a factor of the kernel scale, so a tap of equal sample 2 weighs about
    // the same for any larger tolerance. With k = 40, tolerance 51, tap[0] = 255 and a full 8-bit
    // mask, a difference of 0 gives q = 200 and weight 25600; a difference of 51 gives q = 3 and
    // weight 384. The tolerance must be at least 1, or a zero difference would divide by 0.
    auto weight = [&](int64_t k, const Pixel* tap, int64_t centre_c2, uint64_t n) -> uint64_t {
        const int64_t diff = D::difference(tap[2], centre_c2);
        const uint64_t q = static_cast<uint64_t>(k) * tap[0] / (tolerance + static_cast<uint64_t>(diff * diff));
        return D::range_weight(q, n);
    };
    for (int y = g.rows.top; y < g.rows.bottom; ++y)
        for (int x = g.rows.left; x < g.rows.right; ++x) {
            Pixel* o = middle.data() + (static_cast<size_t>(y - g.rows.top) * iw + (x - g.rows.left)) * 4;
            const Pixel* p = px_of(src, x, y);
            const uint64_t m = mask_of(x, y);
            std::copy(p, p + 3, o);
            o[3] = static_cast<Pixel>(m);
            // A masked-out pixel keeps its source colour and a stored mask of 0, which makes the
            // column pass skip it as a tap too.
            if (m == 0)
                continue;
            uint64_t sum[4] = {0, 0, 0, 0}, total = 0;
            // Taps start at the left end of the reach, not at the centre, so with a step above 1
            // the centre itself may be missed: d = 19 and s = 4 visit offsets -19, -15 .. -3, 1 ..
            // 17. Clipping at 0 shifts the sequence, but t - x + d stays within 0 .. 2d.
            const int first = std::max(0, x - g.d), last = std::min(g.w - 1, x + g.d);
            for (int t = first; t <= last; t += g.s) {
                const uint64_t n = mask_of(t, y);
                if (n == 0)
                    continue;
                const Pixel* tap = px_of(src, t, y);
                const uint64_t v = weight(kernel[static_cast<size_t>(t - x + g.d)], tap, p[2], n);
                for (int c = 0; c < 3; ++c)
                    sum[c] += v * tap[c];
                sum[3] += v * n;
                total += v;
            }
            // Every weight can truncate to 0, for instance when sample 0 of the taps is 0; the
            // pixel then keeps the values copied above.
            if (total == 0)
                continue;
            const uint64_t level = D::level(m);
            for (int c = 0; c < 4; ++c) {
                const uint64_t mean = (sum[c] + total / 2) / total;
                const uint64_t own = c < 3 ? p[c] : m;
                // Partial mask values blend the mean with the pixel's own value: level 64, mean
                // 100 and own value 50 give (6400 + 3150) / 127 = 75. From level 127 on the mean
                // is taken alone, which also keeps 127 - level from wrapping below 0.
                o[c] = static_cast<Pixel>(level > 126 ? mean : (level * mean + (127 - level) * own) / 127);
            }
        }
    for (int y = rect.top; y < rect.bottom; ++y) {
        Pixel* o = reinterpret_cast<Pixel*>(out.row(at.y + y - rect.top)) + 4 * static_cast<ptrdiff_t>(at.x);
        for (int x = rect.left; x < rect.right; ++x, o += 4) {
            const Pixel* centre = middle.data() + (static_cast<size_t>(y - g.rows.top) * iw + (x - g.rows.left)) * 4;
            // Three samples are written, so the destination's fourth sample stays as it was.
            std::copy(centre, centre + 3, o);
            const uint64_t m = mask_of(x, y);
            if (m == 0)
                continue;
            // The range term compares against the unsmoothed source pixel, while the taps come
            // from the row-smoothed `middle`; edges are thus judged by the original picture in
            // both directions.
            const int64_t c2 = px_of(src, x, y)[2];
            uint64_t sum[3] = {0, 0, 0}, total = 0;
            const int first = std::max(0, y - g.d), last = std::min(g.h - 1, y + g.d);
            for (int t = first; t <= last; t += g.s) {
                // t stays inside `middle` because g.rows is the rectangle grown by the same d and
                // clipped to the same 0 .. h.
                const Pixel* tap = middle.data() + (static_cast<size_t>(t - g.rows.top) * iw + (x - g.rows.left)) * 4;
                if (tap[3] == 0)
                    continue;
                const uint64_t v = weight(kernel[static_cast<size_t>(t - y + g.d)], tap, c2, tap[3]);
                for (int c = 0; c < 3; ++c)
                    sum[c] += v * tap[c];
                total += v;
            }
            if (total == 0)
                continue;
            const uint64_t level = D::level(m);
            for (int c = 0; c < 3; ++c) {
                const uint64_t mean = (sum[c] + total / 2) / total;
                o[c] = static_cast<Pixel>(level > 126 ? mean : (level * mean + (127 - level) * centre[c]) / 127);
            }
        }
    }
}

// Same row-then-column scheme as range_pass for one sample per pixel, with the colour and the
// smoothed mask held in two arrays. The mask weighs the taps and switches pixels off at 0, but a
// low non-zero mask does not fade the result back towards the source.
template <class Pixel>
void gaussian_pass(const ZGeneralPixelMap& src, const ZIntRect& rect, const ZGeneralPixelMap& mask,
                   ZGeneralPixelMap& out, const ZIntPoint& at, const PassGeometry& g,
                   const std::vector<int32_t>& kernel)
{
    using D = GuidedDepth<Pixel>;
    const int iw = g.rows.inq_width();
    const size_t n_middle = static_cast<size_t>(iw) * g.rows.inq_height();
    std::vector<Pixel> values(n_middle), weights(n_middle);
    auto value_of = [&](int x, int y) -> uint64_t { return reinterpret_cast<const Pixel*>(src.row(y))[x]; };
    auto mask_of = [&](int x, int y) -> uint64_t {
        return reinterpret_cast<const Pixel*>(mask.row(y + g.mdy))[x + g.mdx];
    };
    auto index = [&](int x, int y) { return static_cast<size_t>(y - g.rows.top) * iw + (x - g.rows.left); };
    for (int y = g.rows.top; y < g.rows.bottom; ++y)
        for (int x = g.rows.left; x < g.rows.right; ++x) {
            const uint64_t m = mask_of(x, y), z = value_of(x, y);
            values[index(x, y)] = static_cast<Pixel>(z);
            weights[index(x, y)] = static_cast<Pixel>(m);
            if (m == 0) {
                weights[index(x, y)] = 0;
                continue;
            }
            uint64_t sum = 0, mask_sum = 0, total = 0;
            const int first = std::max(0, x - g.d), last = std::min(g.w - 1, x + g.d);
            for (int t = first; t <= last; t += g.s) {
                const uint64_t n = mask_of(t, y);
                if (n == 0)
                    continue;
                const uint64_t u = D::gaussian_weight(static_cast<uint64_t>(kernel[static_cast<size_t>(t - x + g.d)]), n);
                sum += u * value_of(t, y);
                mask_sum += u * n;
                total += u;
            }
            if (total == 0)
                continue;
            values[index(x, y)] = static_cast<Pixel>((sum + total / 2) / total);
            // Taps of mask 0 were skipped, so this mean is at least 1 and the pixel remains a
            // usable tap for the column pass.
            weights[index(x, y)] = static_cast<Pixel>((mask_sum + total / 2) / total);
        }
    for (int y = rect.top; y < rect.bottom; ++y) {
        Pixel* o = reinterpret_cast<Pixel*>(out.row(at.y + y - rect.top)) + at.x;
        for (int x = rect.left; x < rect.right; ++x, ++o) {
            *o = values[index(x, y)];
            if (weights[index(x, y)] == 0)
                continue;
            uint64_t sum = 0, total = 0;
            const int first = std::max(0, y - g.d), last = std::min(g.h - 1, y + g.d);
            for (int t = first; t <= last; t += g.s) {
                // The weights here are the row-smoothed mask values, not the mask itself, so the
                // mask's influence is spread in both directions.
                const uint64_t n = weights[index(x, t)];
                if (n == 0)
                    continue;
                const uint64_t u = D::gaussian_weight(static_cast<uint64_t>(kernel[static_cast<size_t>(t - y + g.d)]), n);
                sum += u * values[index(x, t)];
                total += u;
            }
            if (total != 0)
                *o = static_cast<Pixel>((sum + total / 2) / total);
        }
    }
}

} // namespace

// Checks everything before writing, then derives the geometry, rebuilds the kernel and picks the
// pass for depth and mode. A failed check returns silently with the destination untouched.
void PixelMapBlur::guided_blur_pass(double x, int s, int tolerance, const ZGeneralPixelMap& source,
                                    const ZIntRect& rect, const ZGeneralPixelMap& mask, const ZIntPoint& mask_point,
                                    ZGeneralPixelMap& destination, const ZIntPoint& at, int mode)
{
    if (rect.is_empty() || source.data == nullptr || mask.data == nullptr || destination.data == nullptr ||
        destination.type != source.type || &destination == &source || s < 1)
        return;
    const bool sixteen = mask.type != ZGeneralPixelMap::Alpha8;
    if (sixteen && mask.type != ZGeneralPixelMap::Alpha16)
        return;
    // The passes cast rows to a fixed sample type and stride (four samples in mode 0, one in mode
    // 1), so any other source type would be read with the wrong layout.
    const int wanted = mode == 0 ? (sixteen ? ZGeneralPixelMap::BGRA16 : ZGeneralPixelMap::BGRA8)
                                 : (sixteen ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8);
    if (source.type != wanted)
        return;
    PassGeometry g;
    // Rounding up keeps d at least 1 for any positive radius; the scale of mode 1 divides by it.
    g.d = static_cast<int>(std::ceil(x));
    g.s = s;
    g.w = std::min(source.width, mask.width);
    g.h = std::min(source.height, mask.height);
    g.mdx = mask_point.x - rect.left;
    g.mdy = mask_point.y - rect.top;
    // The block must lie in the overlap, and the destination block in the destination;
    // every mask sample the taps reach must lie in the mask.
    if (rect.left < 0 || rect.top < 0 || rect.right > g.w || rect.bottom > g.h)
        return;
    if (at.x < 0 || at.y < 0 || at.x + rect.inq_width() > destination.width ||
        at.y + rect.inq_height() > destination.height)
        return;
    // Rows 10 .. 20 with d = 5 need intermediate rows 5 .. 25. The columns are not grown, as the
    // row pass takes its side taps straight from the source.
    g.rows = ZIntRect(rect.left, std::max(0, rect.top - g.d), rect.right, std::min(g.h, rect.bottom + g.d));
    const ZIntRect reach(std::max(0, rect.left - g.d), g.rows.top, std::min(g.w, rect.right + g.d), g.rows.bottom);
    const ZIntRect in_mask = reach.translated(ZIntPoint(g.mdx, g.mdy));
    if (in_mask.left < 0 || in_mask.top < 0 || in_mask.right > mask.width || in_mask.bottom > mask.height)
        return;
    double scale;
    if (mode == 0) {
        // A tolerance below 1 would let a tap's weight divide by 0.
        tolerance = std::max(tolerance, 1);
        // Widened to 64 bits before multiplying, so a large tolerance does not overflow an int.
        const int64_t per_level = sixteen ? int64_t(tolerance) * 4000 / 65535 : int64_t(tolerance) * 1000 / 255;
        // Dividing by the number of steps on one side keeps the weight totals of similar size
        // whatever the radius and spacing.
        scale = static_cast<double>(per_level) / std::max(1, g.d / s);
    } else {
        scale = (sixteen ? GuidedDepth<unsigned short>::gaussian_scale : GuidedDepth<unsigned char>::gaussian_scale) / g.d;
    }
    // The member kernel is overwritten by each pass, so after a two-pass blur it holds the fine
    // pass's weights.
    build_spatial_kernel(g.d, x, scale);
    if (mode == 0)
        sixteen ? range_pass<unsigned short>(source, rect, mask, destination, at, g, spatial_kernel, uint64_t(tolerance))
                : range_pass<unsigned char>(source, rect, mask, destination, at, g, spatial_kernel, uint64_t(tolerance));
    else
        sixteen ? gaussian_pass<unsigned short>(source, rect, mask, destination, at, g, spatial_kernel)
                : gaussian_pass<unsigned char>(source, rect, mask, destination, at, g, spatial_kernel);
}

} // namespace BodySculpting
