/*
 * Smooths an 8-bit matte while keeping it sharp along the colour edges of a BGRA8 guide picture: a
 * pixel counts for more the nearer it is and the closer its guide colour is to the centre's.
 * smooth checks the maps, derives the tap spacing from sigma and mix, and runs one pass, or a
 * coarse and a fine one. Each pass is split into bands of rows, and each band is filtered
 * horizontally into a scratch buffer, then vertically into the output. Radius, weights, step and
 * colour constant are members set before a pass and only read by its threads, so one object cannot
 * serve two smooth calls at once.
 */
#include "SkinHairFinder/Matting/MatteSmartBlur.h"

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Core/ZParallelFailure.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kBands = 8;

uint32_t colour_distance2(const uint8_t* a, const uint8_t* b)
{
    const int db = int(a[0]) - int(b[0]);
    const int dg = int(a[1]) - int(b[1]);
    const int dr = int(a[2]) - int(b[2]);
    return uint32_t(db * db + dg * dg + dr * dr);
}

// Works on the horizontally smoothed colours; widening to 64 bits first keeps the differences
// signed.
uint32_t colour_distance2(const uint32_t* a, const uint32_t* b)
{
    const int64_t db = int64_t(a[0]) - b[0];
    const int64_t dg = int64_t(a[1]) - b[1];
    const int64_t dr = int64_t(a[2]) - b[2];
    return uint32_t(db * db + dg * dg + dr * dr);
}

// Compares whole address ranges from first to last row, so two views side by side in the same rows
// also count as sharing; that costs only an unneeded copy.
bool shares_pixels(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b)
{
    if (a.data == nullptr || b.data == nullptr)
        return false;
    const uint8_t* a_end = a.data + static_cast<ptrdiff_t>(a.stride) * std::max(a.height - 1, 0) +
                           static_cast<ptrdiff_t>(a.width) * a.bytes_per_pixel;
    const uint8_t* b_end = b.data + static_cast<ptrdiff_t>(b.stride) * std::max(b.height - 1, 0) +
                           static_cast<ptrdiff_t>(b.width) * b.bytes_per_pixel;
    return a.data < b_end && b.data < a_end;
}

} // namespace

// The lower limit on sigma keeps the radius at 1 or more, and so both divisions below defined.
void MatteSmartBlur::set_sigma(double sigma)
{
    const float s = static_cast<float>(std::max(sigma, 0.001));
    radius = static_cast<int>(std::ceil(s));
    const float s2 = s * s;
    // Entry radius + d holds the weight of distance d as an integer. For sigma 2 the radius is 2
    // and the weights are 11156, 34364, 50000, 34364, 11156.
    weights.assign(static_cast<size_t>(2 * radius + 1), 0);
    for (int i = 0; i <= 2 * radius; ++i) {
        const int d = i - radius;
        weights[static_cast<size_t>(i)] =
            static_cast<int32_t>(std::exp(-1.5 * double(d * d) / double(s2)) * double(100000 / radius));
    }
}

// Small areas stay on one thread. Splitting starts at 17 rows, so each of the bands has at least
// two.
int MatteSmartBlur::band_count(const ZIntRect& guide_rect)
{
    return guide_rect.inq_height() <= 16 || guide_rect.inq_width() <= 256 ? 1 : kBands;
}

void MatteSmartBlur::smooth(const ZGeneralPixelMap& guide, const ZIntRect& guide_rect, const ZGeneralPixelMap& matte,
                            const ZIntRect& matte_rect, ZGeneralPixelMap& output, const ZIntPoint& origin,
                            double sigma, int colour_constant)
{
    // Unsuitable maps or empty rectangles leave the output as it was, without a report.
    if (guide.type != ZGeneralPixelMap::BGRA8 || matte.type != ZGeneralPixelMap::Alpha8 ||
        output.type != ZGeneralPixelMap::Alpha8 || !guide.has_pixels() || !matte.has_pixels() ||
        !output.has_pixels() || guide_rect.is_empty() || matte_rect.is_empty())
        return;
    // At least 1, so that the divisor K + distance is never zero, even for equal colours.
    colour_k = std::max(colour_constant, 1);
    const double s = std::max(sigma, 0.001);
    // (1 − mix) × 0.3 + mix × 0.2, rounded to nine places so that the program's mixes give
    // exactly 0.5, 0.24 and 0.4 (in binary the plain sum for mix −2 falls just below 0.5).
    const double b = std::round(((1.0 - mix) * 0.3 + mix * 0.2) * 1e9) / 1e9;
    // With mix −2 and sigma 8 this is 8 × 0.5 = 4; a factor just below 0.5 would truncate to 3.
    const int e = std::max(1, static_cast<int>(std::trunc(std::ceil(s) * b)));
    step = e;

    // Bands read rows of the matte around their own: smoothing in place reads a copy.
    std::unique_ptr<ZGeneralPixelMap> copy;
    const ZGeneralPixelMap* input = &matte;
    if (shares_pixels(matte, output)) {
        copy = std::make_unique<ZGeneralPixelMap>(matte);
        input = copy.get();
    }

    // Neighbouring taps leave no gaps, so a single pass with the full sigma is enough.
    if (e == 1) {
        set_sigma(s);
        filter_region(guide, guide_rect, *input, matte_rect, output, origin);
        return;
    }
    // Both rectangles grow alike, as far as both maps allow, so they still correspond.
    const int grow_left = std::min({e, guide_rect.left, matte_rect.left});
    // The growth e equals the radius of the second pass, so every coarse pixel that pass reads has
    // been filtered; without it, cleared pixels would bleed into the border. A rectangle that
    // overhangs a map gives a negative growth and is trimmed.
    const int grow_top = std::min({e, guide_rect.top, matte_rect.top});
    const int grow_right = std::min({e, guide.width - guide_rect.right, input->width - matte_rect.right});
    const int grow_bottom = std::min({e, guide.height - guide_rect.bottom, input->height - matte_rect.bottom});
    const ZIntRect guide_wide(guide_rect.left - grow_left, guide_rect.top - grow_top, guide_rect.right + grow_right,
                              guide_rect.bottom + grow_bottom);
    const ZIntRect matte_wide(matte_rect.left - grow_left, matte_rect.top - grow_top, matte_rect.right + grow_right,
                              matte_rect.bottom + grow_bottom);
    // Laid out in the matte's coordinates, so the second pass can use matte_rect unchanged.
    ZGeneralPixelMap coarse(input->width, input->height, ZGeneralPixelMap::Alpha8);
    coarse.clear();
    // The coarse pass takes sparse taps and the fine one evens out their pattern. For sigma 8 and
    // e = 4 the first has sigma 6.8, radius 7 and taps at −7, −3, 1 and 5; the second, with mix
    // −2, has radius 4 and step 2.
    set_sigma(s - 0.3 * e);
    filter_region(guide, guide_wide, *input, matte_wide, coarse, matte_wide.inq_top_left());
    set_sigma(e);
    step = std::max(1, static_cast<int>(std::trunc(e * b)));
    filter_region(guide, guide_rect, coarse, matte_rect, output, origin);
}

void MatteSmartBlur::filter_region(const ZGeneralPixelMap& guide, const ZIntRect& guide_rect,
                                   const ZGeneralPixelMap& matte, const ZIntRect& matte_rect, ZGeneralPixelMap& output,
                                   const ZIntPoint& origin) const
{
    const int bands = band_count(guide_rect);
    // One buffer per band, so that threads never write to the same one.
    std::vector<std::vector<uint32_t>> scratch(static_cast<size_t>(bands));
    if (bands == 1) {
        filter_band(guide, guide_rect, matte, matte_rect, output, origin, scratch[0]);
        return;
    }
    const int h = guide_rect.inq_height();
    // An exception must not leave an OpenMP loop body, so it is held here and rethrown after the
    // loop.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int k = 0; k < bands; ++k)
        failure.run([&] {
            // Multiplying before dividing makes the bands meet without gaps: 100 rows split at 0,
            // 12, 25, 37 and so on up to 100.
            const int first = k * h / bands;
            const int last = (k + 1) * h / bands;
            const ZIntRect g(guide_rect.left, guide_rect.top + first, guide_rect.right, guide_rect.top + last);
            const ZIntRect m(matte_rect.left, matte_rect.top + first, matte_rect.right, matte_rect.top + last);
            filter_band(guide, g, matte, m, output, ZIntPoint(origin.x, origin.y + first), scratch[static_cast<size_t>(k)]);
        });
    failure.rethrow_if_failed();
}

// Only the top-left corner of matte_rect matters here; the extent comes from guide_rect, clipped
// to where both maps have pixels.
void MatteSmartBlur::filter_band(const ZGeneralPixelMap& guide, const ZIntRect& guide_rect,
                                 const ZGeneralPixelMap& matte, const ZIntRect& matte_rect, ZGeneralPixelMap& output,
                                 const ZIntPoint& origin, std::vector<uint32_t>& scratch) const
{
    if (guide_rect.is_empty() || weights.empty())
        return;
    // Guide pixels whose matte pixel exists: the columns and rows taps may read.
    const int dx = matte_rect.left - guide_rect.left;
    const int dy = matte_rect.top - guide_rect.top;
    const int cx0 = std::max(0, -dx), cx1 = std::min(guide.width, matte.width - dx);
    const int ry0 = std::max(0, -dy), ry1 = std::min(guide.height, matte.height - dy);
    const int left = std::max(guide_rect.left, cx0), right = std::min(guide_rect.right, cx1);
    const int top = std::max(guide_rect.top, ry0), bottom = std::min(guide_rect.bottom, ry1);
    if (right <= left || bottom <= top)
        return;
    const int R = radius;
    // Vertical taps reach R rows beyond the band. Each band computes these rows itself, so it
    // waits for no neighbour and the result does not depend on the number of bands.
    const int hr_top = std::max(ry0, top - R), hr_bottom = std::min(ry1, bottom + R);
    const int width = right - left;
    // Four values per pixel: smoothed blue, green, red and matte.
    scratch.assign(static_cast<size_t>(hr_bottom - hr_top) * static_cast<size_t>(width) * 4, 0);
    const uint64_t K = static_cast<uint64_t>(colour_k);

    // Horizontal: smoothed colour and matte of every pixel of the band and R rows around it.
    for (int y = hr_top; y < hr_bottom; ++y) {
        const uint8_t* g = guide.row(y);
        const uint8_t* m = matte.row(y + dy);
        uint32_t* out = scratch.data() + static_cast<size_t>(y - hr_top) * static_cast<size_t>(width) * 4;
        for (int x = left; x < right; ++x, out += 4) {
            const uint8_t* centre = g + 4 * x;
            uint64_t sw = 0, sb = 0, sg = 0, sr = 0, sm = 0;
            const int last = std::min(cx1 - 1, x + R);
            // Taps start at the left end of the reach, not at the centre, so with a step above 1
            // the centre pixel itself may be passed over.
            for (int k = std::max(cx0, x - R); k <= last; k += step) {
                const uint8_t* p = g + 4 * k;
                // Equal colours keep the full distance weight. With K = 100 and a difference of 10
                // in each channel (squared distance 300) a quarter remains: 34364 becomes 8591.
                const uint64_t w = uint64_t(weights[static_cast<size_t>(k - x + R)]) * K / (K + colour_distance2(p, centre));
                sw += w;
                sb += w * p[0];
                sg += w * p[1];
                sr += w * p[2];
                sm += w * m[k + dx];
            }
            if (sw > 0) {
                out[0] = uint32_t(sb / sw);
                out[1] = uint32_t(sg / sw);
                out[2] = uint32_t(sr / sw);
                out[3] = uint32_t(sm / sw);
            } else {
                // Integer division can bring every weight to zero when all taps differ strongly
                // from the centre; the pixel then keeps its own values.
                out[0] = centre[0];
                out[1] = centre[1];
                out[2] = centre[2];
                out[3] = m[x + dx];
            }
        }
    }
    // Vertical, into the output.
    const size_t row_span = static_cast<size_t>(width) * 4;
    for (int y = top; y < bottom; ++y) {
        // Measured from the unclipped guide_rect, so clipping does not shift the result; pixels
        // falling outside the output are skipped.
        const int oy = origin.y + y - guide_rect.top;
        if (oy < 0 || oy >= output.height)
            continue;
        uint8_t* o = output.row(oy);
        const uint32_t* centre_row = scratch.data() + static_cast<size_t>(y - hr_top) * row_span;
        for (int x = left; x < right; ++x) {
            const int ox = origin.x + x - guide_rect.left;
            if (ox < 0 || ox >= output.width)
                continue;
            const size_t column = static_cast<size_t>(x - left) * 4;
            const uint32_t* centre = centre_row + column;
            uint64_t sw = 0, sm = 0;
            const int last = std::min(hr_bottom - 1 - y, R);
            // The limits keep the taps inside the scratch rows. They cut the reach short only at
            // the edge of the maps, not where two bands meet.
            for (int d = std::max(hr_top - y, -R); d <= last; d += step) {
                const uint32_t* p = centre + static_cast<ptrdiff_t>(d) * static_cast<ptrdiff_t>(row_span);
                // Compares the horizontally smoothed colours, not the guide's own pixels.
                const uint64_t w = uint64_t(weights[static_cast<size_t>(R + d)]) * K / (K + colour_distance2(p, centre));
                sw += w;
                sm += w * p[3];
            }
            o[ox] = static_cast<uint8_t>(sw > 0 ? sm / sw : centre[3]);
        }
    }
}
