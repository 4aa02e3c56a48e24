/*
 * Mixes a source image, divided by t, into a target of the same size and depth, then smooths the
 * result so that its steps follow the target's old gradients held within limits set by the source.
 * The blend measures both images' gradients first, since the mixing overwrites the target that
 * they and the weights depend on, and ends with two relaxation steps. The public functions without
 * a depth suffix check the maps and pick the 8-bit or 16-bit template; the suffixed ones go
 * straight to it. Colour channels alone are computed, so the target keeps its alpha.
 */
#include "FaceRetouch/Looks/GradientBlend.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Utility/Core/ZRowBands.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Below this many pixels the row loops stay on the calling thread.
constexpr int64_t parallel_threshold = 64 * 1024;

// Per-depth constants. G is the signed type a gradient is stored in, as wide as a channel, so a
// gradient map can share the image's pixel type; max_gradient keeps differences inside G.
template <class P>
struct Depth;

template <>
struct Depth<uint8_t>
{
    using G = int8_t;
    static constexpr int type = ZGeneralPixelMap::BGRA8;
    static constexpr int max_value = 255;
    static constexpr int max_gradient = 126;
    static constexpr int unit = 1;  // one 8-bit step
};

template <>
struct Depth<uint16_t>
{
    using G = int16_t;
    static constexpr int type = ZGeneralPixelMap::BGRA16;
    static constexpr int max_value = 65535;
    static constexpr int max_gradient = 32766;
    // 65535 / 255: dividing by it turns 16-bit differences into 8-bit steps, so one weight formula
    // serves both depths.
    static constexpr int unit = 257;
};

// The row is indexed by channel: pixel x, channel c is at 4 * x + c. P is not checked against the
// map's type; gradient maps are read as signed G this way.
template <class P>
const P* pixel_row(const ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<const P*>(map.row(y));
}

template <class P>
P* pixel_row(ZGeneralPixelMap& map, int y)
{
    return reinterpret_cast<P*>(map.row(y));
}

// Runs rows(top, bottom) over [first, last) in parallel bands when the image is large.
template <class Rows>
void for_rows(int first, int last, int width, Rows&& rows)
{
    // Also covers images of one or two rows, whose interior range in relax is empty.
    if (last <= first)
        return;
    const bool parallel = static_cast<int64_t>(last - first) * width >= parallel_threshold;
    const int n = parallel ? ZRowBands::inq_worker_count() : 1;
    // Bands divide rows only, hence the rectangle one pixel wide. `rows` may run on several
    // threads at once, so it must write nothing outside its own rows.
    ZRowBands::for_each(ZIntRect(0, first, 1, last), n, parallel,
                        [&](const ZIntRect& band, int) { rows(band.top, band.bottom); });
}

void make_like(ZGeneralPixelMap& map, const ZGeneralPixelMap& like)
{
    if (map.width != like.width || map.height != like.height || map.type != like.type)
        map = ZGeneralPixelMap(like.width, like.height, like.type);
}

// Forward differences: dx at x is pixel x + 1 minus pixel x, dy at y is row y + 1 minus row y.
// relax relies on this direction for its signs. Steps beyond the limit are cut: in 8 bits, 0 to
// 255 is stored as 126.
template <class P>
void gradients(const ZGeneralPixelMap& image, ZGeneralPixelMap& dx, ZGeneralPixelMap& dy)
{
    using G = typename Depth<P>::G;
    constexpr int lim = Depth<P>::max_gradient;
    make_like(dx, image);
    make_like(dy, image);
    const int w = image.width, h = image.height;
    // A reused map still holds old values, and the loops below never write the last column of dx,
    // the last row of dy or the fourth channel. These must read as zero.
    for (int y = 0; y < h; ++y) {
        std::memset(dx.row(y), 0, static_cast<size_t>(w) * dx.bytes_per_pixel);
        std::memset(dy.row(y), 0, static_cast<size_t>(w) * dy.bytes_per_pixel);
    }
    for_rows(0, h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const P* a = pixel_row<P>(image, y);
            G* gx = pixel_row<G>(dx, y);
            for (int x = 0; x + 1 < w; ++x)
                for (int c = 0; c < 3; ++c)
                    gx[4 * x + c] = static_cast<G>(std::clamp(int(a[4 * x + 4 + c]) - int(a[4 * x + c]), -lim, lim));
            if (y + 1 == h)
                continue;
            const P* b = pixel_row<P>(image, y + 1);
            G* gy = pixel_row<G>(dy, y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    gy[4 * x + c] = static_cast<G>(std::clamp(int(b[4 * x + c]) - int(a[4 * x + c]), -lim, lim));
        }
    });
}

// One Jacobi step: each pixel becomes the mean of what its neighbours predict for it, a prediction
// being the neighbour's value corrected by the gradient between the two. All reads come from `u`,
// so `out` must be a separate map; updating in place would mix old and new neighbours.
template <class P>
void relax(const ZGeneralPixelMap& u, const ZGeneralPixelMap& gx, const ZGeneralPixelMap& gy, ZGeneralPixelMap& out)
{
    using G = typename Depth<P>::G;
    constexpr int top_value = Depth<P>::max_value;
    const int w = u.width, h = u.height;
    // A new output takes its alpha from `u` here, as the code below writes three channels only. An
    // output that already fits keeps its own alpha.
    if (out.width != w || out.height != h || out.type != u.type) {
        out = ZGeneralPixelMap(w, h, u.type);
        for (int y = 0; y < h; ++y)
            std::memcpy(out.row(y), u.row(y), static_cast<size_t>(w) * u.bytes_per_pixel);
    }
    // Maps one pixel wide or high are not relaxed; their colours pass through. Past this point
    // every pixel has at least two neighbours, so the division by n is safe from zero.
    if (w == 1 || h == 1) {
        for (int y = 0; y < h; ++y) {
            const P* s = pixel_row<P>(u, y);
            P* d = pixel_row<P>(out, y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    d[4 * x + c] = s[4 * x + c];
        }
        return;
    }

    // Any pixel: the existing neighbours and gradient terms, rounded mean over their count.
    auto general = [&](int x, int y, P* d) {
        const P* r = pixel_row<P>(u, y);
        const G* ex = pixel_row<G>(gx, y);
        const G* ey = pixel_row<G>(gy, y);
        const P* below = y > 0 ? pixel_row<P>(u, y - 1) : nullptr;
        const P* above = y + 1 < h ? pixel_row<P>(u, y + 1) : nullptr;
        const G* ey_below = y > 0 ? pixel_row<G>(gy, y - 1) : nullptr;
        for (int c = 0; c < 3; ++c) {
            int sum = 0, n = 0;
            if (x > 0) {
                // The gradient stored at the left neighbour leads to this pixel, so it is added;
                // the right neighbour is reached by this pixel's own gradient, so that one is
                // subtracted. The rows before and after work alike.
                sum += int(r[4 * (x - 1) + c]) + int(ex[4 * (x - 1) + c]);
                ++n;
            }
            if (x + 1 < w) {
                sum += int(r[4 * (x + 1) + c]) - int(ex[4 * x + c]);
                ++n;
            }
            if (below) {
                sum += int(below[4 * x + c]) + int(ey_below[4 * x + c]);
                ++n;
            }
            if (above) {
                sum += int(above[4 * x + c]) - int(ey[4 * x + c]);
                ++n;
            }
            // Corner example: right neighbour 110 with gradient 4 predicts 106, next row 100 with
            // gradient -3 predicts 103; (209 + 1) / 2 gives 105.
            d[4 * x + c] = static_cast<P>(std::clamp((sum + n / 2) / n, 0, top_value));
        }
    };
    auto edge_row = [&](int y) {
        P* d = pixel_row<P>(out, y);
        for (int x = 0; x < w; ++x)
            general(x, y, d);
    };

    // Interior rows. Away from the side columns all four neighbours exist, so the sum needs no
    // tests; it must stay equal to `general` with n = 4.
    for_rows(1, h - 1, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const P* r = pixel_row<P>(u, y);
            const P* below = pixel_row<P>(u, y - 1);
            const P* above = pixel_row<P>(u, y + 1);
            const G* ex = pixel_row<G>(gx, y);
            const G* ey = pixel_row<G>(gy, y);
            const G* ey_below = pixel_row<G>(gy, y - 1);
            P* d = pixel_row<P>(out, y);
            general(0, y, d);
            for (int x = 1; x + 1 < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int i = 4 * x + c;
                    const int sum = int(r[i - 4]) + int(r[i + 4]) + int(below[i]) + int(above[i]) + int(ex[i - 4]) -
                                    int(ex[i]) + int(ey_below[i]) - int(ey[i]);
                    d[i] = static_cast<P>(std::clamp((sum + 2) / 4, 0, top_value));
                }
            general(w - 1, y, d);
        }
    });
    // The first and last rows lack a neighbour on one side. They are distinct rows, since h is at
    // least 2 here.
    edge_row(0);
    edge_row(h - 1);
}

// v + v / 3 with truncation: 4/3 of a value.
inline int four_thirds(int v)
{
    return v + v / 3;
}

// Requires t of at least 1 and maps of equal size and depth; gradient_blend checks this before
// calling.
template <class P>
void blend(ZGeneralPixelMap& T, const ZGeneralPixelMap& S, int t)
{
    using G = typename Depth<P>::G;
    constexpr int unit = Depth<P>::unit;
    constexpr int top_value = Depth<P>::max_value;
    const int w = T.width, h = T.height;
    ZGeneralPixelMap p, q, r, s;
    gradients<P>(T, p, q);
    gradients<P>(S, r, s);

    for_rows(0, h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            P* tr = pixel_row<P>(T, y);
            const P* sr = pixel_row<P>(S, y);
            const G* pr = pixel_row<G>(p, y);
            const G* qr = pixel_row<G>(q, y);
            const G* rr = pixel_row<G>(r, y);
            const G* ss = pixel_row<G>(s, y);
            for (int x = 0; x < w; ++x) {
                const int i = 4 * x;
                // Only brightening in channel 2 counts: where source / t is darker than the
                // target, b is 0 and so is the bump.
                const int b = std::max(0, int(sr[i + 2]) / t - int(tr[i + 2]));
                const int b3 = four_thirds(b) / unit;
                // A parabola that is 0 at b3 = 0 and 300 and peaks at 75 for b3 = 150. With b = 30
                // in 8 bits, b3 is 40 and the bump 260 * 40 / 300 = 34.
                const int bump = (300 - b3) * b3 / 300;
                int differences = 0;
                // The more the two images' local steps disagree, the smaller the target's share
                // becomes.
                for (int c = 0; c < 3; ++c)
                    differences += std::abs(int(pr[i + c]) - int(rr[i + c]) / t) +
                                   std::abs(int(qr[i + c]) - int(ss[i + c]) / t);
                // Far above 300 8-bit steps of brightening the bump turns negative; the weight
                // stays a proportion (at most 256) so that the blend never extrapolates.
                const int weight = std::clamp(256 - bump - differences / unit, 0, 256);
                for (int c = 0; c < 3; ++c) {
                    // `weight` is the target's share out of 256. With bump 34 and no differences
                    // it is 222: target 100 and source 130 give (130 * 34 + 100 * 222) / 256 =
                    // 103.
                    const int64_t v = (int64_t(sr[i + c] / t) * (256 - weight) + int64_t(tr[i + c]) * weight) / 256;
                    tr[i + c] = static_cast<P>(std::clamp<int64_t>(v, 0, top_value));
                }
            }
        }
    });

    // Limit the target's gradients to between 0 and 4/3 of the source's.
    for_rows(0, h, w, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            G* pr = pixel_row<G>(p, y);
            G* qr = pixel_row<G>(q, y);
            const G* rr = pixel_row<G>(r, y);
            const G* ss = pixel_row<G>(s, y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int i = 4 * x + c;
                    const int lx = four_thirds(int(rr[i]) / t);
                    const int ly = four_thirds(int(ss[i]) / t);
                    // A gradient running against the source's becomes 0. With t = 2 and a source
                    // gradient of 60, the range is 0 to 40: 70 becomes 40 and -5 becomes 0.
                    // Clamping never enlarges a value, so the result still fits G even where lx
                    // does not.
                    pr[i] = static_cast<G>(std::clamp(int(pr[i]), std::min(0, lx), std::max(0, lx)));
                    qr[i] = static_cast<G>(std::clamp(int(qr[i]), std::min(0, ly), std::max(0, ly)));
                }
        }
    });

    ZGeneralPixelMap relaxed;
    // Two steps, so that the second can write back into T from a separate map. T already has the
    // right size, so its alpha survives.
    relax<P>(T, p, q, relaxed);
    relax<P>(relaxed, p, q, T);
}

// Gradient maps pass this test too, because they carry the image's pixel type.
bool same_colour_maps(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    return a.has_pixels() && (a.type == ZGeneralPixelMap::BGRA8 || a.type == ZGeneralPixelMap::BGRA16) &&
           b.type == a.type && b.width == a.width && b.height == a.height && b.data;
}

} // namespace

void compute_gradients_8(const ZGeneralPixelMap& image, ZGeneralPixelMap& dx, ZGeneralPixelMap& dy)
{
    gradients<uint8_t>(image, dx, dy);
}

void compute_gradients_16(const ZGeneralPixelMap& image, ZGeneralPixelMap& dx, ZGeneralPixelMap& dy)
{
    gradients<uint16_t>(image, dx, dy);
}

void relax_poisson_8(const ZGeneralPixelMap& u, const ZGeneralPixelMap& gx, const ZGeneralPixelMap& gy,
                     ZGeneralPixelMap& out)
{
    relax<uint8_t>(u, gx, gy, out);
}

void relax_poisson_16(const ZGeneralPixelMap& u, const ZGeneralPixelMap& gx, const ZGeneralPixelMap& gy,
                      ZGeneralPixelMap& out)
{
    relax<uint16_t>(u, gx, gy, out);
}

void gradient_blend_8(ZGeneralPixelMap& target, const ZGeneralPixelMap& source, int t)
{
    blend<uint8_t>(target, source, t);
}

void gradient_blend_16(ZGeneralPixelMap& target, const ZGeneralPixelMap& source, int t)
{
    blend<uint16_t>(target, source, t);
}

bool gradient_blend(ZGeneralPixelMap& target, const ZGeneralPixelMap& source, int t)
{
    // Refused input returns before anything is written, so the target is unchanged.
    if (!same_colour_maps(target, source) || t < 1) {
        qWarning("gradient_blend -- the target and source must be BGRA maps of one size and depth, t at least 1");
        return false;
    }
    if (target.type == ZGeneralPixelMap::BGRA16)
        gradient_blend_16(target, source, t);
    else
        gradient_blend_8(target, source, t);
    return true;
}

bool compute_gradients(const ZGeneralPixelMap& image, ZGeneralPixelMap& dx, ZGeneralPixelMap& dy)
{
    // Passing the image twice checks its own pixels and type. The maps must be distinct because
    // gradients clears both outputs before it reads the image.
    if (!same_colour_maps(image, image) || &dx == &dy || &dx == &image || &dy == &image) {
        qWarning("compute_gradients -- the image must be a BGRA map with two separate gradient maps");
        return false;
    }
    if (image.type == ZGeneralPixelMap::BGRA16)
        compute_gradients_16(image, dx, dy);
    else
        compute_gradients_8(image, dx, dy);
    return true;
}

bool relax_poisson(const ZGeneralPixelMap& u, const ZGeneralPixelMap& gx, const ZGeneralPixelMap& gy,
                   ZGeneralPixelMap& out)
{
    if (!same_colour_maps(u, gx) || !same_colour_maps(u, gy) || &out == &u) {
        qWarning("relax_poisson -- the image and gradient maps must be BGRA maps of one size and depth, the output "
                 "a separate map");
        return false;
    }
    if (u.type == ZGeneralPixelMap::BGRA16)
        relax_poisson_16(u, gx, gy, out);
    else
        relax_poisson_8(u, gx, gy, out);
    return true;
}
