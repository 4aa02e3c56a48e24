// Scaled copies of whole pixel maps: nearest-pixel copies between sizes (and between
// the 8-bit and 16-bit forms of a type), reduction through a pyramid level and bilinear
// enlargement through the mesh warp.

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZMeshWarp.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

// Source index under the centre of each of n destination pixels over m source pixels.
void centre_map(int n, int m, int32_t* out)
{
    // Integer form of floor((i + 0.5) * m / n). Four pixels over two give 0, 0, 1, 1, and two over
    // five give 1, 3. The result stays below m and never decreases with i, which resample_nearest
    // relies on when it looks for repeated rows. The 64-bit product avoids overflow.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<int32_t>((2 * static_cast<int64_t>(i) + 1) * m / (2 * static_cast<int64_t>(n)));
}

// How one pixel is carried from the source type to the destination type.
enum class Transfer { none, copy, widen, narrow };

Transfer transfer_for(int source_type, int destination_type)
{
    using M = ZGeneralPixelMap;
    // Alpha and colour types never mix, and a type outside these four gives none even when both
    // sides are equal.
    const int s = source_type, d = destination_type;
    if (s == d && (s == M::Alpha8 || s == M::Alpha16 || s == M::BGRA8 || s == M::BGRA16))
        return Transfer::copy;
    if ((s == M::Alpha8 && d == M::Alpha16) || (s == M::BGRA8 && d == M::BGRA16))
        return Transfer::widen;
    if ((s == M::Alpha16 && d == M::Alpha8) || (s == M::BGRA16 && d == M::BGRA8))
        return Transfer::narrow;
    return Transfer::none;
}

// A corner coordinate in 1/256 pixel, kept inside the 32-bit range.
int32_t fixed_point(int32_t v)
{
    // A coordinate of 8388608 would give 2^31, one more than fits, so it is held at the limit
    // instead of wrapping to a negative position.
    const int64_t f = static_cast<int64_t>(v) * 256;
    return static_cast<int32_t>(std::clamp<int64_t>(f, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The four corners of a rectangle, clockwise from the top-left, in 1/256 pixel.
ZIntVector corner_points(const ZIntRect& r)
{
    // Source and destination quads are both built here, so corner i of one always corresponds to
    // corner i of the other. Changing the order also affects the indices in quad_triangles.
    return ZIntVector(std::vector<int32_t>{fixed_point(r.left), fixed_point(r.top), fixed_point(r.right),
                                           fixed_point(r.top), fixed_point(r.right), fixed_point(r.bottom),
                                           fixed_point(r.left), fixed_point(r.bottom)});
}

const ZIntVector& quad_triangles()
{
    // Two triangles that share the diagonal from corner 0 to corner 2 and together cover the
    // rectangle. The static is built on the first call, so the returned reference stays valid.
    static const ZIntVector triangles(std::vector<int32_t>{0, 1, 2, 2, 3, 0});
    return triangles;
}

// The pyramid level that a reduction from a source of the given height reads, or -1 when
// the source is not taller than the destination (which is then enlarged).
int reduction_level(int source_height, int destination_height)
{
    // From 1000 rows to 300 the ratio is 3.33 and the level 1; equal heights give level 0; 200 to
    // 300 gives -1. Both heights must be positive, which the callers check first.
    const double d = std::floor(std::log2(static_cast<double>(source_height) / destination_height));
    // The largest possible ratio of two int heights stays far below this.
    return d < 0 ? -1 : static_cast<int>(std::min(d, 64.0));
}

}  // namespace

void resample_nearest(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source)
{
    if (!destination.has_pixels() || !source.has_pixels())
        return;
    // The destination keeps its own size and type. A pair of types with no transfer leaves it
    // unchanged.
    const Transfer transfer = transfer_for(source.type, destination.type);
    if (transfer == Transfer::none)
        return;
    const int dw = destination.width, dh = destination.height;
    // One allocation holds both tables, the dw column indices first and the dh row indices after
    // them.
    std::vector<int32_t> table(static_cast<size_t>(dw) + dh);
    int32_t* const columns = table.data();
    int32_t* const rows = table.data() + dw;
    centre_map(dw, source.width, columns);
    centre_map(dh, source.height, rows);

    const int dbpp = destination.bytes_per_pixel;
    const int sbpp = source.bytes_per_pixel;
    // Channels per pixel, the same for both maps because a transfer only pairs types with the same
    // channels.
    const int samples = dbpp / ZGeneralPixelMap::inq_bytes_per_channel(destination.type);
    const size_t row_bytes = static_cast<size_t>(dw) * dbpp;
    for (int y = 0; y < dh; ++y) {
        uint8_t* out = destination.row(y);
        // When enlarging, neighbouring rows often read the same source row. The finished row above
        // is then copied instead of being converted again: two rows scaled to four give indices 0,
        // 0, 1, 1, so rows 1 and 3 are copies.
        if (y > 0 && rows[y] == rows[y - 1]) {
            std::memmove(out, destination.row(y - 1), row_bytes);
            continue;
        }
        const uint8_t* in = source.row(rows[y]);
        for (int x = 0; x < dw; ++x) {
            const uint8_t* s = in + static_cast<ptrdiff_t>(columns[x]) * sbpp;
            uint8_t* d = out + static_cast<ptrdiff_t>(x) * dbpp;
            switch (transfer) {
            case Transfer::copy:
                std::memcpy(d, s, static_cast<size_t>(dbpp));
                break;
            case Transfer::widen:
                for (int k = 0; k < samples; ++k) {
                    // Multiplying by 257 spreads 0 .. 255 over the full 0 .. 65535. The sample is
                    // stored with memcpy because d is only a byte pointer.
                    const uint16_t v = static_cast<uint16_t>(s[k] * 257);
                    std::memcpy(d + 2 * k, &v, 2);
                }
                break;
            case Transfer::narrow:
                for (int k = 0; k < samples; ++k) {
                    uint16_t v;
                    std::memcpy(&v, s + 2 * k, 2);
                    // Exact inverse of the widening, but not the same as taking the high byte: a
                    // sample of 256 gives 0 here and 1 with a shift.
                    d[k] = static_cast<uint8_t>(v / 257);
                }
                break;
            case Transfer::none:
                break;
            }
        }
    }
}

void ZGeneralPixelMap::warp_rect(const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                                 const ZIntRect& destination_rect)
{
    // The pyramid only reads its base.
    ZPixelMapPyramid pyramid(const_cast<ZGeneralPixelMap&>(source), true, false);
    // The pyramid is built for this one call and must outlive the warp that reads it.
    warp_from_pyramid(pyramid, corner_points(source_rect), corner_points(destination_rect), quad_triangles(), 3);
}

void warp_rect_in_rects(ZGeneralPixelMap& destination, ZPixelMapPyramid& source, const ZIntRect& source_rect,
                        const ZIntRect& destination_rect, const std::vector<ZIntRect>& clips,
                        const std::function<void(const ZIntRect&)>& before_clip)
{
    // Uses the same corners and triangles as warp_rect, but reads a pyramid the caller already
    // holds, so one pyramid can serve several calls.
    warp_from_pyramid_in_rects(destination, source, corner_points(source_rect), corner_points(destination_rect),
                               quad_triangles(), clips, before_clip);
}

void ZGeneralPixelMap::resample_from(const ZGeneralPixelMap& source, bool all_channels)
{
    // A map without pixels has no height to compare with: nothing to fill.
    if (!source.has_pixels() || !has_pixels())
        return;
    // Only the heights decide. A 100 x 100 source going into 200 x 50 counts as a reduction
    // although its width grows.
    const int level = reduction_level(source.height, height);
    if (level < 0) {
        // The flags stay set on this map after the call. The choice of channels matters only here,
        // as the nearest-pixel path copies every channel.
        flags = all_channels ? (FLAG_BILINEAR | FLAG_BGRZ) : (FLAG_BILINEAR | FLAG_BGRX);
        warp_rect(source, ZIntRect(0, 0, source.width, source.height), ZIntRect(0, 0, width, height));
        return;
    }
    // The level brings the source near the wanted height and the nearest-pixel copy makes up the
    // rest, so far fewer source pixels are skipped than in a direct copy.
    ZPixelMapPyramid pyramid(const_cast<ZGeneralPixelMap&>(source), true, false);
    resample_nearest(*this, pyramid.inq_level(level));
}

void ZGeneralPixelMap::resample_from(ZPixelMapPyramid& source)
{
    const ZGeneralPixelMap& base = source.inq_level(0);
    if (!base.has_pixels() || !has_pixels())
        return;
    const int level = reduction_level(base.height, height);
    if (level < 0) {
        // The same choice as all_channels = false in the other overload.
        flags = FLAG_BILINEAR | FLAG_BGRX;
        warp_from_pyramid(source, corner_points(ZIntRect(0, 0, base.width, base.height)),
                          corner_points(ZIntRect(0, 0, width, height)), quad_triangles(), 3);
        return;
    }
    resample_nearest(*this, source.inq_level(level));
}

void ZGeneralPixelMap::resample_cropped_from(const ZGeneralPixelMap& source)
{
    if (!source.has_pixels() || !has_pixels())
        return;
    // Products of two int sizes can exceed 32 bits, so the aspect ratios are compared in 64.
    const int64_t w = width, h = height, sw = source.width, sh = source.height;
    ZIntRect region;
    // True when the source is relatively taller, so rows are cut at both ends. A 400 x 400 source
    // for 200 x 100 has 40000 < 80000, keeps 200 rows and starts at row 100.
    if (h * sw < sh * w) {
        const int rh = static_cast<int>(h * sw / w);
        region = ZIntRect(ZIntPoint(0, static_cast<int>((sh - rh) / 2)), source.width, rh);
    } else {
        // A 400 x 100 source for 100 x 100 keeps 100 columns from column 150. Equal proportions
        // also come here and keep the full width.
        const int rw = static_cast<int>(sh * w / h);
        region = ZIntRect(ZIntPoint(static_cast<int>((sw - rw) / 2), 0), rw, source.height);
    }
    // The view is only read.
    const ZGeneralPixelMap view = view_of(const_cast<ZGeneralPixelMap&>(source), region);
    // The level is chosen from the height of the cropped region, not of the whole source.
    resample_from(view, false);
}

void ZGeneralPixelMap::resample_fitted(const ZGeneralPixelMap& source, bool all_channels)
{
    if (!source.has_pixels() || !has_pixels())
        return;
    const int64_t w = width, h = height, sw = source.width, sh = source.height;
    ZIntRect region;
    // The reverse of cropping: the whole source is kept and the target shrinks. A 400 x 400 source
    // in 200 x 100 fills 100 columns from column 50. Pixels outside the region are not written, so
    // a caller that wants a clean border must fill it beforehand.
    if (h * sw < sh * w) {
        const int rw = static_cast<int>(h * sw / sh);
        region = ZIntRect(ZIntPoint(static_cast<int>((w - rw) / 2), 0), rw, height);
    } else {
        // A 400 x 100 source in 100 x 100 gets 25 rows from row 37, the odd spare row falling
        // after the region.
        const int rh = static_cast<int>(sh * w / sw);
        region = ZIntRect(ZIntPoint(0, static_cast<int>((h - rh) / 2)), width, rh);
    }
    ZGeneralPixelMap view = view_of(*this, region);
    // Pixels written through the view land in this map, but the flags set for an enlargement
    // belong to the view, so this map's own flags do not change.
    view.resample_from(source, all_channels);
}
