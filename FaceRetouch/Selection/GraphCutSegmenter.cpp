#include "FaceRetouch/Selection/GraphCutSegmenter.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

#include <algorithm>
#include <cmath>

GraphCutSegmenter::GraphCutSegmenter(ZGeneralPixelMap* mask_in, ZGeneralPixelMap* base_mask_in,
                                     ZPixelMapPyramid* pyramid_in)
    : mask(mask_in), base_mask(base_mask_in), pyramid(pyramid_in)
{
    choose_level();
}

GraphCutSegmenter::~GraphCutSegmenter() = default;

int GraphCutSegmenter::inq_width() const { return mask ? mask->width : 0; }
int GraphCutSegmenter::inq_height() const { return mask ? mask->height : 0; }

void GraphCutSegmenter::choose_level()
{
    // Each level halves both sides, rounding up; counted without building the levels.
    level = 0;
    if (!pyramid)
        return;
    int64_t h = pyramid->inq_height();
    while (h > 512) {
        h = (h + 1) / 2;
        ++level;
    }
}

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
    confidence_shift = static_cast<int32_t>(std::log(x * x));
    confidence_shift = std::clamp(confidence_shift, 0, 30);
    confidence_scale = int32_t(1) << confidence_shift;
    confidence_cap = static_cast<int32_t>(int64_t(confidence_scale) * 950 / 1024);
}

// Both maps must match for a block copy between them.
static bool masks_match(const ZGeneralPixelMap* a, const ZGeneralPixelMap* b)
{
    return a && b && a->type == b->type && a->width == b->width && a->height == b->height &&
           (a->type == ZGeneralPixelMap::Alpha8 || a->type == ZGeneralPixelMap::Alpha16);
}

void GraphCutSegmenter::restore_around(ZIntRect& changed, int x, int y)
{
    if (!masks_match(mask, base_mask))
        return;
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
    ZIntRect box = changed_rect;
    box.intersect(ZIntRect(0, 0, mask->width, mask->height));
    if (box.is_empty())
        return;
    base_mask->copy_region(*mask, box, box.inq_top_left(), false);
}

void GraphCutSegmenter::set_brush(double size, double hardness, double strength_in, bool smart_in,
                                  bool refine_in)
{
    refine = refine_in;
    inner_radius = static_cast<int32_t>(std::max(1.0, size * hardness));
    const int32_t g = std::max(0, static_cast<int32_t>((smart_in ? size * 1.2 : size * 1.5) - hardness / 3.0));
    if (!stamp || g != outer_radius || hardness != stamp_hardness) {
        outer_radius = g;
        stamp_hardness = hardness;
        const int side = 2 * g + 1;
        stamp = std::make_unique<ZGeneralPixelMap>(side, side, 0);
        const double h = (g + hardness / 3.0) / 1.5;
        const double power = 4.0 * hardness * hardness + 1.0;
        for (int i = 0; i < side; ++i) {
            uint8_t* row = stamp->row(i);
            for (int j = 0; j < side; ++j) {
                const double d2 = double((i - g) * (i - g) + (j - g) * (j - g));
                const double q = h > 0.0 ? d2 / (h * h) : (d2 > 0.0 ? HUGE_VAL : 0.0);
                row[j] = static_cast<uint8_t>(255.0 * std::exp(-2.0 * std::pow(q, power)));
            }
        }
    }
    strength = static_cast<int32_t>(strength_in * 255.0);
    smart = smart_in;
}

ZIntRect GraphCutSegmenter::fill_region(int x, int y, ZIntRect& changed, bool learn_in)
{
    learn = learn_in;
    if (!mask || !base_mask || !stamp)
        return ZIntRect();
    const ZIntRect bounds(0, 0, mask->width, mask->height);
    dab_rect = ZIntRect(x - outer_radius, y - outer_radius, x + outer_radius + 1, y + outer_radius + 1);
    dab_rect.intersect(bounds);
    if (dab_rect.is_empty())
        return ZIntRect();
    // Without the colour model a smart dab is the plain stamp held under `limit`.
    paint_plain(dab_rect, x - outer_radius, y - outer_radius, smart ? limit : -1);
    changed.unite(dab_rect);
    return dab_rect;
}

void GraphCutSegmenter::paint_plain(const ZIntRect& rect, int origin_x, int origin_y, int cap)
{
    if (mask->type != base_mask->type || mask->width != base_mask->width ||
        mask->height != base_mask->height)
        return;
    const int64_t s = strength;
    const bool add = paint_mode != 0;
    if (mask->type == 0) {
        const int64_t top = cap < 0 ? 255 : std::clamp(cap, 0, 255);
        const int64_t pixels = int64_t(rect.inq_width()) * rect.inq_height();
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
        for (int i = rect.top; i < rect.bottom; ++i) {
            const uint8_t* u_row = stamp->row(i - origin_y);
            const uint8_t* b_row = base_mask->row(i);
            uint8_t* m_row = mask->row(i);
            for (int j = rect.left; j < rect.right; ++j) {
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
