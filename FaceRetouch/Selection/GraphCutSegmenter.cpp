/*
 * Paints a selection mask with a round brush, either by the brush stamp alone or weighted by how
 * well each pixel's colour fits a learned foreground. Two maps carry the state: base_mask holds
 * the committed selection and mask the one being painted. Dabs are computed from base_mask and
 * merged into mask by maximum or minimum, so overlapping dabs do not add up until a commit copies
 * mask back. set_brush must run before fill_region, which needs the stamp. A smart dab then passes
 * through the colour model, the optional refinement and the weighted painting, in that order.
 */
#include "FaceRetouch/Selection/GraphCutSegmenter.h"

#include "FaceRetouch/Selection/SelectionColourModel.h"
#include "MachineLearning/Gc/Flow/Grid/Kohli.h"

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

#include <algorithm>
#include <cmath>

// The masks and the pyramid are borrowed and may be null; the colour model, the solver and the
// refined map are owned here.
GraphCutSegmenter::GraphCutSegmenter(ZGeneralPixelMap* mask_in, ZGeneralPixelMap* base_mask_in,
                                     ZPixelMapPyramid* pyramid_in)
    : model(std::make_unique<SelectionColourModel>()),
      solver(std::make_unique<Gc::Flow::Grid::Kohli<2, int, int, int, 0>>()),
      refined(std::make_unique<ZGeneralPixelMap>()),
      mask(mask_in), base_mask(base_mask_in), pyramid(pyramid_in)
{
    choose_level();
}

// Defaulted here, where the owned types are complete, as deleting them requires.
GraphCutSegmenter::~GraphCutSegmenter() = default;

int GraphCutSegmenter::inq_width() const { return mask ? mask->width : 0; }
int GraphCutSegmenter::inq_height() const { return mask ? mask->height : 0; }

void GraphCutSegmenter::inq_bounds(ZIntRect& out) const
{
    out = base_mask ? ZIntRect(0, 0, base_mask->width, base_mask->height) : ZIntRect();
}

// The level depends on the image height, so it has to be chosen again with every new pyramid.
void GraphCutSegmenter::set_pyramid(ZPixelMapPyramid* pyramid_in)
{
    pyramid = pyramid_in;
    choose_level();
}

void GraphCutSegmenter::choose_level()
{
    // Each level halves both sides, rounding up; counted without building the levels.
    level = 0;
    if (!pyramid)
        return;
    int64_t h = pyramid->inq_height();
    // Only the height counts: 3000 goes to 1500, 750 and 375, which gives level 3. Rounding up
    // matters for odd sizes, as 1025 becomes 513 and needs a second halving.
    while (h > 512) {
        h = (h + 1) / 2;
        ++level;
    }
}

// Swaps the borrowed images only; the brush, its stamp and changed_rect stay as they were.
void GraphCutSegmenter::set_images(ZGeneralPixelMap* mask_in, ZGeneralPixelMap* base_mask_in,
                                   ZPixelMapPyramid* pyramid_in)
{
    mask = mask_in;
    base_mask = base_mask_in;
    pyramid = pyramid_in;
    choose_level();
}

void GraphCutSegmenter::set_confidence_scale(double x)
{
    // The shift is the natural logarithm of x squared, cut to a whole number: x = 10 gives 4.6, so
    // shift 4, scale 16 and cap 16 x 950 / 1024 = 14. The clamp to 30 keeps the scale within 32
    // bits.
    confidence_shift = static_cast<int32_t>(std::log(x * x));
    confidence_shift = std::clamp(confidence_shift, 0, 30);
    confidence_scale = int32_t(1) << confidence_shift;
    confidence_cap = static_cast<int32_t>(int64_t(confidence_scale) * 950 / 1024);
    model->set_confidence(confidence_shift, confidence_scale, confidence_cap);
}

// Both maps must match for a block copy between them.
static bool masks_match(const ZGeneralPixelMap* a, const ZGeneralPixelMap* b)
{
    // When this fails, because of a missing map or a different type or size, the copying methods
    // below return without an error.
    return a && b && a->type == b->type && a->width == b->width && a->height == b->height &&
           (a->type == ZGeneralPixelMap::Alpha8 || a->type == ZGeneralPixelMap::Alpha16);
}

void GraphCutSegmenter::restore_around(ZIntRect& changed, int x, int y)
{
    if (!masks_match(mask, base_mask))
        return;
    // The box is half open, hence the + 1, and covers the whole stamp of the current brush.
    // Outside the image it becomes empty and `changed` is left alone.
    ZIntRect box(x - outer_radius, y - outer_radius, x + outer_radius + 1, y + outer_radius + 1);
    box.intersect(ZIntRect(0, 0, mask->width, mask->height));
    if (box.is_empty())
        return;
    mask->copy_region(*base_mask, box, box.inq_top_left(), false);
    changed.unite(box);
}

void GraphCutSegmenter::commit_changes()
{
    if (!masks_match(mask, base_mask))
        return;
    // Clipped on a copy; changed_rect itself is neither narrowed nor cleared here.
    ZIntRect box = changed_rect;
    box.intersect(ZIntRect(0, 0, mask->width, mask->height));
    if (box.is_empty())
        return;
    base_mask->copy_region(*mask, box, box.inq_top_left(), false);
}

void GraphCutSegmenter::commit_all()
{
    if (masks_match(mask, base_mask))
        base_mask->copy_region(*mask, ZIntRect(0, 0, mask->width, mask->height), ZIntPoint(0, 0), false);
}

void GraphCutSegmenter::revert_all()
{
    if (masks_match(mask, base_mask))
        mask->copy_region(*base_mask, ZIntRect(0, 0, mask->width, mask->height), ZIntPoint(0, 0), false);
}

void GraphCutSegmenter::invert_masks()
{
    // Both maps are inverted together so that the committed and the painted state still belong to
    // each other.
    for (ZGeneralPixelMap* map : {base_mask, mask})
        if (map && (map->type == ZGeneralPixelMap::Alpha8 || map->type == ZGeneralPixelMap::Alpha16))
            map->invert_values();
}

void GraphCutSegmenter::set_brush(double size, double hardness, double strength_in, bool smart_in,
                                  bool refine_in)
{
    refine = refine_in;
    inner_radius = static_cast<int32_t>(std::max(1.0, size * hardness));
    // The stamp reaches past the nominal size to hold its soft rim: size 100 and hardness 0.5 give
    // 149 for the plain brush and 119 for the smart one.
    const int32_t g = std::max(0, static_cast<int32_t>((smart_in ? size * 1.2 : size * 1.5) - hardness / 3.0));
    // Building the stamp costs a power and an exponential per pixel, so it is redone only when the
    // radius or the hardness changes. Strength and smart mode do not affect its pixels and are
    // stored every time.
    if (!stamp || g != outer_radius || hardness != stamp_hardness) {
        outer_radius = g;
        stamp_hardness = hardness;
        const int side = 2 * g + 1;
        stamp = std::make_unique<ZGeneralPixelMap>(side, side, 0);
        const double h = (g + hardness / 3.0) / 1.5;
        // Hardness 0 gives power 1, a plain bell curve; hardness 1 gives power 5, a flat top with
        // a steep edge. At distance h the stamp is 34 whatever the hardness, since 255 x exp(-2) =
        // 34.5.
        const double power = 4.0 * hardness * hardness + 1.0;
        for (int i = 0; i < side; ++i) {
            uint8_t* row = stamp->row(i);
            for (int j = 0; j < side; ++j) {
                const double d2 = double((i - g) * (i - g) + (j - g) * (j - g));
                // With radius 0 and hardness 0, h is 0; the centre then still gets 255 instead of
                // the result of 0 / 0.
                const double q = h > 0.0 ? d2 / (h * h) : (d2 > 0.0 ? HUGE_VAL : 0.0);
                row[j] = static_cast<uint8_t>(255.0 * std::exp(-2.0 * std::pow(q, power)));
            }
        }
    }
    strength = static_cast<int32_t>(strength_in * 255.0);
    smart = smart_in;
}

ZIntRect GraphCutSegmenter::fill_region(int x, int y, ZIntRect& changed, bool learn_in, SamplingRegion* regions_out)
{
    learn = learn_in;
    // Both entries are cleared first, so an early return leaves the caller with empty regions and
    // not old ones. The early returns also leave `changed` as it was.
    if (regions_out)
        regions_out[0] = regions_out[1] = SamplingRegion();
    if (!mask || !base_mask || !stamp)
        return ZIntRect();
    if (!masks_match(mask, base_mask))
        return ZIntRect();
    const ZIntRect bounds(0, 0, mask->width, mask->height);
    dab_rect = ZIntRect(x - outer_radius, y - outer_radius, x + outer_radius + 1, y + outer_radius + 1);
    dab_rect.intersect(bounds);
    if (smart) {
        ZIntRect inner(x - inner_radius, y - inner_radius, x + inner_radius + 1, y + inner_radius + 1);
        inner.intersect(bounds);
        if (inner.is_empty() || dab_rect.is_empty())
            return ZIntRect();
        // The colours come from the photograph's full resolution; without it nothing is painted.
        if (!pyramid || pyramid->inq_width() != mask->width || pyramid->inq_height() != mask->height)
            return ZIntRect();
        const ZGeneralPixelMap& image = pyramid->inq_level(0);
        if (image.type != ZGeneralPixelMap::BGRA8)
            return ZIntRect();
        SelectionColourModel::Dab dab;
        dab.image = &image;
        dab.mask = mask;
        dab.x = x;
        dab.y = y;
        dab.outer_radius = outer_radius;
        dab.inner_radius = inner_radius;
        dab.inner_box = inner;
        dab.dab_rect = dab_rect;
        dab.learn = learn;
        dab.add = paint_mode != 0;
        dab.limit = limit;
        if (!model->prepare(dab, regions_out))
            return ZIntRect();
        // The refinement has to come before the painting, which reads the refined map in place of
        // the stamp; if it fails, nothing is painted.
        if (refine && !refine_dab(x, y, mask->type == ZGeneralPixelMap::Alpha16 ? 65535 : 255, learn))
            return ZIntRect();
        // The origin is the corner of the unclipped dab, so the stamp stays aligned at the image
        // border: with x = 5 and radius 20 it is -15, and image column 0 reads stamp column 15.
        paint_weighted(dab_rect, x - outer_radius, y - outer_radius);
    } else {
        if (dab_rect.is_empty())
            return ZIntRect();
        // The -1 means no cap, so `limit` affects the smart brush only.
        paint_plain(dab_rect, x - outer_radius, y - outer_radius, -1);
    }
    changed.unite(dab_rect);
    return dab_rect;
}

void GraphCutSegmenter::paint_weighted(const ZIntRect& rect, int origin_x, int origin_y)
{
    // Concurrent lookups then only ever store a distance, never reset a row.
    model->prepare_lookups();
    if (mask->type == ZGeneralPixelMap::Alpha8)
        paint_weighted_typed<uint8_t>(rect, origin_x, origin_y);
    else if (mask->type == ZGeneralPixelMap::Alpha16)
        paint_weighted_typed<uint16_t>(rect, origin_x, origin_y);
}

// Photographs above this many pixels are weighed on every second row and column.
static constexpr int64_t sparse_weighting_pixels = 4000000;

template <class Sample>
void GraphCutSegmenter::paint_weighted_typed(const ZIntRect& rect_in, int origin_x, int origin_y)
{
    constexpr bool sixteen = sizeof(Sample) == 2;
    constexpr int64_t full = sixteen ? 65535 : 255;
    const ZGeneralPixelMap& image = pyramid->inq_level(0);
    const int W = mask->width, H = mask->height;
    const bool sparse = int64_t(image.width) * image.height > sparse_weighting_pixels;
    ZIntRect rect = rect_in;
    const int step = sparse ? 2 : 1;
    int first_row = rect.top, first_column = rect.left;
    if (sparse) {
        // The computed grid lies on even image rows and columns, wherever the dab starts: a top of
        // 7 moves to 8. Overlapping dabs therefore compute the same pixels.
        first_row = rect.top + (rect.top & 1);
        first_column = rect.left + (rect.left & 1);
        rect.bottom = std::min(H - 1, rect.bottom + 1);
    }
    const int64_t s = strength;
    const bool add = paint_mode != 0;
    const int64_t cap = int64_t(std::clamp(limit, 0, 255)) * (sixteen ? 257 : 1);
    const bool learning = learn;
    const SelectionColourModel& colours = *model;
    // The refined dab reads the cut at the refinement's level instead of the stamp.
    const bool refining = refine && refined->has_pixels();
    const int L = level;
    const int64_t P = int64_t(1) << L;
    const int refined_width = std::max(refined->width, 1), refined_height = std::max(refined->height, 1);
    // Rounded up and counted beforehand, so that the parallel loop runs over a plain index: rows 8
    // to 18 in steps of 2 give (11 + 1) / 2 = 6.
    const int rows = rect.bottom > first_row ? (rect.bottom - first_row + step - 1) / step : 0;
    const int64_t pixels = int64_t(rows) * std::max(0, rect.inq_width()) / step;
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    for (int k = 0; k < rows; ++k) {
        const int i = first_row + k * step;
        // The row below the dab that the sparse rule adds lies beyond the stamp.
        if (!refining && i - origin_y >= stamp->height)
            continue;
        const uint8_t* u_row = refining ? nullptr : stamp->row(i - origin_y);
        const Sample* b_row = reinterpret_cast<const Sample*>(base_mask->row(i));
        Sample* m_row = reinterpret_cast<Sample*>(mask->row(i));
        const uint8_t* photo = image.row(i);
        // The refined map's rows around this row, and the row phase.
        const int dy = i - refine_rect.top;
        // The shift picks the refined row and the low bits give the position between two rows: at
        // level 3, dy = 13 is row 1 with phase 5 of 8. The clamps repeat the last row at the
        // border.
        const int map_row = std::min(dy >> L, refined_height - 1), next_row = std::min(map_row + 1, refined_height - 1);
        const int64_t b = dy & (P - 1);
        for (int j = first_column; j < rect.right; j += step) {
            const int64_t m = m_row[j];
            // A pixel already at the end of its range cannot move further, so the colour lookup is
            // spared.
            if (add ? m == full : m == 0)
                continue;
            int64_t w;
            if (refining) {
                // Bilinear along the row first, then between the rows.
                const int dx = j - refine_rect.left;
                const int col = std::min(dx >> L, refined_width - 1), next_col = std::min(col + 1, refined_width - 1);
                const int64_t a = dx & (P - 1);
                const uint8_t* r0 = refined->row(map_row);
                const uint8_t* r1 = refined->row(next_row);
                const int64_t t0 = ((P - a) * r0[col] + a * r0[next_col]) >> L;
                const int64_t t1 = ((P - a) * r1[col] + a * r1[next_col]) >> L;
                w = ((P - b) * t0 + b * t1) >> L;
                if (w == 0)
                    continue;
                // A full weight sets the pixel to full scale or zero at once, without colour
                // model, strength or cap.
                if (w >= 255) {
                    m_row[j] = static_cast<Sample>(add ? full : 0);
                    continue;
                }
            } else {
                const int64_t u = u_row[j - origin_x];
                if (u == 0)
                    continue;
                // Without learning, stamp values above 128 count as 128, so the centre of the
                // brush weighs no more than its half-strength ring.
                w = learning || u <= 128 ? u : 128;
            }
            const int64_t p = combine_odds(colours.foreground_probability(photo, j), w, full);
            const int64_t bs = b_row[j];
            if (add) {
                // In 8 bits p = 200 at strength 128 adds 100, so a base of 50 becomes 150. The
                // minimum applies the cap, and the outer maximum keeps an earlier, stronger dab.
                m_row[j] = static_cast<Sample>(std::max(m, std::min(p * s / 256 + bs, cap)));
            } else {
                const int64_t g = (p * s) >> 8;
                // Subtraction also starts from the base, stops at 0 and keeps the lower of the old
                // and new value; the cap plays no part.
                m_row[j] = static_cast<Sample>(std::min(m, bs > g ? bs - g : int64_t(0)));
            }
        }
    }
    if (!sparse)
        return;
    // Fill in: odd columns of the computed rows, then the odd rows, from their neighbours.
    const int column_end = std::min(W - 1, rect.right);
    const int first_odd_column = rect.left + 1 - (rect.left & 1);
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    for (int k = 0; k < rows; ++k) {
        Sample* m_row = reinterpret_cast<Sample*>(mask->row(first_row + k * step));
        int j = first_odd_column;
        // Stopping before the last image column keeps j + 1 inside the row. Neighbours of 100 and
        // 200 give (12700 + 25600) >> 8 = 149.
        for (; j < column_end; j += 2)
            m_row[j] = static_cast<Sample>((127 * int64_t(m_row[j - 1]) + 128 * int64_t(m_row[j + 1])) >> 8);
        // An odd last column has no right neighbour, so it repeats the left one.
        if (j == W - 1 && j < rect_in.right)
            m_row[j] = m_row[j - 1];
    }
    const int row_end = std::min(H - 1, rect.bottom);
    const int first_odd_row = rect.top + 1 - (rect.top & 1);
    const int odd_rows = row_end > first_odd_row ? (row_end - first_odd_row + 1) / 2 : 0;
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    // Runs after the column pass because it reads whole even rows, odd columns included. Each pass
    // of the loop writes one odd row and reads only even ones.
    for (int k = 0; k < odd_rows; ++k) {
        const int i = first_odd_row + 2 * k;
        const Sample* above = reinterpret_cast<const Sample*>(mask->row(i - 1));
        const Sample* below = reinterpret_cast<const Sample*>(mask->row(i + 1));
        Sample* m_row = reinterpret_cast<Sample*>(mask->row(i));
        for (int j = rect.left; j < rect.right; ++j)
            m_row[j] = static_cast<Sample>((127 * int64_t(above[j]) + 128 * int64_t(below[j])) >> 8);
    }
    int last = first_odd_row + 2 * odd_rows;
    // An odd last image row has nothing below it and copies the row above. The test uses rect_in
    // because rect.bottom was limited to H - 1 earlier.
    if (last == H - 1 && last < rect_in.bottom && last >= 1) {
        const Sample* above = reinterpret_cast<const Sample*>(mask->row(last - 1));
        Sample* m_row = reinterpret_cast<Sample*>(mask->row(last));
        for (int j = rect.left; j < rect.right; ++j)
            m_row[j] = above[j];
    }
}

void GraphCutSegmenter::paint_plain(const ZIntRect& rect, int origin_x, int origin_y, int cap)
{
    if (mask->type != base_mask->type || mask->width != base_mask->width ||
        mask->height != base_mask->height)
        return;
    const int64_t s = strength;
    const bool add = paint_mode != 0;
    if (mask->type == 0) {
        // A negative cap stands for full scale. It limits adding only.
        const int64_t top = cap < 0 ? 255 : std::clamp(cap, 0, 255);
        const int64_t pixels = int64_t(rect.inq_width()) * rect.inq_height();
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
        for (int i = rect.top; i < rect.bottom; ++i) {
            const uint8_t* u_row = stamp->row(i - origin_y);
            const uint8_t* b_row = base_mask->row(i);
            uint8_t* m_row = mask->row(i);
            for (int j = rect.left; j < rect.right; ++j) {
                // The product is in 256ths of a mask step, so below 256 it would change nothing.
                // Stamp 200 at strength 128 gives 25600 >> 8 = 100.
                const int64_t o = u_row[j - origin_x] * s;
                if (o < 256)
                    continue;
                const int64_t g = o >> 8;
                const int64_t bs = b_row[j];
                const int64_t m = m_row[j];
                if (add)
                    m_row[j] = static_cast<uint8_t>(std::max(m, std::min(bs + g, top)));
                else
                    m_row[j] = static_cast<uint8_t>(std::min(m, bs > g ? bs - g : int64_t(0)));
            }
        }
    } else if (mask->type == 1) {
        const int64_t top = cap < 0 ? 65535 : int64_t(std::clamp(cap, 0, 255)) * 257;
        const int64_t pixels = int64_t(rect.inq_width()) * rect.inq_height();
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
        for (int i = rect.top; i < rect.bottom; ++i) {
            const uint8_t* u_row = stamp->row(i - origin_y);
            const uint16_t* b_row = reinterpret_cast<const uint16_t*>(base_mask->row(i));
            uint16_t* m_row = reinterpret_cast<uint16_t*>(mask->row(i));
            for (int j = rect.left; j < rect.right; ++j) {
                // No shift here: stamp times strength reaches 65025, which already spans nearly
                // the whole 16-bit range.
                const int64_t g = u_row[j - origin_x] * s;
                if (g == 0)
                    continue;
                const int64_t bs = b_row[j];
                const int64_t m = m_row[j];
                if (add)
                    m_row[j] = static_cast<uint16_t>(std::max(m, std::min(bs + g, top)));
                else
                    m_row[j] = static_cast<uint16_t>(std::min(m, bs > g ? bs - g : int64_t(0)));
            }
        }
    }
}
