// Block reduction (plain, mask-weighted and into a region of another map, the box
// downsampling of the blur filters) and the Gaussian stroke blur along a line.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

// The source index of sample i of a block that starts at `start`, or -1 for none: in clip
// mode indices beyond the source are dropped, in wrap mode they step back by f.
inline int block_index(int start, int i, int size, int f, bool clip)
{
    // With size 10, f = 4 and start 8, the samples are 8, 9, 6 and 7 in wrap mode, and 8 and 9
    // alone in clip mode. Wrapping lands inside the source when start is inside and size is at
    // least f.
    int v = start + i;
    if (v >= size) {
        if (clip)
            return -1;
        v -= f;
    }
    return v >= 0 && v < size ? v : -1;
}

// How many blocks of f from `start` have their corner inside a source of `size`.
inline int blocks_inside(int start, int size, int f)
{
    if (start < 0 || start >= size)
        return 0;
    // Rounds up, so a partial block at the edge counts: size 10 from 0 with f = 4 gives 3 blocks,
    // at 0, 4 and 8. f must be positive.
    return (size - start + f - 1) / f;
}

// Averages the f x f blocks of `source` with corners (left + x f, top + y f) into the
// destination from (dx0, dy0), the first Channels samples of each pixel of Stride samples.
template <typename Sample, int Stride, int Channels>
void average_blocks(ZGeneralPixelMap& destination, int dx0, int dy0, int columns, int rows,
                    const ZGeneralPixelMap& source, int left, int top, int f)
{
    // One short side switches both directions to clip mode, because stepping back by f would leave
    // a source smaller than f.
    const bool clip = source.width < f || source.height < f;
    // Takes the least of what was asked for, what fits in the destination and what has its corner
    // in the source, so the loops below need no further check on the block corners.
    columns = std::min({columns, destination.width - dx0, blocks_inside(left, source.width, f)});
    rows = std::min({rows, destination.height - dy0, blocks_inside(top, source.height, f)});
    // A negative destination corner drops the whole call; the blocks are not cropped to the
    // visible part.
    if (columns <= 0 || rows <= 0 || dx0 < 0 || dy0 < 0)
        return;
    const uint64_t full = static_cast<uint64_t>(f) * f;
    // Blocks that lie wholly inside the source: no index stepping back, sums in 32 bits
    // (f x f samples of 16 bits stay below 2^32 for f up to 256).
    const int inner_columns = clip ? 0 : std::clamp((source.width - left) / f, 0, columns);
    // The largest case is 256 * 256 * 65535 = 4294901760, just below 2^32 = 4294967296. The
    // rounding half is added in 64 bits, because `full` has that width.
    const bool narrow_sums = f <= 256;
    pixel_rows::for_rows(0, rows, static_cast<int64_t>(columns) * f * f, [&](int y) {
        Sample* out = row_of<Sample>(destination, dy0 + y) + static_cast<ptrdiff_t>(dx0) * Stride;
        // The last block row may reach past the bottom of the source; it then goes entirely
        // through the general loop, which knows how to step back.
        const bool inner_row = !clip && top + (y + 1) * f <= source.height;
        int x = 0;
        if (inner_row && f == 2) {
            pixel_rows::halve_rows<Sample, Stride, Channels, 2>(row_of<Sample>(source, top + 2 * y) + static_cast<ptrdiff_t>(left) * Stride,
                                                 row_of<Sample>(source, top + 2 * y + 1) + static_cast<ptrdiff_t>(left) * Stride,
                                                 out, inner_columns);
            // x and out move on together, so the general loop carries on with a partial block at
            // the right edge, if there is one.
            x = inner_columns;
            out += static_cast<ptrdiff_t>(inner_columns) * Stride;
        } else if (inner_row && narrow_sums) {
            for (; x < inner_columns; ++x, out += Stride) {
                uint32_t sum[Channels] = {};
                for (int j = 0; j < f; ++j) {
                    const Sample* in = row_of<Sample>(source, top + y * f + j) + static_cast<ptrdiff_t>(left + x * f) * Stride;
                    for (int i = 0; i < f; ++i, in += Stride)
                        for (int c = 0; c < Channels; ++c)
                            sum[c] += in[c];
                }
                for (int c = 0; c < Channels; ++c)
                    out[c] = static_cast<Sample>((sum[c] + full / 2) / full);
            }
        }
        // Takes whatever the fast paths left: partial blocks, clip mode and blocks with f above
        // 256. When a fast path covered all columns, x already equals columns and nothing runs.
        for (; x < columns; ++x, out += Stride) {
            uint64_t sum[Channels] = {};
            uint64_t n = 0;
            for (int j = 0; j < f; ++j) {
                const int sy = block_index(top + y * f, j, source.height, f, clip);
                if (sy < 0)
                    continue;
                const Sample* in = row_of<Sample>(source, sy);
                for (int i = 0; i < f; ++i) {
                    const int sx = block_index(left + x * f, i, source.width, f, clip);
                    if (sx < 0)
                        continue;
                    for (int c = 0; c < Channels; ++c)
                        sum[c] += in[static_cast<ptrdiff_t>(sx) * Stride + c];
                    ++n;
                }
            }
            // In wrap mode every one of the f * f samples is found, so n would equal `full`; in
            // clip mode only the samples that exist may count. Adding half the divisor rounds to
            // nearest: a sum of 10 over 4 gives 3.
            const uint64_t divisor = clip ? n : full;
            if (divisor == 0)
                continue;
            for (int c = 0; c < Channels; ++c)
                out[c] = static_cast<Sample>((sum[c] + divisor / 2) / divisor);
        }
    });
}

// Dispatches a block average over the working types; `colour_only` leaves alpha alone.
void reduce_typed(ZGeneralPixelMap& destination, int dx0, int dy0, int columns, int rows,
                  const ZGeneralPixelMap& source, int left, int top, int f, bool colour_only)
{
    // f has to be positive before blocks_inside divides by it. Since the types are equal, one
    // Sample type serves both maps.
    if (f <= 0 || destination.type != source.type || !destination.has_pixels() || !source.has_pixels())
        return;
    switch (source.type) {
    case ZGeneralPixelMap::Alpha8:
        average_blocks<uint8_t, 1, 1>(destination, dx0, dy0, columns, rows, source, left, top, f);
        break;
    case ZGeneralPixelMap::Alpha16:
        average_blocks<uint16_t, 1, 1>(destination, dx0, dy0, columns, rows, source, left, top, f);
        break;
    case ZGeneralPixelMap::BGRA8:
        // Three channels with a stride of 4 step over alpha without writing it. The single-channel
        // types ignore the flag.
        if (colour_only)
            average_blocks<uint8_t, 4, 3>(destination, dx0, dy0, columns, rows, source, left, top, f);
        else
            average_blocks<uint8_t, 4, 4>(destination, dx0, dy0, columns, rows, source, left, top, f);
        break;
    case ZGeneralPixelMap::BGRA16:
        if (colour_only)
            average_blocks<uint16_t, 4, 3>(destination, dx0, dy0, columns, rows, source, left, top, f);
        else
            average_blocks<uint16_t, 4, 4>(destination, dx0, dy0, columns, rows, source, left, top, f);
        break;
    default:
        break;
    }
}

// Each colour is the mean of the block weighted by the mask, and the mean mask value becomes the
// alpha. For f = 2 with weights 255, 255, 0, 0 and samples 100 and 200 under the first two, the
// colour is (76500 + 255) / 510 = 150 and the alpha (510 + 2) / 4 = 128.
template <typename Sample>
void average_blocks_masked(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, const ZIntRect& sr,
                           const ZGeneralPixelMap& mask, const ZIntRect& mr, int f)
{
    const bool clip = source.width < f || source.height < f;
    // With f of 0 or less the division in blocks_inside is avoided; the sample loops then find
    // nothing, and the whole destination is set to zero.
    const int columns = f > 0 ? std::min(destination.width, blocks_inside(sr.left, source.width, f)) : destination.width;
    const int rows = f > 0 ? std::min(destination.height, blocks_inside(sr.top, source.height, f)) : destination.height;
    for (int y = 0; y < rows; ++y) {
        Sample* out = row_of<Sample>(destination, y);
        for (int x = 0; x < columns; ++x, out += 4) {
            uint64_t sum[3] = {0, 0, 0};
            uint64_t weights = 0, n = 0;
            for (int j = 0; j < f; ++j) {
                const int sy = block_index(sr.top + y * f, j, source.height, f, clip);
                // sr's corner in the source corresponds to mr's corner in the mask. The offset is
                // applied to the index after wrapping, so a sample that stepped back is paired
                // with its own mask value.
                const int my = sy - sr.top + mr.top;
                if (sy < 0 || my < 0 || my >= mask.height)
                    continue;
                const Sample* in = row_of<Sample>(source, sy);
                const Sample* weight = row_of<Sample>(mask, my);
                for (int i = 0; i < f; ++i) {
                    const int sx = block_index(sr.left + x * f, i, source.width, f, clip);
                    const int mx = sx - sr.left + mr.left;
                    if (sx < 0 || mx < 0 || mx >= mask.width)
                        continue;
                    // Held in 64 bits so that the product with a 16-bit sample, and the sum of
                    // such products, does not overflow.
                    const uint64_t w = weight[mx];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * in[4 * static_cast<ptrdiff_t>(sx) + c];
                    weights += w;
                    ++n;
                }
            }
            // Without any weight there is no mean to form, so the pixel becomes fully transparent
            // black instead of dividing by zero.
            if (weights == 0) {
                for (int c = 0; c < 4; ++c)
                    out[c] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<Sample>((sum[c] + weights / 2) / weights);
            // In wrap mode positions outside the mask still count in the divisor and so lower the
            // alpha; in clip mode only positions found in both source and mask count.
            const uint64_t divisor = clip ? n : static_cast<uint64_t>(f) * f;
            out[3] = static_cast<Sample>((weights + divisor / 2) / divisor);
        }
    }
}

template <typename Sample>
void blur_one(ZGeneralPixelMap& map, int x, int y, const uint32_t* kernel, int s, int r, uint64_t weight_sum)
{
    // Near an edge the window is shifted inwards, not cut, so the full kernel is always used. With
    // width 100 and r = 3, x = 1 is computed around column 3 from columns 0 to 6. This needs a map
    // at least 2r + 1 wide and high, which blur_pixel checks through s.
    const int cx = std::min(std::max(x, r), map.width - r - 1);
    const int cy = std::min(std::max(y, r), map.height - r - 1);
    // Sums in 64 bits: a 16-bit sample times the kernel's weights passes 32 bits.
    uint64_t sum[3] = {0, 0, 0};
    for (int j = 0; j < s; ++j) {
        const Sample* in = row_of<Sample>(map, cy - r + j) + 4 * static_cast<ptrdiff_t>(cx - r);
        const uint32_t* k = kernel + static_cast<ptrdiff_t>(j) * s;
        for (int i = 0; i < s; ++i, in += 4)
            for (int c = 0; c < 3; ++c)
                sum[c] += static_cast<uint64_t>(k[i]) * in[c];
    }
    // The result goes to the requested pixel, not to the shifted centre. It is written into the
    // map that is being read, so pixels blurred later take it in. Alpha stays as it was.
    Sample* out = row_of<Sample>(map, y) + 4 * static_cast<ptrdiff_t>(x);
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<Sample>(sum[c] / weight_sum);
}

}  // namespace

// Only the corner of `origin` is used; the extent comes from this map's size and the source. Alpha
// is averaged too, unlike in downsample_box.
void ZGeneralPixelMap::reduce_blocks(const ZGeneralPixelMap& source, const ZIntRect& origin, int f)
{
    if ((type == BGRA8 || type == BGRA16) && type == source.type)
        reduce_typed(*this, 0, 0, width, height, source, origin.left, origin.top, f, false);
}

// Of both rectangles only the left and top are read; they say which source pixel belongs to which
// mask pixel.
void ZGeneralPixelMap::reduce_blocks_masked(const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                                            const ZGeneralPixelMap& mask, const ZIntRect& mask_rect, int f)
{
    if (type != source.type || !has_pixels() || !source.has_pixels() || !mask.has_pixels())
        return;
    // Mask and image must have the same depth, because both are read through one Sample type.
    if (type == BGRA8 && mask.type == Alpha8)
        average_blocks_masked<uint8_t>(*this, source, source_rect, mask, mask_rect, f);
    else if (type == BGRA16 && mask.type == Alpha16)
        average_blocks_masked<uint16_t>(*this, source, source_rect, mask, mask_rect, f);
}

void ZGeneralPixelMap::downsample_box(const ZGeneralPixelMap& source, const ZIntRect& region, int f)
{
    ZIntRect r = region;
    if (f <= 0 || !pixel_rows::clip_to(source, r))
        return;
    // Counted from the clipped region and rounded up: a width of 10 with f = 4 gives 3 columns.
    // The last block still averages f source columns, so it can take in pixels beyond the region.
    const int columns = (r.right - r.left + f - 1) / f, rows = (r.bottom - r.top + f - 1) / f;
    reduce_typed(*this, 0, 0, columns, rows, source, r.left, r.top, f, true);
}

// The offset is given in unreduced pixels and divided by f, so 40 with f = 4 becomes destination
// column 10. rect is not clipped first: a left or top outside the source yields no blocks at all.
void reduce_region_blocks(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, const ZIntRect& rect,
                          int f, const ZIntPoint& destination_offset)
{
    if (f <= 0)
        return;
    const float inverse = 1.0f / static_cast<float>(f);
    const int rows = static_cast<int>(std::ceil(static_cast<float>(rect.bottom - rect.top) * inverse));
    const int columns = static_cast<int>(std::ceil(static_cast<float>(rect.right - rect.left) * inverse));
    reduce_typed(destination, destination_offset.x / f, destination_offset.y / f, columns, rows, source, rect.left,
                 rect.top, f, true);
}

void ZGeneralPixelMap::blur_pixel(int x, int y, const ZIntRect& limit, const uint32_t* kernel, int s, int r,
                                  uint64_t weight_sum)
{
    // The window of s by s must fit in the map for the shift in blur_one to work, and weight_sum
    // is the divisor there. The caller supplies s = 2r + 1 and a kernel of s * s weights.
    if ((type != BGRA8 && type != BGRA16) || width < s || height < s || weight_sum == 0 || data == nullptr)
        return;
    // right and bottom are exclusive.
    if (x < limit.left || x >= limit.right || y < limit.top || y >= limit.bottom)
        return;
    // The pixel itself must exist; the window is shifted inside the map.
    if (x < 0 || x >= width || y < 0 || y >= height)
        return;
    if (type == BGRA8)
        blur_one<uint8_t>(*this, x, y, kernel, s, r, weight_sum);
    else
        blur_one<uint16_t>(*this, x, y, kernel, s, r, weight_sum);
}

// Blurs each pixel of the line once, in place, and always starts from the end with the smaller
// coordinate. Since each result feeds the next, this fixed order makes the outcome independent of
// which end is passed first.
void blur_line(const ZIntPoint& from, const ZIntPoint& to, ZGeneralPixelMap& map, double rho, const ZIntRect& limit)
{
    // Written as a negation so that NaN is turned away as well.
    if (!(rho > 0))
        return;
    const double rc = std::ceil(rho);
    // A window larger than the map would never be used: skip before building it.
    if (rc < 1 || rc > std::max(map.width, map.height))
        return;
    // The conversion is done only after rc has been bounded by the map's size. A rho of 2.5 gives
    // r = 3 and s = 7.
    const int r = static_cast<int>(rc), s = 2 * r + 1;
    std::vector<uint32_t> kernel(static_cast<size_t>(s) * s);
    uint64_t total = 0;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
            // The weight falls with the squared distance from the centre. For rho = 2 the centre
            // has 30000 / 4 = 7500, its direct neighbour 5154 and the corner 373, each cut to a
            // whole number.
            const double w = 30000.0 / (r * r) * std::exp(-1.5 * (i * i + j * j) / (rho * rho));
            const uint32_t k = static_cast<uint32_t>(w);
            kernel[static_cast<size_t>((j + r) * s + (i + r))] = k;
            // Summing the truncated weights, not the exact ones, makes an area of one colour come
            // out unchanged after the division.
            total += k;
        }
    // blur_pixel tests the limit and the map's bounds for every pixel, so the ends of the line may
    // lie outside the map.
    auto visit = [&](int x, int y) { map.blur_pixel(x, y, limit, kernel.data(), s, r, total); };

    const int dx = to.x - from.x, dy = to.y - from.y;
    // A line of a single point also ends here and is blurred once, as both ends are included.
    if (dy == 0) {
        for (int x = std::min(from.x, to.x); x <= std::max(from.x, to.x); ++x)
            visit(x, from.y);
        return;
    }
    if (dx == 0) {
        for (int y = std::min(from.y, to.y); y <= std::max(from.y, to.y); ++y)
            visit(from.x, y);
        return;
    }
    // Bresenham along the major axis from the end with the smaller major coordinate.
    const bool x_major = std::abs(dx) > std::abs(dy);
    ZIntPoint a = from, b = to;
    // After the swap the major coordinate only rises, so the step of the minor one has to be
    // worked out from a and b, not from `from` and `to`.
    if (x_major ? a.x > b.x : a.y > b.y)
        std::swap(a, b);
    const int major = x_major ? b.x - a.x : b.y - a.y;
    const int minor = std::abs(x_major ? b.y - a.y : b.x - a.x);
    const int minor_step = (x_major ? b.y > a.y : b.x > a.x) ? 1 : -1;
    // For (0,0) to (5,2) the error starts at -2, and the rows visited for x = 0 to 5 are 0, 1, 1,
    // 1, 2, 2, which ends exactly on the second point.
    int error = -major / 2;
    int m = x_major ? a.y : a.x;
    for (int k = 0; k <= major; ++k) {
        if (x_major)
            visit(a.x + k, m);
        else
            visit(m, a.y + k);
        error += minor;
        // minor is never larger than major, so one step and one subtraction are enough to make the
        // error negative again.
        if (error >= 0) {
            m += minor_step;
            error -= major;
        }
    }
}

void blur_line_whole_map(const ZIntPoint& from, const ZIntPoint& to, ZGeneralPixelMap& map, double rho)
{
    blur_line(from, to, map, rho, ZIntRect(0, 0, map.width - 1, map.height - 1));
}

// Works on the map passed in, not on the object it is called on, and averages around each point
// without carrying colour along the stroke beyond what the in-place order brings.
void ZGeneralPixelMap::smudge_line(const ZIntPoint& p0, const ZIntPoint& p1, ZGeneralPixelMap& map, double radius,
                                   const ZIntRect& clip)
{
    // The stroke blur has exactly these weights, window and order.
    blur_line(p0, p1, map, radius, clip);
}
