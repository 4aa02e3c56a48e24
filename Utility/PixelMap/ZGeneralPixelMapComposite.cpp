// Compositing one BGRA map over another with an opacity (same depth, and BGRA8 over
// BGRA16), the straight-alpha "over" of two BGRA8 maps, the span composites onto opaque
// pixels and the compositing of the pixels inside a run-length mask.
//
// Alpha is straight. Every rule works in exact non-negative integer arithmetic: products
// of two 16-bit samples plus a further term are taken in 64 bits; "/" truncates.

#include <cmath>
#include <stdexcept>

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZRunLengthMask.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

using u64 = uint64_t;

// Per-pixel rules of a same-depth composite. M is the full scale, Shift the ">> sh" of
// the rules (8 for 8-bit, 16 for 16-bit samples).
template <typename Sample, u64 M, int Shift>
struct SameDepth {
    // Full opacity, destination with its own alpha.
    static void full(Sample* d, const Sample* s)
    {
        const u64 sa = s[3], da = d[3];
        // Checked in this order: a transparent source over a transparent destination is
        // copied too.
        if (sa == M || da == 0) {
            for (int c = 0; c < 4; ++c)
                d[c] = s[c];
            return;
        }
        if (sa == 0)
            return;
        if (da == M) {
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<Sample>((d[c] * (M - sa) + s[c] * sa) >> Shift);
            return;
        }
        const u64 na = M - (M - da) * (M - sa) / M;
        const u64 w = da * (M - sa) / M;
        if (na > 0)
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<Sample>((s[c] * sa + d[c] * w) / na);
        d[3] = static_cast<Sample>(na);
    }

    // Full opacity onto a destination treated as opaque (FLAG_BGRX).
    static void full_opaque(Sample* d, const Sample* s)
    {
        const u64 sa = s[3];
        if (sa == M) {
            for (int c = 0; c < 4; ++c)
                d[c] = s[c];
            return;
        }
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<Sample>((s[c] * sa + d[c] * (M - sa)) >> Shift);
    }

    // Partial opacity o in 1..255.
    static void partial(Sample* d, const Sample* s, u64 o)
    {
        const u64 e = (o * s[3]) >> 8;
        if (e == 0)
            return;
        const u64 da = d[3];
        if (da == M) {
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<Sample>((s[c] * e + d[c] * (M - e)) >> Shift);
            return;
        }
        const u64 k = (M - da) * (M - e) / M;
        if (k < M) {
            const u64 w = da * (M - e) / M;
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<Sample>((s[c] * e + d[c] * w) / (M - k));
        }
        d[3] = static_cast<Sample>(M - k);
    }

    static void partial_opaque(Sample* d, const Sample* s, u64 o)
    {
        const u64 e = (o * s[3]) >> 8;
        if (e == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<Sample>((s[c] * e + d[c] * (M - e)) >> Shift);
    }
};

// A BGRA8 source over a BGRA16 destination.
struct Mixed {
    static void full(uint16_t* d, const uint8_t* s)
    {
        const u64 sa = s[3], da = d[3];
        if (sa == 255 || da == 0) {
            for (int c = 0; c < 4; ++c)
                d[c] = static_cast<uint16_t>(s[c] * 257);
            return;
        }
        if (sa == 0)
            return;
        blend(d, s, sa);
    }

    static void full_opaque(uint16_t* d, const uint8_t* s)
    {
        const u64 sa = s[3];
        if (sa == 255) {
            for (int c = 0; c < 4; ++c)
                d[c] = static_cast<uint16_t>(s[c] * 257);
            return;
        }
        if (sa == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<uint16_t>((d[c] * (255 - sa) + s[c] * sa * 257) >> 8);
    }

    static void partial(uint16_t* d, const uint8_t* s, u64 o)
    {
        const u64 e = (o * s[3]) >> 8;
        if (e != 0)
            blend(d, s, e);
    }

    static void partial_opaque(uint16_t* d, const uint8_t* s, u64 o)
    {
        const u64 e = (o * s[3]) >> 8;
        if (e == 0)
            return;
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<uint16_t>((d[c] * (255 - e) + s[c] * e * 257) >> 8);
    }

    // The 8-bit alpha a (1..254) of the source over the destination's own alpha.
    static void blend(uint16_t* d, const uint8_t* s, u64 a)
    {
        const u64 v = a * 257, u = 255 - a, da = d[3];
        if (da == 65535) {
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint16_t>((s[c] * v + d[c] * u) >> 8);
            return;
        }
        const u64 k = (65535 - da) * u / 255;
        if (k < 65535) {
            // The weight w and the divisor are 16-bit alphas, so the 8-bit source colour is
            // widened (x 257) beside its 16-bit alpha v; without it the source would count
            // 257 times too little.
            const u64 w = u * da / 255;
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint16_t>((s[c] * 257 * v + d[c] * w) / (65535 - k));
        }
        d[3] = static_cast<uint16_t>(65535 - k);
    }
};

// Runs the per-pixel rule over the clipped block: source pixel (r.left + i, r.top + j)
// meets destination pixel (at.x + i, at.y + j).
template <typename D, typename S, typename Rule>
void over_block(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, const ZIntRect& r,
                const ZIntPoint& at, Rule rule)
{
    const int n = r.right - r.left;
    pixel_rows::for_rows(0, r.bottom - r.top, n, [&](int j) {
        D* d = row_of<D>(destination, at.y + j) + 4 * static_cast<ptrdiff_t>(at.x);
        const S* s = row_of<S>(source, r.top + j) + 4 * static_cast<ptrdiff_t>(r.left);
        for (int i = 0; i < n; ++i, d += 4, s += 4)
            rule(d, s);
    });
}

template <typename D, typename S, typename Rules>
void composite_with(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, const ZIntRect& r,
                    const ZIntPoint& at, int o)
{
    const bool opaque = (destination.flags & ZGeneralPixelMap::FLAG_BGRX) != 0;
    if (o > 255) {
        if (opaque)
            over_block<D, S>(destination, source, r, at, [](D* d, const S* s) { Rules::full_opaque(d, s); });
        else
            over_block<D, S>(destination, source, r, at, [](D* d, const S* s) { Rules::full(d, s); });
    } else {
        const u64 ou = static_cast<u64>(o);
        if (opaque)
            over_block<D, S>(destination, source, r, at,
                             [ou](D* d, const S* s) { Rules::partial_opaque(d, s, ou); });
        else
            over_block<D, S>(destination, source, r, at, [ou](D* d, const S* s) { Rules::partial(d, s, ou); });
    }
}

// Straight-alpha "over" of two equal-sized BGRA8 maps.
void over_translucent(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source)
{
    over_block<uint8_t, uint8_t>(
        destination, source, pixel_rows::bounds_of(source), ZIntPoint(0, 0), [](uint8_t* d, const uint8_t* s) {
            const u64 sa = s[3], da = d[3];
            if (sa == 0)
                return;
            if (da == 0 || sa == 255) {
                for (int c = 0; c < 4; ++c)
                    d[c] = s[c];
                return;
            }
            const u64 na = 255 - (255 - da) * (255 - sa) / 255;
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<uint8_t>(((255 - sa) * da * d[c] / 255 + sa * s[c]) / na);
            d[3] = static_cast<uint8_t>(na);
        });
}

template <typename Sample, u64 M, int Shift>
void span_over_opaque(Sample* d, const Sample* s, int first, int count)
{
    d += 4 * static_cast<ptrdiff_t>(first);
    s += 4 * static_cast<ptrdiff_t>(first);
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        const u64 sa = s[3];
        if (sa == M) {
            for (int c = 0; c < 4; ++c)
                d[c] = s[c];
        } else if (sa != 0) {
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<Sample>((s[c] * sa + d[c] * (M - sa)) >> Shift);
            d[3] = static_cast<Sample>(M);
        }
    }
}

}  // namespace

void ZGeneralPixelMap::composite(const ZGeneralPixelMap& source, double opacity)
{
    composite_region(source, pixel_rows::bounds_of(source), ZIntPoint(0, 0), opacity);
}

void ZGeneralPixelMap::composite(const ZGeneralPixelMap& source, const ZIntPoint& at, double opacity)
{
    composite_region(source, pixel_rows::bounds_of(source), at, opacity);
}

void ZGeneralPixelMap::composite_region(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                        const ZIntPoint& at, double opacity)
{
    const double scaled = std::ceil(256 * opacity - 0.5);
    // Opacities beyond the int range (or NaN) still mean "full" or "nothing".
    const int o = scaled > 256 ? 256 : scaled > 0 ? static_cast<int>(scaled) : 0;
    const bool same = source.type == type;
    if (!same && !(type == BGRA16 && source.type == BGRA8)) {
        report_program_error("Unsupported image types", pixel_rows::source_name, __LINE__);
        return;
    }
    if (o <= 0 || !has_pixels() || !source.has_pixels())
        return;
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (!source.clip_region(*this, r, p, 1, 1))
        return;
    if (same && type == BGRA8)
        composite_with<uint8_t, uint8_t, SameDepth<uint8_t, 255, 8>>(*this, source, r, p, o);
    else if (same && type == BGRA16)
        composite_with<uint16_t, uint16_t, SameDepth<uint16_t, 65535, 16>>(*this, source, r, p, o);
    else if (!same)
        composite_with<uint16_t, uint8_t, Mixed>(*this, source, r, p, o);
}

void ZGeneralPixelMap::composite_transulcent(const ZGeneralPixelMap& source)
{
    if (type != BGRA8 || source.type != BGRA8 || width != source.width || height != source.height)
        throw std::runtime_error("composite_transulcent not implemented for non 8888 or different sized images");
    if (has_pixels())
        over_translucent(*this, source);
}

void ZGeneralPixelMap::composite_transulcent(const ZGeneralPixelMap& source, const ZIntPoint& at)
{
    ZIntRect placed(at, source.width, source.height);
    if (!pixel_rows::clip_to(*this, placed)) {
        // Nothing overlaps; the types are still checked.
        if (type != BGRA8 || source.type != BGRA8)
            throw std::runtime_error(
                "composite_transulcent not implemented for non 8888 or different sized images");
        return;
    }
    ZGeneralPixelMap here = view_of(*this, placed);
    ZGeneralPixelMap& from = const_cast<ZGeneralPixelMap&>(source);  // the view is only read
    const ZGeneralPixelMap there = view_of(from, placed.translated(ZIntPoint(-at.x, -at.y)));
    here.composite_transulcent(there);
}

void ZGeneralPixelMap::composite_span_bgra8(uint8_t* destination, const uint8_t* source, int first, int count)
{
    span_over_opaque<uint8_t, 255, 8>(destination, source, first, count);
}

void ZGeneralPixelMap::composite_span_bgra16(uint16_t* destination, const uint16_t* source, int first,
                                             int count)
{
    span_over_opaque<uint16_t, 65535, 16>(destination, source, first, count);
}

int ZGeneralPixelMap::composite_masked(const ZGeneralPixelMap& source, const ZRunLengthMask& mask)
{
    return composite_masked(source, mask, pixel_rows::bounds_of(source), ZIntPoint(0, 0));
}

int ZGeneralPixelMap::composite_masked(const ZGeneralPixelMap& source, const ZRunLengthMask& mask,
                                       const ZIntPoint& at)
{
    return composite_masked(source, mask, pixel_rows::bounds_of(source), at);
}

int ZGeneralPixelMap::composite_masked(const ZGeneralPixelMap& source, const ZRunLengthMask& mask,
                                       const ZIntRect& rect, const ZIntPoint& at)
{
    if (type != BGRA8 && type != BGRA16)
        return 1;
    if (source.type != type || !has_pixels() || !source.has_pixels())
        return 0;
    ZIntRect r = rect;
    ZIntPoint p = at;
    if (!source.clip_region(*this, r, p, 1, 1))
        return 0;
    const ZRunLengthMask inside = make_rect_mask(pixel_rows::bounds_of(source), r).intersect(mask, false);
    // Inside runs lie within r, which the clipping has fitted to both maps; the walk stops
    // at the end of the source's frame whatever the mask's length.
    const int64_t frame = static_cast<int64_t>(source.width) * source.height;
    int64_t position = 0;
    for (int k = 0; k < inside.runs.inq_count() && position < frame; ++k) {
        const int n = inside.runs[k];
        if (n <= 0)
            continue;
        int64_t remaining = std::min<int64_t>(n, frame - position);
        if (k % 2 == 1) {
            while (remaining > 0) {
                const int y = static_cast<int>(position / source.width);
                const int x = static_cast<int>(position % source.width);
                const int span = static_cast<int>(std::min<int64_t>(remaining, source.width - x));
                // Only the part of the span inside r reaches the destination.
                const int x0 = std::max(x, r.left), x1 = std::min(x + span, r.right);
                if (y >= r.top && y < r.bottom && x0 < x1) {
                    const int dy = y + p.y - r.top, dx0 = x0 + p.x - r.left;
                    if (type == BGRA8)
                        composite_span_bgra8(row(dy) + 4 * static_cast<ptrdiff_t>(dx0),
                                             source.row(y) + 4 * static_cast<ptrdiff_t>(x0), 0, x1 - x0);
                    else
                        composite_span_bgra16(row_of<uint16_t>(*this, dy) + 4 * static_cast<ptrdiff_t>(dx0),
                                              row_of<uint16_t>(source, y) + 4 * static_cast<ptrdiff_t>(x0), 0,
                                              x1 - x0);
                }
                position += span;
                remaining -= span;
            }
        } else {
            position += remaining;
        }
    }
    return 0;
}
