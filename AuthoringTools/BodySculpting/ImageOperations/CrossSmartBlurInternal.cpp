// The cross smart blur: the guided one-stage filter, the one- and two-stage block entry
// and the pixel-map entry point.

#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurInternal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AuthoringTools/BodySculpting/ImageOperations/CrossSmartBlurBands.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPass.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace BodySculpting {

using smart_blur_pass::DepthOf;
using smart_blur_pass::inside;
using smart_blur_pass::pixel_at;
using smart_blur_pass::tap_weight;

namespace {

// Work order of one stage. guide_rect and target_rect have equal size and pair pixel by pixel
// through the difference of their corners; origin is where the block's top-left lands in the
// destination.
struct CrossBlock {
    const ZGeneralPixelMap* guide;
    ZIntRect guide_rect;
    const ZGeneralPixelMap* target;
    ZIntRect target_rect;
    ZGeneralPixelMap* destination;
    ZIntPoint origin;
};

// Sums the squared differences of the first CH samples, so the fourth sample of a colour pixel has
// no influence. The sum is 64-bit because three 16-bit channels can reach 3 x 65535^2 =
// 12,884,508,675.
template <class Pixel, int CH>
inline uint64_t difference(const Pixel* c, const Pixel* p)
{
    uint64_t d = 0;
    for (int ch = 0; ch < CH; ++ch) {
        const int64_t e = static_cast<int64_t>(c[ch]) - static_cast<int64_t>(p[ch]);
        d += static_cast<uint64_t>(e * e);
    }
    return d;
}

// One guided stage: GC guide channels (GP samples a pixel), TC target channels (TP).
template <class Pixel, class Sum, int GC, int TC, bool Narrow>
void cross_filter_typed(const CrossBlock& b, const SmartBlurKernel& k, Sum threshold)
{
    constexpr int GP = GC == 1 ? 1 : 4, TP = TC == 1 ? 1 : 4;
    // A grey guide with a colour target keeps the truncated guide average.
    constexpr bool truncate_guide = GC == 1 && TC == 3;
    const ZGeneralPixelMap& guide = *b.guide;
    const ZGeneralPixelMap& target = *b.target;
    const ZIntRect& rect = b.guide_rect;
    const int nw = guide.width, nh = guide.height, radius = k.R, step = static_cast<int>(k.step);
    // The vertical pass also covers up to radius extra columns on each side, which the horizontal
    // pass reads as neighbours. lead is the block's first column inside the buffers: rect.left 10
    // with radius 4 gives wl 6 and lead 4, rect.left 2 gives wl 0 and lead 2.
    const int wl = std::max(rect.left - radius, 0), wr = std::min(rect.right + radius, nw);
    const int bw = wr - wl, bh = rect.inq_height(), lead = rect.left - wl;
    const int tdx = b.target_rect.left - rect.left, tdy = b.target_rect.top - rect.top;
    const uint64_t t = threshold;
    // Moved to entry R so that a signed tap offset o indexes the weights directly.
    const uint32_t* weights = k.weights.get() + radius;
    std::vector<Pixel> guide_buffer(static_cast<size_t>(bw) * bh * GP);
    std::vector<Pixel> target_buffer(static_cast<size_t>(bw) * bh * TP);
    const ptrdiff_t guide_step = guide.stride / static_cast<ptrdiff_t>(sizeof(Pixel));
    const ptrdiff_t target_step = target.stride / static_cast<ptrdiff_t>(sizeof(Pixel));

    for (int y = rect.top; y < rect.bottom; ++y) {
        int first, last;
        k.tap_range(y, nh, first, last);
        Pixel* gout = guide_buffer.data() + static_cast<size_t>(y - rect.top) * bw * GP;
        Pixel* tout = target_buffer.data() + static_cast<size_t>(y - rect.top) * bw * TP;
        for (int x = wl; x < wr; ++x, gout += GP, tout += TP) {
            const Pixel* gc = pixel_at<Pixel>(guide, x, y, GP);
            const Pixel* tc = pixel_at<Pixel>(target, x + tdx, y + tdy, TP);
            Sum gsum[GC] = {}, tsum[TC] = {};
            Sum weight_sum = 0;
            const Pixel* gp = gc + first * guide_step;
            const Pixel* tp = tc + first * target_step;
            for (int o = first; o <= last; o += step, gp += step * guide_step, tp += step * target_step) {
                // Similarity is judged on the guide alone and the one weight serves both maps,
                // which is what makes the target's averaging stop at guide edges.
                const Sum w = static_cast<Sum>(tap_weight<Narrow>(t, weights[o], difference<Pixel, GC>(gc, gp)));
                for (int ch = 0; ch < GC; ++ch)
                    gsum[ch] += static_cast<Sum>(gp[ch]) * w;
                for (int ch = 0; ch < TC; ++ch)
                    tsum[ch] += static_cast<Sum>(tp[ch]) * w;
                weight_sum += w;
            }
            // With no weight at all the centre pixel passes through unchanged, which also keeps
            // the divisions below from dividing by zero.
            if (weight_sum == 0) {
                std::copy(gc, gc + GC, gout);
                std::copy(tc, tc + TC, tout);
                continue;
            }
            // Adding half the weight sum before dividing rounds to nearest: a sum of 14 over
            // weight 4 gives (14 + 2) / 4 = 4 where plain division gives 3.
            const Sum half = weight_sum / 2;
            for (int ch = 0; ch < GC; ++ch)
                gout[ch] = static_cast<Pixel>(truncate_guide ? gsum[ch] / weight_sum : (gsum[ch] + half) / weight_sum);
            for (int ch = 0; ch < TC; ++ch)
                tout[ch] = static_cast<Pixel>((tsum[ch] + half) / weight_sum);
        }
    }

    // The horizontal pass reads just the two buffers, so within one call the destination is first
    // written after the maps have been read.
    ZGeneralPixelMap& dst = *b.destination;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const size_t row_start = static_cast<size_t>(y - rect.top) * bw;
        const Pixel* grow = guide_buffer.data() + row_start * GP;
        const Pixel* trow = target_buffer.data() + row_start * TP;
        Pixel* out = reinterpret_cast<Pixel*>(dst.row(b.origin.y + y - rect.top)) +
                     static_cast<ptrdiff_t>(b.origin.x) * TP;
        for (int x = rect.left; x < rect.right; ++x, out += TP) {
            const int bx = x - rect.left + lead;
            const Pixel* gc = grow + static_cast<ptrdiff_t>(bx) * GP;
            const Pixel* tc = trow + static_cast<ptrdiff_t>(bx) * TP;
            int first, last;
            k.tap_range(x, nw, first, last);
            Sum tsum[TC] = {};
            Sum weight_sum = 0;
            for (int o = first; o <= last; o += step) {
                // Weights come from the guide as smoothed by the first pass. Column bx + o has to
                // stay within the buffers, which extend radius columns past the block or end at
                // the map's border.
                const Sum w = static_cast<Sum>(
                    tap_weight<Narrow>(t, weights[o], difference<Pixel, GC>(gc, gc + static_cast<ptrdiff_t>(o) * GP)));
                const Pixel* tp = tc + static_cast<ptrdiff_t>(o) * TP;
                for (int ch = 0; ch < TC; ++ch)
                    tsum[ch] += static_cast<Sum>(tp[ch]) * w;
                weight_sum += w;
            }
            if (weight_sum == 0) {
                std::copy(tc, tc + TC, out);
                continue;
            }
            const Sum half = weight_sum / 2;
            for (int ch = 0; ch < TC; ++ch)
                out[ch] = static_cast<Pixel>((tsum[ch] + half) / weight_sum);
        }
    }
}

// Turns the run-time channel counts into template arguments. Any count other than 1 is handled as
// 3, so the caller must have ruled out the rest, as process does.
template <class Pixel, class Sum, bool Narrow>
void cross_filter_narrow(const CrossBlock& b, const SmartBlurKernel& k, Sum threshold, int gc, int tc)
{
    if (gc == 1)
        tc == 1 ? cross_filter_typed<Pixel, Sum, 1, 1, Narrow>(b, k, threshold)
                : cross_filter_typed<Pixel, Sum, 1, 3, Narrow>(b, k, threshold);
    else
        tc == 1 ? cross_filter_typed<Pixel, Sum, 3, 1, Narrow>(b, k, threshold)
                : cross_filter_typed<Pixel, Sum, 3, 3, Narrow>(b, k, threshold);
}

// One stage over the block; nothing is written when a block or the target samples that
// the passes read lie outside their maps.
template <class Pixel, class Sum>
void cross_filter(const CrossBlock& b, const SmartBlurKernel& k, Sum threshold, int gc, int tc)
{
    const ZGeneralPixelMap& guide = *b.guide;
    if (!inside(b.guide_rect, guide.width, guide.height) || k.weights == nullptr)
        return;
    const ZIntRect& r = b.guide_rect;
    const ZIntRect out_block(b.origin, r.inq_width(), r.inq_height());
    if (!inside(out_block, b.destination->width, b.destination->height))
        return;
    // The reads reach R past the block, clipped to the guide, and the same area must exist in the
    // target. With R 4, a guide block starting at column 10 and a target block at column 0, the
    // area starts at 6 - 10 = -4 and the stage is refused.
    const ZIntRect read(std::max(r.left - k.R, 0), std::max(r.top - k.R, 0), std::min(r.right + k.R, guide.width),
                        std::min(r.bottom + k.R, guide.height));
    if (!inside(read.translated(ZIntPoint(b.target_rect.left - r.left, b.target_rect.top - r.top)), b.target->width,
                b.target->height))
        return;
    // The narrow form needs 32-bit sums and a threshold of at most 42,949, the last whose product
    // with 100,000 is below 2^32. For 8-bit maps fraction 0.8 gives 41,617 and qualifies, while
    // 0.9 gives 52,671 and does not.
    const bool narrow = sizeof(Sum) == 4 && static_cast<uint64_t>(threshold) * 100000u < (uint64_t(1) << 32);
    if (narrow)
        cross_filter_narrow<Pixel, Sum, true>(b, k, threshold, gc, tc);
    else
        cross_filter_narrow<Pixel, Sum, false>(b, k, threshold, gc, tc);
}

} // namespace

// The step is the radius times a factor going from 0.3 at quality 0 to 0.2 at quality 1, truncated
// and at least 1. At quality 1, radius 50 gives 10 and so two stages, while radius 9 gives 1.8,
// truncated to 1.
int CrossSmartBlurInternal::inq_coarse_step() const
{
    const double a = 0.3 * (1.0 - quality) + 0.2 * quality;
    // The computed value must stay the first argument: std::max returns it when the comparison
    // with NaN fails, and the negated test below then catches it.
    const double c = std::max(radius * a, 1.0);
    // Radii that are not numbers or beyond any photograph run one stage / the largest step.
    if (!(c < 100000.0))
        return c >= 100000.0 ? 100000 : 1;
    return static_cast<int>(c);
}

template <class Pixel, class Sum>
CrossSmartBlurInternalTyped<Pixel, Sum>::CrossSmartBlurInternalTyped(int32_t gc, int32_t tc)
    : CrossSmartBlurInternal(gc, tc)
{
}

template <class Pixel, class Sum>
CrossSmartBlurInternalTyped<Pixel, Sum>::~CrossSmartBlurInternalTyped() = default;

template <class Pixel, class Sum>
void CrossSmartBlurInternalTyped<Pixel, Sum>::set_radius(double r, double q)
{
    radius = r;
    quality = q;
}

// Squares the fraction in sample units, the scale of the squared guide differences. An 8-bit
// fraction of 0.1 gives 25.5^2 + 1 = 651.25, stored as 651; a 16-bit fraction of 0 still gives
// 255^2 = 65,025.
template <class Pixel, class Sum>
void CrossSmartBlurInternalTyped<Pixel, Sum>::set_threshold(double fraction)
{
    double v;
    if constexpr (sizeof(Pixel) == 1) {
        v = fraction * 255.0;
        v = v * v + 1.0;
    } else {
        v = fraction * 65535.0 + 255.0;
        v = v * v;
    }
    // Thresholds beyond full scale saturate; a threshold that is not a number counts as 0.
    const double limit = sizeof(Pixel) == 1 ? 4294967295.0 : 1.8e19;
    // The clamp comes before the cast because converting a double outside the integer's range is
    // undefined; 1.8e19 lies just under 2^64.
    integer_threshold = v > 0 ? static_cast<Sum>(std::min(v, limit)) : Sum(0);
}

template <class Pixel, class Sum>
void CrossSmartBlurInternalTyped<Pixel, Sum>::build_slot_kernel(int slot, double r, uint32_t step)
{
    if (slot >= 0 && slot < slot_count)
        slot_kernels[slot].build_cross(r, step);
}

// Filters in one stage or, from a coarse step of 2, in a sparse stage followed by a dense one.
// Concurrent calls need different slots because each rebuilds its slot's kernel, and the settings
// must not change while calls run.
template <class Pixel, class Sum>
void CrossSmartBlurInternalTyped<Pixel, Sum>::process(std::span<const ZGeneralPixelMap* const> inputs,
                                                      std::span<const ZIntRect> rects,
                                                      std::span<ZGeneralPixelMap* const> outputs,
                                                      const ZIntPoint& origin, void*, int slot)
{
    if (slot < 0 || slot >= slot_count || inputs.size() < 2 || rects.size() < 2 || outputs.empty())
        return;
    const ZGeneralPixelMap* guide = inputs[0];
    const ZGeneralPixelMap* target = inputs[1];
    ZGeneralPixelMap* destination = outputs[0];
    const ZIntRect& guide_rect = rects[0];
    const ZIntRect& target_rect = rects[1];
    const int gc = guide_channels, tc = target_channels;
    if (guide_rect.is_empty() || guide == nullptr || target == nullptr || destination == nullptr ||
        guide->data == nullptr || target->data == nullptr || destination->data == nullptr)
        return;
    if ((gc != 1 && gc != 3) || (tc != 1 && tc != 3) ||
        guide->type != smart_blur_pass::type_for_channels<Pixel>(gc) ||
        target->type != smart_blur_pass::type_for_channels<Pixel>(tc) || destination->type != target->type)
        return;
    if (target_rect.inq_width() != guide_rect.inq_width() || target_rect.inq_height() != guide_rect.inq_height())
        return;
    SmartBlurKernel& kernel = slot_kernels[slot];
    const int c = inq_coarse_step();
    const Sum t = integer_threshold;
    if (c == 1) {
        kernel.build_cross(radius, 1);
        cross_filter<Pixel, Sum>(CrossBlock{guide, guide_rect, target, target_rect, destination, origin}, kernel, t,
                                 gc, tc);
        return;
    }
    // Tested before widening, since the intersection below would quietly clip a stray rectangle
    // instead of rejecting it.
    if (!inside(guide_rect, guide->width, guide->height))
        return;
    // The sparse stage fills the target block widened by c (the guide block likewise,
    // both clipped to the guide); the dense stage reaches c at most.
    ZIntRect wide = guide_rect;
    wide.inflate(c);
    wide.intersect(ZIntRect(0, 0, guide->width, guide->height));
    const ZIntRect wide_target =
        wide.translated(ZIntPoint(target_rect.left - guide_rect.left, target_rect.top - guide_rect.top));
    ZGeneralPixelMap temp(wide.inq_width(), wide.inq_height(), target->type);
    const double a = 0.3 * (1.0 - quality) + 0.2 * quality;
    // Radius 50 at quality 1 has c 10: the sparse stage uses radius 50 - 3 = 47 with step 10, and
    // the dense one radius 10 with step 2 to cover the gaps between sparse taps.
    kernel.build_cross(radius - 0.3 * c, static_cast<uint32_t>(c));
    cross_filter<Pixel, Sum>(CrossBlock{guide, wide, target, wide_target, &temp, ZIntPoint(0, 0)}, kernel, t, gc, tc);
    kernel.build_cross(c, static_cast<uint32_t>(std::max(c * a, 1.0)));
    // temp starts at wide's corner, so the block moves by that corner: with c 10, a block from
    // column 5 has wide.left 0 and starts at 5 in temp, one from column 30 has wide.left 20 and
    // starts at 10.
    const ZIntRect in_temp(guide_rect.left - wide.left, guide_rect.top - wide.top, guide_rect.right - wide.left,
                           guide_rect.bottom - wide.top);
    cross_filter<Pixel, Sum>(CrossBlock{guide, guide_rect, &temp, in_temp, destination, origin}, kernel, t, gc, tc);
}

// The member definitions live in this source file, so other files link against these two
// instances; a further Pixel and Sum pair needs its own line here.
template class CrossSmartBlurInternalTyped<unsigned char, unsigned int>;
template class CrossSmartBlurInternalTyped<unsigned short, unsigned long long>;

// Takes the target before the guide, whereas the banded functions take the guide first, so the
// calls below swap them.
void cross_smart_blur_pixel_map(ZGeneralPixelMap& destination, const ZGeneralPixelMap& target,
                                const ZGeneralPixelMap& guide, int radius, double quality, double threshold)
{
    if (target.width != guide.width || target.height != guide.height || destination.width != target.width ||
        destination.height != target.height) {
        OrvixVisionLib::report_diagnostic("cross_smart_blur_pixel_map -- the maps differ in size\n");
        return;
    }
    // Depth follows the target alone. A guide of the other depth fails the type test in process,
    // and nothing is written.
    if (target.type == ZGeneralPixelMap::Alpha16 || target.type == ZGeneralPixelMap::BGRA16)
        cross_smart_blur_16(destination, guide, target, radius, quality, threshold);
    else
        cross_smart_blur_8(destination, guide, target, radius, quality, threshold);
}

} // namespace BodySculpting
