// The decimated Gaussian blur: phase kernels, the band split and the two passes over the
// box-decimated neighbourhood.

#include "AuthoringTools/BodySculpting/ImageOperations/BlurInternal.h"

#include <algorithm>
#include <cmath>

#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"
#include "Utility/Core/ZRowBands.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPass.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace BodySculpting {

// Blurs a rectangle of an image at a cost of at most seven taps per direction, whatever the
// radius. A request enters through process; blur_block checks it and may split it into bands, and
// blur then shrinks the neighbourhood by k and runs a vertical and a horizontal pass that return
// to full resolution. Each output pixel picks its weights by its position inside its k-wide block.
// The weight table is rebuilt by every blur call, so calls that run at the same time on one object
// need different slots. Requests that fail a check return silently and leave the destination
// untouched.
double BlurKernelTable::shape_factor(int taps)
{
    // A larger factor narrows the bell. blur passes h = 3, hence 7 taps and a factor of 8.
    switch (taps) {
    case 3:
        return 4;
    case 5:
        return 6;
    case 7:
        return 8;
    default:
        return 1;
    }
}

void BlurKernelTable::build_phase_kernels(int h, double x, int k, double scale)
{
    phase_count = k;
    tap_count = 2 * h + 1;
    half_width = h;
    weights.assign(static_cast<size_t>(k) * tap_count, 0);
    phase_totals.assign(static_cast<size_t>(k), 0);
    const double beta = shape_factor(tap_count);
    for (int i = 0; i < k; ++i) {
        uint32_t total = 0;
        for (int j = 0; j < tap_count; ++j) {
            // Distance, in blocks, from the pixel at phase i to the centre of the block under tap
            // j. With k = 4, i = 1 and j = 2 it is -1 + 0.375 - 0.5 = -1.125.
            const double c = j - h + (i + 0.5) / k - 0.5;
            // Truncation turns weights below 1 into 0. For sigma 2.5, k is 3 and x is 2.5: the
            // middle phase gets 3000000 at its centre tap for bytes and about 1.58 million one tap
            // away.
            const int32_t w = static_cast<int32_t>(scale * std::exp(-0.5 * beta * c * c / (x * x)));
            weights[static_cast<size_t>(i) * tap_count + j] = w;
            total += static_cast<uint32_t>(w);
        }
        phase_totals[static_cast<size_t>(i)] = total;
    }
}

void BlurInternal::set_radius(double r)
{
    // Written so that a NaN radius also ends up as 0.001.
    radius = r > 0.001 ? r : 0.001;
}

ZIntRect BlurInternal::inq_working_rect(const ZIntRect& rect, int k, int width, int height)
{
    // Three blocks of margin, matching the three taps on either side; 64 bits keep the sums below
    // from overflowing.
    const int64_t g = 3 * static_cast<int64_t>(k);
    auto floor_multiple = [k](int64_t v) {
        // Division truncates towards zero, so negatives are rounded down by hand: -2 with k = 4
        // gives -4.
        const int64_t q = v >= 0 ? v / k : -((-v + k - 1) / k);
        return q * k;
    };
    // Left and top stay multiples of k even after clamping to 0, so block starts do not shift with
    // the rectangle. For k = 4, a left of 21 gives 9, then 8.
    const int64_t l = std::max<int64_t>(floor_multiple(rect.left - g), 0);
    const int64_t t = std::max<int64_t>(floor_multiple(rect.top - g), 0);
    // Right and bottom are exclusive: for k = 4, a right of 18 gives 30, then 28 + 3 = 31, clipped
    // to the image width.
    const int64_t r = std::min<int64_t>((static_cast<int64_t>(rect.right) + g) / k * k + k - 1, width);
    const int64_t b = std::min<int64_t>((static_cast<int64_t>(rect.bottom) + g) / k * k + k - 1, height);
    if (r <= l || b <= t)
        return ZIntRect();
    return ZIntRect(int32_t(l), int32_t(t), int32_t(r), int32_t(b));
}

template <class Pixel>
BlurInternalTyped<Pixel>::~BlurInternalTyped() = default;

template <class Pixel>
double BlurInternalTyped<Pixel>::weight_scale(int h)
{
    // Keeps the 32-bit sums in range. The seven weights add up to at most about 2.66 times the
    // scale, so 3000000 * 2.66 * 255 is near 2.03e9, below 2^32; 16-bit pixels need the smaller
    // scale to reach the same figure.
    return (sizeof(Pixel) == 1 ? 9000000.0 : 35000.0) / h;
}

template <class Pixel>
void BlurInternalTyped<Pixel>::process(std::span<const ZGeneralPixelMap* const> inputs,
                                       std::span<const ZIntRect> rects, std::span<ZGeneralPixelMap* const> outputs,
                                       const ZIntPoint& origin, void*, int slot)
{
    if (inputs.empty() || rects.empty() || outputs.empty() || inputs[0] == nullptr || outputs[0] == nullptr)
        return;
    blur_block(*inputs[0], rects[0], *outputs[0], origin, slot, radius / sigma_divisor);
}

template <class Pixel>
void BlurInternalTyped<Pixel>::blur_block(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                          ZGeneralPixelMap& destination, const ZIntPoint& at, int slot, double sigma)
{
    if (slot < -1 || slot >= slot_count || (channels != 1 && channels != 3))
        return;
    if (!smart_blur_pass::inside(rect, source.width, source.height) || source.data == nullptr)
        return;
    if (source.type != smart_blur_pass::type_for_channels<Pixel>(channels) || destination.type != source.type ||
        destination.data == nullptr || &destination == &source)
        return;
    if (!smart_blur_pass::inside(ZIntRect(at, rect.inq_width(), rect.inq_height()), destination.width,
                                 destination.height))
        return;
    const int rows = rect.inq_height(), columns = rect.inq_width();
    // Slot -1 marks a call that may still be split. Bands pass their own number as the slot, so
    // they do not split again and each takes the table of that number; b therefore has to stay
    // below slot_count.
    if (slot == -1 && rows > 64 && columns > 256) {
        ZRowBands::for_each(rect, OmpWorkerCount::inq_count(), true, [&](const ZIntRect& band, int b) {
            if (band.top < band.bottom)
                blur_block(source, band, destination, ZIntPoint(at.x, at.y + (band.top - rect.top)), b, sigma);
        });
        return;
    }
    blur(source, rect, destination, at, tables[slot < 0 ? 0 : slot], sigma);
}

namespace {

template <class Pixel, int PS, int CH>
void decimated_passes(const ZGeneralPixelMap& decimated, int left_offset, int top_offset, int columns, int rows, int k,
                      const BlurKernelTable& table, ZGeneralPixelMap& destination, const ZIntPoint& at)
{
    const int dw = decimated.width, dh = decimated.height, h = table.half_width;
    // Holds full-height but still decimated-width rows. With PS = 4 and CH = 3 the fourth
    // component is never computed, and the destination keeps its own.
    std::vector<Pixel> middle(static_cast<size_t>(dw) * rows * PS);
    // Vertical pass: every decimated column at every output row.
    for (int r = 0; r < rows; ++r) {
        const int t = top_offset + r, q = t / k;
        const int32_t* w = table.phase(t % k);
        const int first = std::max(q - h, 0), last = std::min(q + h, dh - 1);
        // Taps beyond the map's edge are dropped, so the total is summed over those left; this
        // keeps flat areas flat at the borders.
        uint32_t total = 0;
        for (int qq = first; qq <= last; ++qq)
            total += static_cast<uint32_t>(w[h - (qq - q)]);
        Pixel* out = middle.data() + static_cast<size_t>(r) * dw * PS;
        for (int c = 0; c < dw; ++c, out += PS) {
            uint32_t sum[CH] = {};
            for (int qq = first; qq <= last; ++qq) {
                const Pixel* p = reinterpret_cast<const Pixel*>(decimated.row(qq)) + static_cast<ptrdiff_t>(c) * PS;
                // The tap index runs against the block index. For k = 4 and t = 13, q is 3 and the
                // phase 1; block 4 takes tap 2, at distance -1.125.
                const uint32_t wt = static_cast<uint32_t>(w[h - (qq - q)]);
                for (int ch = 0; ch < CH; ++ch)
                    sum[ch] += wt * p[ch];
            }
            // Without any weight the division below would be by zero, so the nearest decimated row
            // is taken as it is.
            if (total == 0) {
                const Pixel* p = reinterpret_cast<const Pixel*>(decimated.row(std::min(q, dh - 1))) +
                                 static_cast<ptrdiff_t>(c) * PS;
                std::copy(p, p + CH, out);
                continue;
            }
            // Adding half the total rounds to nearest; the vertical result is thus rounded once
            // before the horizontal pass reads it.
            for (int ch = 0; ch < CH; ++ch)
                out[ch] = static_cast<Pixel>((sum[ch] + total / 2) / total);
        }
    }
    // Horizontal pass into the destination.
    for (int r = 0; r < rows; ++r) {
        const Pixel* in = middle.data() + static_cast<size_t>(r) * dw * PS;
        Pixel* out = reinterpret_cast<Pixel*>(destination.row(at.y + r)) + static_cast<ptrdiff_t>(at.x) * PS;
        for (int j = 0; j < columns; ++j, out += PS) {
            const int t = left_offset + j, q = t / k;
            const int32_t* w = table.phase(t % k);
            const int first = std::max(q - h, 0), last = std::min(q + h, dw - 1);
            uint32_t sum[CH] = {};
            uint32_t total = 0;
            for (int qq = first; qq <= last; ++qq) {
                const uint32_t wt = static_cast<uint32_t>(w[h - (qq - q)]);
                const Pixel* p = in + static_cast<ptrdiff_t>(qq) * PS;
                for (int ch = 0; ch < CH; ++ch)
                    sum[ch] += wt * p[ch];
                total += wt;
            }
            if (total == 0) {
                const Pixel* p = in + static_cast<ptrdiff_t>(std::min(q, dw - 1)) * PS;
                std::copy(p, p + CH, out);
                continue;
            }
            for (int ch = 0; ch < CH; ++ch)
                out[ch] = static_cast<Pixel>((sum[ch] + total / 2) / total);
        }
    }
}

} // namespace

template <class Pixel>
void BlurInternalTyped<Pixel>::blur(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                    ZGeneralPixelMap& destination, const ZIntPoint& at, BlurKernelTable& table,
                                    double sigma)
{
    // Sigmas that are not numbers count as tiny; beyond 100000 pixels as 100000.
    if (!(sigma > 0))
        sigma = 0.001 / sigma_divisor;
    sigma = std::min(sigma, 1.0e5);
    // Since k is at least sigma, the width 3 * sigma / k never exceeds 3, which the overflow bound
    // of weight_scale relies on. Sigmas up to 1 give k = 1, so blocks are single pixels.
    const int k = std::max(1, static_cast<int>(std::ceil(sigma)));
    constexpr int h = 3;
    const ZIntRect work = inq_working_rect(rect, k, source.width, source.height);
    if (work.is_empty())
        return;
    const int64_t l = work.left, t = work.top, r = work.right, b = work.bottom;
    const int dw = static_cast<int>((r - l + k - 1) / k), dh = static_cast<int>((b - t + k - 1) / k);
    ZGeneralPixelMap decimated(dw, dh, source.type);
    decimated.downsample_box(source, ZIntRect(int(l), int(t), int(r), int(b)), k);
    table.build_phase_kernels(h, 3.0 * sigma / k, k, weight_scale(h));
    // Offsets from the working rectangle's corner: dividing by k gives the block, the remainder
    // the phase. A left of 21 with l = 8 starts at 13.
    const int left_offset = rect.left - int(l), top_offset = rect.top - int(t);
    if (channels == 1)
        decimated_passes<Pixel, 1, 1>(decimated, left_offset, top_offset, rect.inq_width(), rect.inq_height(), k,
                                      table, destination, at);
    else
        decimated_passes<Pixel, 4, 3>(decimated, left_offset, top_offset, rect.inq_width(), rect.inq_height(), k,
                                      table, destination, at);
}

// The template bodies live here, so another pixel type needs its own line, and a scale in
// weight_scale that suits its range.
template class BlurInternalTyped<unsigned char>;
template class BlurInternalTyped<unsigned short>;

} // namespace BodySculpting
