/*
 * Learns which colours lie under a brush dab and which lie beside it, then scores a pixel by where
 * its colour falls between the nearest sample of each class. A dab enters through prepare:
 * follow_stroke places the side regions, add_colour turns pixels into counted samples, and prune
 * drops rare or ambiguous ones and tidies the bin lists that foreground_probability searches.
 * Lists and cache rows refer to samples by index, so pruning only unlists a sample and never moves
 * it. prepare_lookups has to run before concurrent lookups because the lazy row reset in
 * sample_distance is a plain fill.
 */
#include "FaceRetouch/Selection/SelectionColourModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Squared distances run from 0 to 3 * 255 * 255 = 195075, so negative values are free to act as
// markers.
constexpr int32_t no_distance = -1;
constexpr int32_t stale_row = -2;

// Floor of the square root, 0 for zero or negative input. The double result may be off by one for
// large values, so the two loops settle it in integers: 35 gives 5, 36 gives 6.
int32_t isqrt(int64_t v)
{
    if (v <= 0)
        return 0;
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return static_cast<int32_t>(r);
}

int32_t colour_distance(const uint8_t* a, const uint8_t* b)
{
    const int32_t d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// A box of corners (cx - r, cy - r) and (cx + r, cy + r), both inclusive, clipped to the map.
ZIntRect clipped_box(int32_t cx, int32_t cy, int32_t r, const ZGeneralPixelMap& map)
{
    // The loops over a ZIntRect stop before right and bottom, hence the + 1 that keeps the
    // inclusive corner.
    ZIntRect box(cx - r, cy - r, cx + r + 1, cy + r + 1);
    box.intersect(ZIntRect(0, 0, map.width, map.height));
    return box;
}

} // namespace

// With equal discs the strict test on disc 2 decides, so a pixel exactly r away is outside: for r
// = 5, offset (3, 4) gives 25, which is not below 25. A disc of radius 0 therefore contains
// nothing. The square is 32-bit, which limits r to 46340.
SamplingRegion SamplingRegion::disc(int32_t cx, int32_t cy, int32_t r)
{
    SamplingRegion region;
    region.cx1 = region.cx2 = cx;
    region.cy1 = region.cy2 = cy;
    region.r1 = region.r2 = r;
    region.r1_sq = region.r2_sq = r * r;
    return region;
}

bool SamplingRegion::contains(int32_t px, int32_t py) const
{
    const int64_t d1 = int64_t(px - cx1) * (px - cx1) + int64_t(py - cy1) * (py - cy1);
    if (d1 > r1_sq)
        return false;
    const int64_t d2 = int64_t(px - cx2) * (px - cx2) + int64_t(py - cy2) * (py - cy2);
    return outside2 ? d2 > r2_sq : d2 < r2_sq;
}

// The distance table is left uninitialised; its rows mean nothing until mark_stale has run over
// the current foreground samples, which prune does first.
SelectionColourModel::SelectionColourModel()
    : distances(std::make_unique_for_overwrite<int32_t[]>(size_t(max_samples) * max_samples))
{
    std::memset(samples, 0, sizeof(samples));
    std::memset(hits, 0, sizeof(hits));
    empty_class(0);
    empty_class(1);
}

SelectionColourModel::~SelectionColourModel() = default;

// Scale should equal 1 << shift, so that an undecided colour (t = 127) comes out as 127, and cap
// should not exceed scale, so that results stay within 0 - 255.
void SelectionColourModel::set_confidence(int32_t shift, int32_t scale, int32_t cap)
{
    confidence_shift = shift;
    confidence_scale = scale;
    confidence_cap = cap;
}

// Ending the lists and zeroing the count is enough: old sample bytes and hits stay but are
// overwritten as indices are handed out again. The bin range keeps its old values until
// update_bin_range.
void SelectionColourModel::empty_class(int c)
{
    count[c] = 0;
    for (int b = 0; b < bin_count; ++b)
        bins[c][b][0] = -1;
}

// The first listed sample that is close enough takes the hit, not the nearest, and its colour does
// not shift. Only the colour's own bin is searched: (100, 100, 100) and (103, 103, 104) are 34
// apart but fall in bins 50 and 51, so they become two samples.
void SelectionColourModel::add_colour(int c, const uint8_t* bgr)
{
    // A full class stops counting altogether: even a colour that matches an existing sample adds
    // no hit.
    if (count[c] >= max_samples)
        return;
    int16_t* list = bins[c][brightness_bin(bgr)];
    int n = 0;
    for (; list[n] != -1; ++n) {
        if (colour_distance(samples[c] + 3 * list[n], bgr) < 36) {
            ++hits[c][list[n]];
            return;
        }
    }
    // The last of the 32 slots is kept for the -1 terminator, so a new colour for a full bin is
    // dropped.
    if (n >= bin_capacity)
        return;
    const int index = count[c]++;
    std::memcpy(samples[c] + 3 * index, bgr, 3);
    hits[c][index] = 1;
    list[n] = static_cast<int16_t>(index);
    list[n + 1] = -1;
}

// Measures three features per pixel: intensity, blue minus intensity and green minus intensity. It
// visits a grid about 20 points wide (a 100 pixel wide rectangle gives step 5, also between rows).
// With no pixel in the region, means and deviations are all 0.
void SelectionColourModel::region_statistics(const ZIntRect& rect, const ZGeneralPixelMap& image,
                                             const SamplingRegion& region, int32_t means[3],
                                             int32_t deviations[3]) const
{
    int64_t sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0}, n = 0;
    if (!rect.is_empty()) {
        const int step = std::max(1, rect.inq_width() / 20);
        for (int y = rect.top; y < rect.bottom; y += step) {
            const uint8_t* row = image.row(y);
            for (int x = rect.left; x < rect.right; x += step) {
                if (!region.contains(x, y))
                    continue;
                const uint8_t* p = row + 4 * x;
                const int32_t i = (p[0] + p[1] + p[2]) / 3;
                const int32_t f[3] = {i, p[0] - i, p[1] - i};
                for (int k = 0; k < 3; ++k) {
                    sum[k] += f[k];
                    squares[k] += int64_t(f[k]) * f[k];
                }
                ++n;
            }
        }
    }
    const int64_t nn = std::max<int64_t>(n, 1);
    for (int k = 0; k < 3; ++k) {
        const int64_t mean = sum[k] / nn;
        means[k] = static_cast<int32_t>(mean);
        // The mean is truncated towards zero, so its square cannot exceed the mean square and the
        // difference is not negative. Values 1 and 2 give mean 1, mean square 5 / 2 = 2 and
        // deviation 1.
        deviations[k] = isqrt(squares[k] / nn - mean * mean);
    }
}

// Writes one entry per foreground row instead of clearing the table. Rows beyond the current count
// stay unmarked, so this must run after the foreground samples have been added.
void SelectionColourModel::mark_stale()
{
    for (int f = 0; f < count[0]; ++f)
        distances[size_t(f) * max_samples] = stale_row;
}

void SelectionColourModel::prepare_lookups()
{
    for (int f = 0; f < count[0]; ++f) {
        int32_t* row = distances.get() + size_t(f) * max_samples;
        // At least one entry is filled even without background samples, otherwise the stale marker
        // in entry 0 would survive.
        if (row[0] == stale_row)
            std::fill(row, row + std::max(count[1], 1), no_distance);
    }
}

int32_t SelectionColourModel::sample_distance(int f, int b) const
{
    int32_t* row = distances.get() + size_t(f) * max_samples;
    std::atomic_ref<int32_t> first(row[0]);
    if (first.load(std::memory_order_relaxed) == stale_row)
        std::fill(row, row + std::max(count[1], 1), no_distance);  // single-threaded callers only
    std::atomic_ref<int32_t> entry(row[b]);
    int32_t d = entry.load(std::memory_order_relaxed);
    if (d == no_distance) {
        d = colour_distance(samples[0] + 3 * f, samples[1] + 3 * b);
        entry.store(d, std::memory_order_relaxed);
    }
    return d;
}

// Unlists samples whose hits are zero, in place: the write position never passes the read
// position. The samples keep their index, so the other lists and the cache rows remain correct.
void SelectionColourModel::compact_bins(int c)
{
    for (int b = 0; b < bin_count; ++b) {
        int16_t* list = bins[c][b];
        int kept = 0;
        for (int k = 0; list[k] != -1; ++k)
            if (hits[c][list[k]] != 0)
                list[kept++] = list[k];
        list[kept] = -1;
    }
}

// An empty class ends with min_bin 128 and max_bin 0; min above max is the sign of emptiness that
// prune and foreground_probability test.
void SelectionColourModel::update_bin_range(int c)
{
    min_bin[c] = bin_count;
    max_bin[c] = 0;
    for (int b = 0; b < bin_count; ++b)
        if (bins[c][b][0] != -1) {
            min_bin[c] = std::min(min_bin[c], b);
            max_bin[c] = b;
        }
}

// Weighted mean of the last 64 contrasts, from weight 65 for the newest down to 2 for the oldest.
// The weights add up to 2144, so a constant history returns its own value.
double SelectionColourModel::inq_smoothed_contrast(int side) const
{
    double sum = 0.0;
    for (int k = 0; k < 64; ++k)
        sum += (65 - k) * side_contrast[side][(contrast_index - k + 64) % 64];
    return sum / 2144.0;
}

void SelectionColourModel::sample_region(int c, const ZGeneralPixelMap& image, const ZIntRect& box,
                                         const SamplingRegion& region, const Dab* mask_test)
{
    if (box.is_empty())
        return;
    int32_t test_value = 0;
    const bool sixteen = mask_test != nullptr && mask_test->mask->type == ZGeneralPixelMap::Alpha16;
    // An adding dab accepts pixels whose mask is 0. Otherwise the value lies halfway between limit
    // and 255: limit 101 gives 255 - 77 = 178. Multiplying by 257 maps it to 16 bits, 255 becoming
    // 65535.
    if (mask_test != nullptr && !mask_test->add) {
        test_value = 255 - (255 - mask_test->limit) / 2;
        if (sixteen)
            test_value *= 257;
    }
    const int step = std::max(1, box.inq_width() / 100);
    for (int y = box.top; y < box.bottom; y += step) {
        const uint8_t* row = image.row(y);
        for (int x = box.left; x < box.right; x += step) {
            if (!region.contains(x, y))
                continue;
            if (mask_test != nullptr) {
                const int32_t m = sixteen ? reinterpret_cast<const uint16_t*>(mask_test->mask->row(y))[x]
                                          : mask_test->mask->row(y)[x];
                // The match is exact, so partly covered mask pixels give no samples in this pass;
                // prepare falls back to an untested pass if none are found.
                if (m != test_value)
                    continue;
            }
            add_colour(c, row + 4 * x);
        }
    }
}

void SelectionColourModel::follow_stroke(const Dab& dab)
{
    const int32_t x = dab.x, y = dab.y, R = dab.outer_radius, r = dab.inner_radius;
    const ZGeneralPixelMap& image = *dab.image;
    // A stroke that turns back swaps the histories of its sides and forgets its path.
    const int last = recent_index, before = (recent_index + 31) % 32;
    // The dot product of the newest move and the one before it: (10, 0) followed by (-3, 1) gives
    // -30, a turn of more than 90 degrees. Sides are defined relative to the direction of travel,
    // so their histories have to trade places with it.
    if (int64_t(y - recent_y[last]) * (recent_y[last] - recent_y[before]) +
            int64_t(x - recent_x[last]) * (recent_x[last] - recent_x[before]) <
        0) {
        for (int k = 0; k < 64; ++k)
            std::swap(side_contrast[0][k], side_contrast[1][k]);
        for (int k = 0; k < 32; ++k) {
            recent_x[k] = recent_x[last];
            recent_y[k] = recent_y[last];
        }
    }
    // Direction from the newest point far enough away (a hundredth of the mask height).
    const int64_t far = int64_t(dab.mask->height / 100) * (dab.mask->height / 100);
    // The loop below tries the 31 newest points; this remaining one serves when none of them is
    // far enough.
    int reference = (recent_index + 1) % 32;  // the oldest
    for (int back = 0; back <= 30; ++back) {
        const int k = (recent_index - back + 32) % 32;
        const int64_t dx = x - recent_x[k], dy = y - recent_y[k];
        if (dx * dx + dy * dy > far) {
            reference = k;
            break;
        }
    }
    const int32_t dx = x - recent_x[reference], dy = y - recent_y[reference];
    // At least 1, so a stroke that has not moved does not divide by zero. Both second discs then
    // sit on the dab centre and each side covers the whole disc.
    const int32_t length = std::max(1, isqrt(int64_t(dx) * dx + int64_t(dy) * dy));
    // The new point overwrites the oldest, which may be the reference, so the direction has to be
    // computed before this.
    recent_index = (recent_index + 1) % 32;
    recent_x[recent_index] = x;
    recent_y[recent_index] = y;
    contrast_index = (contrast_index + 1) % 64;

    int32_t core_mean[3], core_dev[3];
    region_statistics(dab.inner_box, image, SamplingRegion::disc(x, y, r), core_mean, core_dev);
    const int32_t U = R + R / 3;
    const ZIntRect side_box = clipped_box(x, y, U, image);
    for (int s = 0; s < 2; ++s) {
        // Disc 2 is centred 4 R away at right angles to the stroke with radius 3.5 R, so each side
        // starts about half of R from the stroke's line. For R = 30 it begins 15 pixels out and
        // ends at U = 40.
        const int32_t k = s == 0 ? -4 * R : 4 * R;
        SamplingRegion& side = side_regions[s];
        side = SamplingRegion::disc(x, y, U);
        side.cx2 = static_cast<int32_t>(x + int64_t(k) * dy / length);
        side.cy2 = static_cast<int32_t>(y - int64_t(k) * dx / length);
        side.r2 = 3 * R + R / 2;
        side.r2_sq = side.r2 * side.r2;
        double contrast = 0.0;
        if (!side_box.is_empty()) {
            int32_t mean[3], dev[3];
            region_statistics(side_box, image, side, mean, dev);
            double sum = 0.0;
            for (int i = 0; i < 3; ++i) {
                // Differences are measured in units of the smaller deviation, at least 1 to avoid
                // dividing by zero. Deviations 10 and 5 with means 120 and 100 add 5 / 5 + 20 / 5
                // = 5.
                const double d = std::max(1, std::min(dev[i], core_dev[i]));
                sum += std::abs(dev[i] - core_dev[i]) / d + std::abs(mean[i] - core_mean[i]) / d;
            }
            contrast = sum / 6.0;
        }
        side_contrast[s][contrast_index] = contrast;
    }
}

bool SelectionColourModel::prepare(const Dab& dab, SamplingRegion* regions_out)
{
    if (regions_out != nullptr)
        regions_out[0] = regions_out[1] = SamplingRegion();
    // Pixel coordinates index both maps, so their sizes must agree. Returning here leaves the
    // previous classes untouched.
    if (dab.image == nullptr || dab.mask == nullptr || dab.image->type != ZGeneralPixelMap::BGRA8 ||
        dab.image->width != dab.mask->width || dab.image->height != dab.mask->height)
        return false;
    const ZGeneralPixelMap& image = *dab.image;
    const int32_t x = dab.x, y = dab.y, R = dab.outer_radius, r = dab.inner_radius;
    empty_class(1);
    // On other dabs the foreground learnt earlier stays in use. follow_stroke must come before the
    // background sampling, which reads the side regions it sets.
    if (dab.learn) {
        empty_class(0);
        follow_stroke(dab);
    }
    int32_t mean[3], dev[3];
    region_statistics(dab.dab_rect, image, SamplingRegion::disc(x, y, R), mean, dev);
    edge_norm = std::max(6, (dev[0] + dev[1] + dev[2]) / 3);

    if (dab.learn && !dab.inner_box.is_empty()) {
        const ZIntRect& box = dab.inner_box;
        const int step = std::max(1, box.inq_width() / 100);
        const int64_t r2 = int64_t(r) * r;
        for (int py = box.top; py < box.bottom; py += step)
            for (int px = box.left; px < box.right; px += step)
                if (int64_t(px - x) * (px - x) + int64_t(py - y) * (py - y) <= r2)
                    add_colour(0, image.row(py) + 4 * px);
    }

    // Background: first only where the mask holds the test value, then anywhere.
    for (int pass = 0; pass < 2 && count[1] == 0; ++pass) {
        const Dab* test = pass == 0 ? &dab : nullptr;
        if (dab.learn) {
            const double contrast[2] = {inq_smoothed_contrast(0), inq_smoothed_contrast(1)};
            for (int s = 0; s < 2; ++s) {
                // Skips a side only when it is both weak and weaker than the other, so at least
                // one side is sampled: 0.2 and 0.3 skip the first, 0.1 and 0.1 keep both.
                if (contrast[s] < 0.4 && contrast[s] < contrast[1 - s])
                    continue;
                const SamplingRegion& side = side_regions[s];
                sample_region(1, image, clipped_box(side.cx1, side.cy1, isqrt(side.r1_sq), image), side, test);
                if (regions_out != nullptr)
                    regions_out[s] = side;
            }
        } else {
            // The ring runs from just beyond the inner radius to 4 / 3 of the outer one, all round
            // the dab, since no stroke direction is followed here.
            SamplingRegion ring = SamplingRegion::disc(x, y, R + R / 3);
            ring.r2 = r;
            ring.r2_sq = r * r;
            ring.outside2 = true;
            sample_region(1, image, clipped_box(x, y, isqrt(ring.r1_sq), image), ring, test);
            if (regions_out != nullptr)
                regions_out[0] = ring;
        }
    }
    if (count[1] == 0)
        return false;
    return prune(dab.learn);
}

// Compares how densely a sample's own class and the other class surround it in colour space, each
// relative to its class total. Samples in colours that both classes share score low and lose their
// hits; the lists change only at the next compact_bins.
void SelectionColourModel::density_test(int m, double rho, const int64_t total[2])
{
    const int o = 1 - m;
    // U of every listed sample of class m; samples not listed keep 0.
    static thread_local double weight[max_samples];
    std::fill(weight, weight + count[m], 0.0);
    double largest = 0.0;
    for (int b = min_bin[m]; b <= max_bin[m] && b < bin_count; ++b) {
        for (const int16_t* list = bins[m][b]; *list != -1; ++list) {
            const uint8_t* s = samples[m] + 3 * *list;
            int64_t density[2] = {0, 0};
            for (int l = 0; l < 2; ++l) {
                // Only bins within 12 steps are visited, clipped to the class range; an empty
                // class gives lo above hi and adds nothing.
                const int lo = std::max(b - 12, min_bin[l]), hi = std::min(b + 12, max_bin[l]);
                for (int n = lo; n <= hi; ++n)
                    for (const int16_t* t = bins[l][n]; *t != -1; ++t) {
                        const int64_t q = colour_distance(s, samples[l] + 3 * *t);
                        // A hit counts fully at distance 0 and half at squared distance 576, that
                        // is 24 levels apart. The integer division drops fractions.
                        density[l] += int64_t(hits[l][*t]) * 576 / (q + 576);
                    }
            }
            const double own = double(density[m]) / double(total[m]);
            const double other = double(density[o]) / double(total[o]);
            double u = own / other;
            // No colour of the other class nearby makes the ratio infinite or not a number; it
            // then takes the cap of 4, the clearest score.
            if (!std::isfinite(u) || u == 0.0)
                u = 4.0;
            u = std::min(4.0, u);
            weight[*list] = u;
            largest = std::max(largest, u);
        }
    }
    // A weighted mean of the best score and 1: with rho 0.9, a best of 4 gives 3.7. If the best is
    // below 1 the floor lies above it (0.5 gives 0.55), so the whole class is dropped and prune
    // returns false.
    const double floor = rho * largest + (1.0 - rho);
    for (int i = 0; i < count[m]; ++i)
        if (weight[i] < floor)
            hits[m][i] = 0;
}

bool SelectionColourModel::prune(bool learn)
{
    // Sample indices may now stand for new colours, so distances cached for the previous dab must
    // not be read.
    mark_stale();
    for (int c = 0; c < 2; ++c) {
        int64_t sum = 0;
        for (int i = 0; i < count[c]; ++i)
            sum += hits[c][i];
        const int64_t mu = sum / std::max(count[c], 1);
        // Drops samples with under a quarter of the mean hits: a mean of 20 removes those below 5,
        // while a mean under 4 removes none.
        for (int i = 0; i < count[c]; ++i)
            if (hits[c][i] < mu / 4)
                hits[c][i] = 0;
        compact_bins(c);
        update_bin_range(c);
    }
    // The class totals of the density tests are those after the first pruning: the
    // background's test measures against the foreground as it was before its own test,
    // not as the foreground's test left it.
    int64_t total[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < count[c]; ++i)
            total[c] += hits[c][i];
    if (learn)
        density_test(0, 0.99, total);
    density_test(1, 0.9, total);
    for (int c = 0; c < 2; ++c) {
        if (count[c] == 0)
            return false;
        compact_bins(c);
        update_bin_range(c);
        if (min_bin[c] > max_bin[c])
            return false;
        // Gaps inside the range take a copy of the nearest bin that holds samples now.
        bool filled[bin_count];
        // Recorded before any copying, so that a gap is filled from a bin with its own samples and
        // not from another copy.
        for (int b = 0; b < bin_count; ++b)
            filled[b] = bins[c][b][0] != -1;
        for (int q = min_bin[c] + 1; q < max_bin[c]; ++q) {
            if (filled[q])
                continue;
            for (int d = 1; d < bin_count; ++d) {
                // The brighter bin wins a tie: with bins 10 and 14 filled, 11 copies 10 while 12
                // and 13 copy 14. Both ends of the range are filled, so a source is found.
                const int source = q + d < bin_count && filled[q + d] ? q + d : (q - d >= 0 && filled[q - d] ? q - d : -1);
                if (source >= 0) {
                    std::memcpy(bins[c][q], bins[c][source], sizeof(bins[c][q]));
                    break;
                }
            }
        }
    }
    return true;
}

int SelectionColourModel::foreground_probability(const uint8_t* row, int column) const
{
    const uint8_t* p = row + 4 * column;
    const int bin = brightness_bin(p);
    int best[2] = {-1, -1};
    for (int c = 0; c < 2; ++c) {
        if (min_bin[c] > max_bin[c])
            continue;
        // Colours darker or brighter than the class use its end bin. As prune has filled the gaps,
        // one bin per class is enough to find a sample.
        const int b = std::clamp(bin, min_bin[c], max_bin[c]);
        int32_t nearest = 262144;
        for (const int16_t* list = bins[c][b]; *list != -1; ++list) {
            const int32_t d = colour_distance(samples[c] + 3 * *list, p);
            if (d < nearest) {
                nearest = d;
                best[c] = *list;
            }
        }
    }
    // With no background sample everything counts as foreground, and this is tested first, so it
    // also answers when both classes are empty.
    if (best[1] < 0)
        return 255;
    if (best[0] < 0)
        return 0;
    const int32_t u = sample_distance(best[0], best[1]);
    // Both nearest samples have the same colour, so there is no direction to measure along: the
    // answer is neutral, and the division below is avoided.
    if (u == 0)
        return 127;
    const uint8_t* f = samples[0] + 3 * best[0];
    const uint8_t* g = samples[1] + 3 * best[1];
    int64_t dot = 0;
    for (int k = 0; k < 3; ++k)
        dot += int64_t(p[k] - g[k]) * (f[k] - g[k]);
    // Position of the colour projected on the line from background (0) to foreground (255).
    // Between greys 100 and 200, grey 150 gives 255 * 15000 / 30000 = 127.
    const int64_t t = std::clamp<int64_t>(255 * dot / u, 0, 255);
    // Pulls t towards 127 when the two samples are close together. With the default confidence and
    // u of 950 or more, t = 255 gives 251648 >> 10 = 245 and t = 0 gives 9; a smaller u narrows
    // this span.
    return static_cast<int>((std::min<int64_t>(u, confidence_cap) * (t - 127) + int64_t(confidence_scale) * 127) >>
                            confidence_shift);
}
