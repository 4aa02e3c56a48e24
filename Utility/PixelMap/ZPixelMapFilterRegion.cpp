// The region blurs of the filter: a rectangle of a source blurred into the filter's map,
// each tap weighted by the source's alpha or by a grey mask, through a horizontal pass
// into a temporary map of the region grown by R rows and a vertical pass out of it.

#include <algorithm>
#include <cmath>
#include <vector>

#include "Utility/Core/ZStatusPanel.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapFilter.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

using pixel_rows::row_of;

namespace {

// The tent factor of an 8-bit level: rising to 126, then falling.
inline uint64_t tent(uint64_t q)
{
    // The branches do not meet: 126 gives 126, 127 gives 129, 128 gives 128 and 255 gives 1.
    // Levels are at most 255 here, so the unsigned subtraction cannot wrap, and the factor for a
    // full level is 1, not 0.
    return q <= 126 ? q : 256 - q;
}

// How one member weighs a tap: its kernel weight k, its alpha or mask value m (already
// above the threshold) and, for the bilateral members, the red difference d.
enum class Weight { alpha_tent, alpha_linear, bilateral, grey_clamped };

// Products are formed in 64 bits and divided last, which keeps the fraction until the final
// truncation. A small kernel weight can still end as 0, and such a tap then adds nothing to the
// sums or to the total. Both passes call this with the same kernel, so a change to the formula
// alters both directions.
template <typename Sample, Weight Kind>
inline uint64_t tap_weight(uint64_t k, uint64_t m, int64_t d, int64_t a)
{
    constexpr bool wide = sizeof(Sample) == 2;
    switch (Kind) {
    case Weight::alpha_tent:
        // Dividing by 257 maps 0..65535 exactly onto 0..255 (65535 / 257 = 255), so both depths
        // share the 8-bit tent.
        return k * tent(wide ? m / 257 : m);
    case Weight::alpha_linear:
        return wide ? m * k / 65536 : m * k / 256;
    case Weight::bilateral: {
        // The signed cast keeps the whole division signed, as a and d are. The divisor is at least
        // a, which bilateral() has checked to be above 0. With k = 2500 and a = 50, an equal red
        // gives 2500 / 50 = 50 and a difference of 7 gives 2500 / 99 = 25.
        const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(k) / (a + d * d));
        return wide ? range * tent(m / 257) / 257 : range * tent(m);
    }
    default:
        // The weight grows with the mask up to about half scale and then stays flat at just under
        // k / 2. For k = 1500 in 16 bits the plateau is 1500 x 65535 / 131072 = 749.
        if (wide)
            return m > 32766 ? k * 65535 / 131072 : k * m / 65536;
        return m > 126 ? k * 255 / 512 : k * m / 256;
    }
}

// One region blur. Colour members read B, G, R, A pixels; grey members one sample.
// Alpha members take m from the pixels' alpha, masked members from the mask (and, in the
// vertical pass, from the horizontal pass's averaged mask values).
template <typename Sample, Weight Kind, bool Colour, bool Masked>
class RegionBlur
{
public:
    static constexpr int per_pixel = Colour ? 4 : 1;
    // A tap must be strictly above this, so the lowest 8-bit level that counts is 64 and the
    // lowest 16-bit level is 16384.
    static constexpr uint64_t threshold = sizeof(Sample) == 2 ? 16383 : 63;

    // The map arguments are held by reference or pointer, not copied, so they must outlive the
    // run. `mask_shift` is what is added to a source coordinate to reach its mask sample; `mask`
    // may be null when Masked is false.
    RegionBlur(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, const ZGeneralPixelMap* mask,
               const ZIntPoint& mask_shift, int64_t a)
        : destination(destination), source(source), mask(mask), mask_shift(mask_shift), a(a)
    {
    }

    // Clips the region to what can be read and written, then filters rows into a temporary map and
    // columns from there into the destination. The clipping must come first because the row
    // functions index without bounds checks of their own.
    void run(double sigma, double scale, const ZIntRect& region, const ZIntPoint& origin, ZStatusPanel* abort)
    {
        // The minimum is taken as a double, before the cast, because converting a huge sigma
        // straight to int would be undefined.
        const int radius = static_cast<int>(std::min<double>(std::ceil(sigma), std::max(source.width, source.height)));
        // The step widens with the radius to bound the number of taps: R = 31 gives 1, R = 32
        // gives 2, R = 64 gives 3. Taps are counted from the first one in range, so with a step
        // above 1 the centre pixel need not be among them: for R = 64 the offsets run -64, -61, ..
        // -1, 2.
        const int step = radius / 32 + 1;
        // The kernel holds a weight for every offset, even those a wider step skips, so it can be
        // indexed by offset directly. For sigma = 2 and scale 17500 the five weights are 3904,
        // 12027, 17500, 12027, 3904.
        std::vector<uint64_t> kernel(static_cast<size_t>(2 * radius + 1));
        for (int i = 0; i <= 2 * radius; ++i)
            kernel[static_cast<size_t>(i)] =
                static_cast<uint64_t>(std::exp(-1.5 * (i - radius) * (i - radius) / (sigma * sigma)) * scale);
        // Limits: the source, and where there is a mask, the part of it the mask covers.
        ZIntRect limit(0, 0, source.width, source.height);
        // This is the mask's rectangle moved into source coordinates. With a shift of -100 and a
        // mask 50 wide, source columns 100 to 149 are covered. Taps are held to this limit too, so
        // mask_at is not asked for a sample outside the mask.
        if (Masked)
            limit.intersect(ZIntRect(-mask_shift.x, -mask_shift.y, mask->width - mask_shift.x,
                                     mask->height - mask_shift.y));
        ZIntRect r = region;
        r.intersect(limit);
        if (r.empty || r.is_empty())
            return;
        // The destination block must fit too.
        ZIntPoint at(origin.x, origin.y);
        // The clip works on copies of the rectangle and the origin. From here on r.left pairs with
        // at.x and r.top with at.y, so the two must be used together as they stand after the call.
        ZIntRect fitted = r;
        if (!source.clip_region(destination, fitted, at, 1, 1))
            return;
        r = fitted;
        // Only the rows grow, because the vertical pass reads above and below but stays in its own
        // column. For rows 10 to 20, R = 4 and a limit of 0 to 100, work covers rows 6 to 24.
        // Horizontal taps outside these columns are read from the source itself, up to `limit`.
        const ZIntRect work(r.left, std::max(r.top - radius, limit.top), r.right, std::min(r.bottom + radius, limit.bottom));
        ZGeneralPixelMap temporary(work.right - work.left, work.bottom - work.top, source.type);
        ZGeneralPixelMap averages;
        // A grey pixel has no spare channel for the averaged mask, so it gets a second map of the
        // same size and sample type. In the other cases `averages` stays default-constructed and
        // is not read.
        if (Masked && !Colour)
            averages = ZGeneralPixelMap(temporary.width, temporary.height, source.type);

        // This loop has to finish before the vertical one starts, since a result row may need
        // temporary rows up to R below it. It writes to the temporary maps alone, so a stop here
        // leaves the destination as it was.
        for (int y = work.top; y < work.bottom; ++y) {
            if (abort != nullptr && abort->cancel_requested())
                return;
            horizontal_row(y, work, limit, radius, step, kernel, temporary, averages);
        }
        // From here the destination is written row by row; a stop leaves the rows already done
        // blurred and the later ones untouched.
        for (int y = r.top; y < r.bottom; ++y) {
            if (abort != nullptr && abort->cancel_requested())
                return;
            vertical_row(y, r, work, radius, step, kernel, temporary, averages, at);
        }
    }

private:
    uint64_t mask_at(int x, int y) const
    {
        return row_of<Sample>(*mask, y + mask_shift.y)[x + mask_shift.x];
    }

    // The value that decides and weighs at source pixel (x, y).
    uint64_t m_at(int x, int y) const
    {
        // The constexpr branch also keeps the fourth-sample read out of the masked grey members,
        // whose pixels have just one sample.
        if constexpr (Masked)
            return mask_at(x, y);
        else
            return row_of<Sample>(source, y)[4 * x + 3];
    }

    // Fills one temporary row with weighted averages along x, and beside them the average alpha or
    // mask that vertical_row will use as its tap weight. `y` is a source row; the temporary maps
    // are addressed relative to the corner of `work`.
    void horizontal_row(int y, const ZIntRect& work, const ZIntRect& limit, int radius, int step,
                        const std::vector<uint64_t>& kernel, ZGeneralPixelMap& temporary,
                        ZGeneralPixelMap& averages) const
    {
        const Sample* in = row_of<Sample>(source, y);
        Sample* out = row_of<Sample>(temporary, y - work.top);
        for (int x = work.left; x < work.right; ++x) {
            const Sample* centre = in + static_cast<ptrdiff_t>(x) * per_pixel;
            Sample* o = out + static_cast<ptrdiff_t>(x - work.left) * per_pixel;
            const uint64_t mc = m_at(x, y);
            uint64_t sum[4] = {0, 0, 0, 0};
            uint64_t mask_sum = 0, total = 0;
            // The centre is tested against 0 and not against the threshold, so a faint pixel (say
            // 8-bit alpha 10) is still blurred from stronger neighbours although it does not count
            // as a tap itself.
            if (mc != 0) {
                const int first = std::max(limit.left, x - radius), last = std::min(limit.right - 1, x + radius);
                for (int t = first; t <= last; t += step) {
                    const uint64_t m = m_at(t, y);
                    if (m <= threshold)
                        continue;
                    const Sample* tap = in + static_cast<ptrdiff_t>(t) * per_pixel;
                    // The third sample exists for colour pixels alone, so it must be read only in
                    // the bilateral case.
                    const int64_t d = Kind == Weight::bilateral ? red_difference(tap[2], centre[2]) : 0;
                    // Since t lies within R of x, the index stays in 0 .. 2R.
                    const uint64_t w = tap_weight<Sample, Kind>(kernel[static_cast<size_t>(t - x + radius)], m, d, a);
                    // Without a mask the alpha is averaged as a fourth channel, because the
                    // vertical pass weighs by it. With a mask that slot is reserved for the
                    // averaged mask value.
                    const int channels = Colour ? (Masked ? 3 : 4) : 1;
                    for (int c = 0; c < channels; ++c)
                        sum[c] += w * tap[c];
                    mask_sum += w * m;
                    total += w;
                }
            }
            // Reached when the centre's value is 0, when no tap passed the threshold, or when the
            // weights that did were all truncated to 0. Copying the pixel also avoids a division
            // by zero. The centre's own mask value is stored with it, so a masked-out pixel stays
            // at 0 for the vertical pass.
            if (total == 0) {
                for (int c = 0; c < per_pixel; ++c)
                    o[c] = centre[c];
                store_average(o, averages, x - work.left, y - work.top, mc);
                continue;
            }
            const int channels = Colour ? (Masked ? 3 : 4) : 1;
            // A weighted mean cannot exceed its largest tap, so the result fits the sample type
            // without clamping.
            for (int c = 0; c < channels; ++c)
                o[c] = static_cast<Sample>(sum[c] / total);
            if (Masked)
                store_average(o, averages, x - work.left, y - work.top, mask_sum / total);
        }
    }

    // Masked members keep the mask's (averaged) value beside the horizontal results: in the
    // fourth channel for colour, in the second temporary map for grey.
    static void store_average(Sample* o, ZGeneralPixelMap& averages, int x, int y, uint64_t value)
    {
        if constexpr (Masked && Colour)
            o[3] = static_cast<Sample>(value);
        else if constexpr (Masked)
            row_of<Sample>(averages, y)[x] = static_cast<Sample>(value);
        else
            static_cast<void>(o), static_cast<void>(averages), static_cast<void>(x), static_cast<void>(y),
                static_cast<void>(value);
    }

    // The operands are made signed before subtracting, as an unsigned difference would wrap for a
    // darker tap. For 16-bit samples the division brings the result to 8-bit steps, truncating
    // towards zero: a difference of 300 gives 1. This keeps `a` on the same scale at both depths.
    static int64_t red_difference(uint64_t tap, uint64_t centre)
    {
        const int64_t d = static_cast<int64_t>(tap) - static_cast<int64_t>(centre);
        return sizeof(Sample) == 2 ? d / 257 : d;
    }

    // The vertical pass's value of temporary pixel (x, y) that decides and weighs.
    uint64_t vertical_m(const ZGeneralPixelMap& temporary, const ZGeneralPixelMap& averages, int x, int y) const
    {
        // For colour, the fourth temporary channel holds the averaged alpha or, in masked members,
        // the averaged mask; store_average puts the latter there.
        if constexpr (Colour)
            return row_of<Sample>(temporary, y)[4 * x + 3];
        else
            return row_of<Sample>(averages, y)[x];
    }

    // Averages one temporary column around each pixel of the row and writes the result to the
    // destination. Three coordinate systems meet here: x and y are source positions, tx and ty are
    // relative to `work`, and the output is relative to `at`.
    void vertical_row(int y, const ZIntRect& r, const ZIntRect& work, int radius, int step,
                      const std::vector<uint64_t>& kernel, const ZGeneralPixelMap& temporary,
                      const ZGeneralPixelMap& averages, const ZIntPoint& at) const
    {
        Sample* out = row_of<Sample>(destination, at.y + y - r.top);
        const int ty = y - work.top;
        for (int x = r.left; x < r.right; ++x) {
            const int tx = x - work.left;
            const Sample* here = row_of<Sample>(temporary, ty) + static_cast<ptrdiff_t>(tx) * per_pixel;
            // The untouched source pixel supplies the final alpha and the red that bilateral taps
            // are compared with, so the range term measures distance from the original colour and
            // not from the horizontally blurred one.
            const Sample* centre = row_of<Sample>(source, y) + static_cast<ptrdiff_t>(x) * per_pixel;
            Sample* o = out + static_cast<ptrdiff_t>(at.x + x - r.left) * per_pixel;
            // The averaged grey mask is 0 exactly where the mask itself is 0: the horizontal pass
            // stores 0 there, and any average it forms comes from values above the threshold.
            // Colour members ask the source alpha or the mask directly.
            const uint64_t filtered = Masked && !Colour ? vertical_m(temporary, averages, tx, ty) : m_at(x, y);
            const int channels = Colour ? 3 : 1;
            uint64_t sum[3] = {0, 0, 0};
            uint64_t total = 0;
            if (filtered != 0) {
                const int first = std::max(work.top, y - radius), last = std::min(work.bottom - 1, y + radius);
                for (int t = first; t <= last; t += step) {
                    // Tap weights come from the horizontal averages, not from the source's alpha
                    // or mask, and those averages have to pass the same threshold again.
                    const uint64_t m = vertical_m(temporary, averages, tx, t - work.top);
                    if (m <= threshold)
                        continue;
                    const Sample* tap = row_of<Sample>(temporary, t - work.top) + static_cast<ptrdiff_t>(tx) * per_pixel;
                    const int64_t d = Kind == Weight::bilateral ? red_difference(tap[2], centre[2]) : 0;
                    const uint64_t w = tap_weight<Sample, Kind>(kernel[static_cast<size_t>(t - y + radius)], m, d, a);
                    for (int c = 0; c < channels; ++c)
                        sum[c] += w * tap[c];
                    total += w;
                }
            }
            // With no usable tap the horizontal result stands. Where the alpha or mask is 0 that
            // is the source pixel itself, since the first pass copied it.
            for (int c = 0; c < channels; ++c)
                o[c] = total == 0 ? here[c] : static_cast<Sample>(sum[c] / total);
            // The averaged alpha was needed for weighting alone; the result carries the source's
            // alpha, so edges of transparency do not soften.
            if constexpr (Colour && !Masked)
                o[3] = centre[3];
        }
    }

    // Being a reference to a non-const map, it can be written through from the const vertical_row.
    ZGeneralPixelMap& destination;
    const ZGeneralPixelMap& source;
    const ZGeneralPixelMap* mask;
    ZIntPoint mask_shift;
    int64_t a;
};

// The comparison is false for a NaN, and the second test turns away infinity, for which the kernel
// formula has no usable radius.
bool valid_sigma(double sigma)
{
    return sigma > 0 && std::isfinite(sigma);
}

// Checks what RegionBlur takes for granted and then runs it; on a failed check the map is left
// unchanged. The map must have the source's type because both are addressed with the same sample
// size and pixel layout.
template <typename Sample, Weight Kind, bool Colour, bool Masked>
void region_blur(ZGeneralPixelMap* map, double sigma, double scale, const ZGeneralPixelMap& source,
                 const ZIntRect& region, const ZGeneralPixelMap* mask, const ZIntPoint& mask_origin,
                 const ZIntPoint& origin, ZStatusPanel* abort, int64_t a = 0)
{
    if (map == nullptr || map->type != source.type || !map->has_pixels() || !source.has_pixels() ||
        !valid_sigma(sigma))
        return;
    // Mask samples are read as Sample, so a mask of another sample size would be indexed wrongly.
    if (Masked && (mask == nullptr || !mask->has_pixels() || mask->bytes_per_pixel != int(sizeof(Sample)) ||
                   !mask->is_grey()))
        return;
    // The shift is taken from the region as given, before clipping, so cutting the region does not
    // slide the mask. With region.left = 100 and mask_origin.x = 20 the shift is -80, and source
    // column 100 reads mask column 20.
    const ZIntPoint shift(mask_origin.x - region.left, mask_origin.y - region.top);
    RegionBlur<Sample, Kind, Colour, Masked>(*map, source, mask, shift, a).run(sigma, scale, region, origin, abort);
}

// The result is a divisor in the kernel scales. The 1 for an unusable sigma keeps that division
// defined until region_blur rejects the sigma.
double radius_of(double sigma)
{
    return valid_sigma(sigma) ? std::ceil(sigma) : 1;
}

// The masked bilateral blur: kernel scale unit x a / floor(R / step).
template <typename Sample>
void bilateral(ZGeneralPixelMap* map, double sigma, int a, double unit, const ZGeneralPixelMap& source,
               const ZIntRect& region, const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin,
               const ZIntPoint& origin, ZStatusPanel* abort)
{
    // a <= 0 could divide by zero for a tap as red as the centre.
    if (a <= 0)
        return;
    const double r = radius_of(sigma);
    // The divisor follows the tap step of run(): R = 40 has step 2, so unit 1000 and a = 50 give
    // 1000 x 50 / 20 = 2500. The factor a cancels the division by a + d^2 when d is 0, which keeps
    // the integer weights from vanishing for a large a.
    const double scale = unit * a / std::floor(r / (std::floor(r / 32) + 1));
    region_blur<Sample, Weight::bilateral, true, true>(map, sigma, scale, source, region, &mask, mask_origin, origin,
                                                       abort, a);
}

}  // namespace

// The source's type alone picks the member. A source that is neither BGRA8 nor BGRA16 reaches the
// 16-bit member, whose own check then does nothing.
void ZPixelMapFilter::alpha_blur(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                 const ZIntPoint& origin, ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::BGRA8)
        alpha_blur8(sigma, source, region, origin, abort);
    else
        alpha_blur16(sigma, source, region, origin, abort);
}

void ZPixelMapFilter::alpha_blur8(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                  const ZIntPoint& origin, ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::BGRA8)
        region_blur<uint8_t, Weight::alpha_tent, true, false>(map, sigma, 9000000.0 / radius_of(sigma), source, region,
                                                              nullptr, ZIntPoint(), origin, abort);
}

void ZPixelMapFilter::alpha_blur16(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                   const ZIntPoint& origin, ZStatusPanel* abort)
{
    // The 16-bit scale is much smaller than the 8-bit one: for R = 10 the centre weight is 3500
    // against 900000. Its weights are therefore cut more coarsely by truncation.
    if (source.type == ZGeneralPixelMap::BGRA16)
        region_blur<uint16_t, Weight::alpha_tent, true, false>(map, sigma, 35000.0 / radius_of(sigma), source, region,
                                                               nullptr, ZIntPoint(), origin, abort);
}

void ZPixelMapFilter::alpha_linear_blur(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                        const ZIntPoint& origin, ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::BGRA8)
        alpha_linear_blur8(sigma, source, region, origin, abort);
    else
        alpha_linear_blur16(sigma, source, region, origin, abort);
}

void ZPixelMapFilter::alpha_linear_blur8(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                         const ZIntPoint& origin, ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::BGRA8)
        region_blur<uint8_t, Weight::alpha_linear, true, false>(map, sigma, 9000000.0 / radius_of(sigma), source,
                                                                region, nullptr, ZIntPoint(), origin, abort);
}

void ZPixelMapFilter::alpha_linear_blur16(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                          const ZIntPoint& origin, ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::BGRA16)
        region_blur<uint16_t, Weight::alpha_linear, true, false>(map, sigma, 35000.0 / radius_of(sigma), source,
                                                                 region, nullptr, ZIntPoint(), origin, abort);
}

void ZPixelMapFilter::masked_bilateral_blur(double sigma, int a, const ZGeneralPixelMap& source,
                                            const ZIntRect& region, const ZGeneralPixelMap& mask,
                                            const ZIntPoint& mask_origin, const ZIntPoint& origin, ZStatusPanel* abort)
{
    // The choice follows the mask, while the member called checks the source. Both must have the
    // same depth: a BGRA16 source with an Alpha8 mask goes to the 8-bit member and nothing is
    // written.
    if (mask.type == ZGeneralPixelMap::Alpha8)
        masked_bilateral_blur8(sigma, a, source, region, mask, mask_origin, origin, abort);
    else
        masked_bilateral_blur16(sigma, a, source, region, mask, mask_origin, origin, abort);
}

void ZPixelMapFilter::masked_bilateral_blur8(double sigma, int a, const ZGeneralPixelMap& source,
                                             const ZIntRect& region, const ZGeneralPixelMap& mask,
                                             const ZIntPoint& mask_origin, const ZIntPoint& origin,
                                             ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::BGRA8)
        bilateral<uint8_t>(map, sigma, a, 1000.0, source, region, mask, mask_origin, origin, abort);
}

void ZPixelMapFilter::masked_bilateral_blur16(double sigma, int a, const ZGeneralPixelMap& source,
                                              const ZIntRect& region, const ZGeneralPixelMap& mask,
                                              const ZIntPoint& mask_origin, const ZIntPoint& origin,
                                              ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::BGRA16)
        bilateral<uint16_t>(map, sigma, a, 4000.0, source, region, mask, mask_origin, origin, abort);
}

void ZPixelMapFilter::masked_blur_grey(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                       const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin,
                                       const ZIntPoint& origin, ZStatusPanel* abort)
{
    // As the mask decides here too, an Alpha16 source under an Alpha8 mask leaves the map
    // unchanged.
    if (mask.type == ZGeneralPixelMap::Alpha8)
        masked_blur_grey8(sigma, source, region, mask, mask_origin, origin, abort);
    else
        masked_blur_grey16(sigma, source, region, mask, mask_origin, origin, abort);
}

void ZPixelMapFilter::masked_blur_grey8(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                        const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin,
                                        const ZIntPoint& origin, ZStatusPanel* abort)
{
    // For R = 10 the centre weight is 400000, and the clamp in tap_weight brings it to 199218 for
    // a mask level of 127 or more.
    if (source.type == ZGeneralPixelMap::Alpha8)
        region_blur<uint8_t, Weight::grey_clamped, false, true>(map, sigma, 4000000.0 / radius_of(sigma), source,
                                                                region, &mask, mask_origin, origin, abort);
}

void ZPixelMapFilter::masked_blur_grey16(double sigma, const ZGeneralPixelMap& source, const ZIntRect& region,
                                         const ZGeneralPixelMap& mask, const ZIntPoint& mask_origin,
                                         const ZIntPoint& origin, ZStatusPanel* abort)
{
    if (source.type == ZGeneralPixelMap::Alpha16)
        region_blur<uint16_t, Weight::grey_clamped, false, true>(map, sigma, 15000.0 / radius_of(sigma), source,
                                                                 region, &mask, mask_origin, origin, abort);
}
