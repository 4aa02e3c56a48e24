// Large holes of the selection (large islands in erase mode): found at the pyramid level of
// at most 512 x 512 pixels, marked for display at one eighth of that, and filled on request.

#include "FaceRetouch/Selection/GraphCutSegmenter.h"

#include <algorithm>

#include "AuthoringTools/BodySculpting/ImageOperations/SoftMaxInternal.h"
#include "FaceRetouch/Selection/ScanlineFloodFill.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

// The level of a pyramid over a map of w x h whose area is at most 512 x 512.
int holes_level_for(int64_t w, int64_t h)
{
    // The area decides, not the sides, so 1024 x 256 stays at level 0. A 4000 x 3000 map halves to
    // 2000 x 1500, 1000 x 750 and 500 x 375 (187,500 cells), which is level 3.
    int level = 0;
    while (w * h > 262144) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        ++level;
    }
    return level;
}

// An 8-bit copy of a level of a pyramid over the grey map (16-bit maps keep the high byte).
ZGeneralPixelMap level_copy(ZGeneralPixelMap& map, int level)
{
    ZPixelMapPyramid pyramid(map, true, false);
    const ZGeneralPixelMap& at = pyramid.inq_level(level);
    return at.type == ZGeneralPixelMap::Alpha8 ? ZGeneralPixelMap(at) : ZGeneralPixelMap(at, ZGeneralPixelMap::Alpha8);
}

// Both masks of one grey type and size.
bool masks_match(const ZGeneralPixelMap* a, const ZGeneralPixelMap* b)
{
    return a && b && a->has_pixels() && a->type == b->type && a->width == b->width && a->height == b->height &&
           (a->type == ZGeneralPixelMap::Alpha8 || a->type == ZGeneralPixelMap::Alpha16);
}

bool is_grey(const ZGeneralPixelMap* map)
{
    return map && map->has_pixels() && (map->type == ZGeneralPixelMap::Alpha8 || map->type == ZGeneralPixelMap::Alpha16);
}

} // namespace

// The border is kept by flooding views inset by it on every side, which is why the seed shifts by
// the border too: with border 3 and width 500 the view spans columns 3 to 496. The answer is 0
// when the border leaves no cells, or when the seed lies outside the view or is not below the
// threshold.
int64_t GraphCutSegmenter::grow_hole(ZGeneralPixelMap& target, ZGeneralPixelMap& source, int x, int y)
{
    const int b = holes_border;
    const ZIntRect inner(b, b, target.width - b, target.height - b);
    if (inner.right <= inner.left || inner.bottom <= inner.top)
        return 0;
    ZGeneralPixelMap target_view = ZGeneralPixelMap::view_of(target, inner);
    ZGeneralPixelMap source_view = ZGeneralPixelMap::view_of(source, inner);
    return fill_below(target_view, source_view, x - b, y - b, holes_threshold, 255, 1);
}

// `scratch` gathers every region grown, small ones too, so no region is counted twice. At 500 x
// 375 a hole needs more than 468 cells. Maps and seeds from the returned count on may still hold
// an earlier run's results.
int GraphCutSegmenter::collect_holes(ZGeneralPixelMap& scratch, ZGeneralPixelMap& level_mask)
{
    scratch.clear();
    const int b = holes_border, w = level_mask.width, h = level_mask.height;
    const int64_t large = int64_t(w) * h / 400;
    int k = 0;
    for (int y = b; y < h - b && k < max_holes; ++y)
        for (int x = b; x < w - b && k < max_holes; ++x) {
            // A seed must be exactly 0, although the growth from it takes in every connected cell
            // below the threshold.
            if (level_mask.row(y)[x] != 0 || scratch.row(y)[x] != 0)
                continue;
            if (grow_hole(scratch, level_mask, x, y) > large) {
                // Only this hole is raised to 255 in its map, so that subtracting the mask later
                // isolates it; `scratch` cannot serve, as it holds the other regions as well.
                region_maps[k] = std::make_unique<ZGeneralPixelMap>(level_mask);
                region_seeds[k] = ZIntPoint(x, y);
                grow_hole(*region_maps[k], level_mask, x, y);
                ++k;
            }
        }
    return k;
}

// Erase mode inverts the mask in place and must invert it back before returning; the region maps
// are flipped with it to keep the mask's polarity. inq_hole_marker and fill_hole invert by the
// paint mode they find, so the mode must not change between the calls.
void GraphCutSegmenter::find_holes()
{
    if (!is_grey(mask))
        return;
    const bool erase = paint_mode == 0;
    if (erase)
        mask->invert_values();
    holes_level = holes_level_for(mask->width, mask->height);
    ZGeneralPixelMap level_mask = level_copy(*mask, holes_level);
    ZGeneralPixelMap scratch(level_mask.width, level_mask.height, ZGeneralPixelMap::Alpha8);
    // Core radius 40 at level 3 gives 5 + 1 = 6 level pixels; the added 1 keeps the border from
    // reaching 0.
    holes_border = (inner_radius >> holes_level) + 1;
    holes_threshold = 128;
    holes_count = collect_holes(scratch, level_mask);
    if (holes_count > 1) {
        // The highest threshold that still tells the same holes apart; 128 when none does.
        bool found = false;
        // Tries 255, 247 and so on down to 7. A high threshold can merge neighbouring holes and so
        // lower the count, which is all that is compared. Each try overwrites maps and seeds,
        // hence the new collection at 128 when none fits. fill_hole grows with the threshold left
        // here.
        for (int threshold = 255; threshold >= 7 && !found; threshold -= 8) {
            holes_threshold = threshold;
            found = collect_holes(scratch, level_mask) == holes_count;
        }
        if (!found) {
            holes_threshold = 128;
            collect_holes(scratch, level_mask);
        }
    }
    if (erase) {
        for (int k = 0; k < holes_count; ++k)
            region_maps[k]->invert_values();
        mask->invert_values();
    }
}

void GraphCutSegmenter::inq_hole_marker(int index, int& x, int& y)
{
    x = y = 0;
    if (index < 0 || index >= holes_count || !region_maps[index] || !is_grey(mask))
        return;
    const int L = holes_level;
    const bool erase = paint_mode == 0;
    // The region map is already at the search level, so three more halvings bring it to the scale
    // the mask reaches at L + 3.
    ZGeneralPixelMap region = level_copy(*region_maps[index], 3);
    ZGeneralPixelMap coarse = level_copy(*mask, L + 3);
    if (erase) {
        region.invert_values();
        coarse.invert_values();
    }
    const int w = std::min(region.width, coarse.width), h = std::min(region.height, coarse.height);
    int64_t sum = 0, sum_x = 0, sum_y = 0;
    int largest = 0;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // Outside the hole the two maps should nearly cancel, so the difference measures how
            // much of the cell the hole fills and weighs the centroid.
            const int d = int(region.row(i)[j]) - int(coarse.row(i)[j]);
            sum += d;
            sum_x += int64_t(j) * d;
            sum_y += int64_t(i) * d;
            largest = std::max(largest, d);
        }
    if (sum == 0) {
        // The hole does not show at this level: its seed, at full resolution.
        x = (region_seeds[index].x << L) + ((1 << L) >> 1);
        y = (region_seeds[index].y << L) + ((1 << L) >> 1);
        return;
    }
    const int cx = static_cast<int>(sum_x / sum), cy = static_cast<int>(sum_y / sum);
    int mx = cx, my = cy;
    bool found = false;
    // Squares widen around the centroid until one contains a cell of the largest difference; a
    // ring-shaped hole, whose centroid lies outside it, thus still gets its marker on the hole.
    for (int k = 0; k < std::max(w, h) && !found; ++k)
        for (int i = std::max(cy - k, 0); i <= std::min(cy + k, h - 1) && !found; ++i)
            for (int j = std::max(cx - k, 0); j <= std::min(cx + k, w - 1); ++j)
                if (int(region.row(i)[j]) - int(coarse.row(i)[j]) == largest) {
                    mx = j;
                    my = i;
                    found = true;
                    break;
                }
    // The added half cell centres the marker: with L = 3, cell 5 starts at 320 and gives 352.
    x = (mx << (L + 3)) + (1 << (L + 2));
    y = (my << (L + 3)) + (1 << (L + 2));
}

// The hole is grown afresh from its seed and the threshold find_holes left, not read from the
// region map. In erase mode both masks are inverted first and must be inverted back at the end, so
// nothing may return in between.
void GraphCutSegmenter::fill_hole(int index, bool commit)
{
    if (index < 0 || index >= holes_count || !masks_match(mask, base_mask))
        return;
    const bool erase = paint_mode == 0;
    if (erase)
        invert_masks();
    ZGeneralPixelMap level_mask = level_copy(*mask, holes_level);
    ZGeneralPixelMap hole(level_mask.width, level_mask.height, ZGeneralPixelMap::Alpha8);
    hole.clear();
    grow_hole(hole, level_mask, region_seeds[index].x, region_seeds[index].y);
    // Widened softly by the border before it is written.
    BodySculpting::SoftMaxInternalTyped<unsigned char> widen(1);
    widen.setup(holes_border, 1.0);
    widen.mode = 0;
    ZGeneralPixelMap soft(hole.width, hole.height, ZGeneralPixelMap::Alpha8);
    widen.soft_max(hole, ZIntRect(0, 0, hole.width, hole.height), soft, ZIntPoint(0, 0));
    ZGeneralPixelMap scaled(mask->width, mask->height, mask->type);
    resample_nearest(scaled, soft);
    ZGeneralPixelMap temporary;
    ZGeneralPixelMap* target = base_mask;
    // Without a commit the loop below writes its second output to a throwaway map: the mask gains
    // the hole while the base mask keeps the state to return to.
    if (!commit) {
        temporary = ZGeneralPixelMap(*base_mask);
        target = &temporary;
    }
    const bool sixteen = mask->type == ZGeneralPixelMap::Alpha16;
    // Any nonzero softened value selects the pixel fully; elsewhere the mask stays and is copied
    // to the target. A mask value of 90 becomes 255 under a softened 3 and stays 90 under 0.
    for (int i = 0; i < mask->height; ++i) {
        if (sixteen) {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(scaled.row(i));
            uint16_t* m = reinterpret_cast<uint16_t*>(mask->row(i));
            uint16_t* t = reinterpret_cast<uint16_t*>(target->row(i));
            for (int j = 0; j < mask->width; ++j)
                t[j] = s[j] != 0 ? (m[j] = 65535) : m[j];
        } else {
            const uint8_t* s = scaled.row(i);
            uint8_t* m = mask->row(i);
            uint8_t* t = target->row(i);
            for (int j = 0; j < mask->width; ++j)
                t[j] = s[j] != 0 ? (m[j] = 255) : m[j];
        }
    }
    if (erase)
        invert_masks();
}
