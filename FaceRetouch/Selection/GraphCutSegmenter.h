#pragma once

#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ZGeneralPixelMap;
class ZPixelMapPyramid;
class SelectionColourModel;
struct SamplingRegion;
namespace Gc::Flow::Grid {
template <std::size_t N, class TFLOW, class TTCAP, class TCAP, std::uint8_t MASK>
class Kohli;
}

// A brush that paints dabs into a grey selection mask (8-bit or 16-bit) lying over a
// photograph. A dab is a soft circular stamp; it is computed against a base mask that holds
// the selection as it was when the stroke began, so that overlapping dabs of one stroke
// take the larger value instead of adding up.
//
// A smart dab learns foreground colours under the brush core and background colours beside
// it (SelectionColourModel) and weighs the stamp, pixel by pixel, by the probability that the
// pixel's colour is foreground, so the selection stops at colour edges; adding, it never
// rises above `limit`. A smart dab needs the photograph's pyramid (BGRA8): without one it
// changes nothing.
class GraphCutSegmenter
{
public:
    // The three images belong to the caller; mask and base mask have the size and pixel type
    // (0 or 1) of the pyramid's level 0. The pyramid may be null.
    GraphCutSegmenter(ZGeneralPixelMap* mask, ZGeneralPixelMap* base_mask, ZPixelMapPyramid* pyramid);
    ~GraphCutSegmenter();
    GraphCutSegmenter(const GraphCutSegmenter&) = delete;
    GraphCutSegmenter& operator=(const GraphCutSegmenter&) = delete;

    // Stamp radius trunc((smart ? size x 1.2 : size x 1.5) - hardness / 3), core radius
    // trunc(max(1, size x hardness)), weight trunc(strength x 255). The stamp is rebuilt only
    // when its radius or hardness changes.
    void set_brush(double size, double hardness, double strength, bool smart, bool refine);
    // Nonzero adds to the selection, 0 erases.
    void set_value(int mode) { paint_mode = mode; }
    // Replaces the three images (same rules as the constructor) and chooses the level again.
    void set_images(ZGeneralPixelMap* mask, ZGeneralPixelMap* base_mask, ZPixelMapPyramid* pyramid);
    void set_pyramid(ZPixelMapPyramid* pyramid);
    void set_mask(ZGeneralPixelMap* map) { mask = map; }
    void set_base_mask(ZGeneralPixelMap* map) { base_mask = map; }
    // The confidence scale of the smart dabs: shift trunc(ln(x^2)), scale 2^shift, cap
    // scale x 950 / 1024.
    void set_confidence_scale(double x);
    int inq_confidence_shift() const { return confidence_shift; }
    int inq_confidence_scale() const { return confidence_scale; }
    int inq_confidence_cap() const { return confidence_cap; }
    // Takes back a previewed dab: copies the base mask into the mask over the box of the
    // outer radius around (x, y), clipped to the mask, and unites that box into `changed`.
    void restore_around(ZIntRect& changed, int x, int y);
    // Copies the mask into the base mask over the accumulated rectangle (ends a stroke).
    void commit_changes();
    // The whole mask into the base mask, the whole base mask into the mask.
    void commit_all();
    void revert_all();
    // Both masks become 255 - v (65535 - v for 16-bit masks).
    void invert_masks();
    // One dab centred on pixel (x, y), rows counted from the top. Unites the dab's
    // rectangle (clipped to the mask) into `changed` and returns it; a dab that changes
    // nothing (a smart dab off the image, without a pyramid or without background colours)
    // returns an empty rectangle and leaves `changed` alone. `regions_out`, when given,
    // receives the two regions a smart dab took background colours from.
    ZIntRect fill_region(int x, int y, ZIntRect& changed, bool learn, SamplingRegion* regions_out = nullptr);
    // Unites the rectangle into the accumulated rectangle.
    void set_rect(const ZIntRect& rect) { changed_rect.unite(rect); }
    // Replaces the accumulated rectangle (an empty one starts afresh) and returns it.
    ZIntRect& inq_rect(const ZIntRect& rect)
    {
        changed_rect = rect;
        return changed_rect;
    }
    const ZIntRect& inq_changed_rect() const { return changed_rect; }

    int inq_width() const;
    int inq_height() const;
    void inq_bounds(ZIntRect& out) const;
    int inq_outer_radius() const { return outer_radius; }
    int inq_inner_radius() const { return inner_radius; }
    int inq_strength() const { return strength; }
    int inq_paint_mode() const { return paint_mode; }
    bool is_smart() const { return smart; }
    bool is_refine() const { return refine; }
    // The pyramid level a refinement would work on: the first whose height is at most 512.
    int inq_level() const { return level; }
    // The stamp: (2 x outer radius + 1) pixels square, 8-bit grey; null before set_brush.
    const ZGeneralPixelMap* inq_stamp() const { return stamp.get(); }
    // The foreground probability v (0 - 255) and the brush weight w (0 - 255) combined as
    // independent odds, scaled to `full` (255 or 65535): v w full / (v w + (255 - v)(255 - w)),
    // truncated; 0 where both odds are 0.
    static int64_t combine_odds(int64_t v, int64_t w, int64_t full)
    {
        const int64_t c = v * w, denominator = c + (255 - v) * (255 - w);
        return denominator > 0 ? c * full / denominator : 0;
    }
    // Smart dabs follow colour edges.
    static bool follows_colour_edges() { return true; }
    // The colour model of the smart dabs.
    const SelectionColourModel& inq_colour_model() const { return *model; }

    // Refinement of a smart dab (with `refine` set): a minimum cut of the dab's box at
    // `inq_level()` on an 8-connected grid whose arcs weaken with the colour difference
    // (edge weight of a normalised squared difference index 0 .. 1023), softened into
    // the refined map that the dab then paints. The solver's misuse exceptions pass.
    static int refine_edge_weight(int index);
    bool refine_dab(int x, int y, int mask_max, bool learn);
    // Large holes of the selection (in erase mode: large islands, on the inverted mask),
    // searched at the first pyramid level of at most 512 x 512 pixels: up to four
    // 4-connected regions below the threshold, each larger than a four-hundredth of that
    // level, kept `inq_holes_border()` level pixels off its edges. find_holes must run
    // again after any change of the mask.
    static constexpr int max_holes = 4;
    void find_holes();
    // The marker of a hole at full resolution: its deepest cell nearest its centre, at one
    // eighth of the search level; the seed when the hole does not show there.
    void inq_hole_marker(int index, int& x, int& y);
    // Selects hole `index` in the mask, widened softly by the border; with `commit` the
    // base mask becomes the new mask. An index that names no hole does nothing.
    void fill_hole(int index, bool commit);
    int inq_holes_count() const { return holes_count; }
    int inq_holes_level() const { return holes_level; }
    int inq_holes_border() const { return holes_border; }
    int inq_holes_threshold() const { return holes_threshold; }
    const ZIntPoint& inq_hole_seed(int k) const { return region_seeds[k]; }
    const ZGeneralPixelMap* inq_hole_map(int k) const { return region_maps[k].get(); }

    // The last refinement: its map at the level, and the dab box aligned to that level.
    const ZGeneralPixelMap* inq_refined() const { return refined.get(); }
    const ZIntRect& inq_refine_rect() const { return refine_rect; }

    // Highest value, in 8-bit units, that an adding smart dab may write; callers set it.
    int32_t limit = 255;

private:
    void choose_level();
    // The stamp at `origin` (its top-left corner) over `rect`, held under `cap` (in 8-bit
    // units) when adding unless it is negative.
    void paint_plain(const ZIntRect& rect, int origin_x, int origin_y, int cap);
    // The stamp weighed by the foreground probability of each pixel of the photograph.
    void paint_weighted(const ZIntRect& rect, int origin_x, int origin_y);
    template <class Sample>
    void paint_weighted_typed(const ZIntRect& rect, int origin_x, int origin_y);

    // Grows a hole of `source` (below the threshold) into `target` (below 255, set to
    // 255) from (x, y), inside the border; answers the pixels filled.
    int64_t grow_hole(ZGeneralPixelMap& target, ZGeneralPixelMap& source, int x, int y);
    int collect_holes(ZGeneralPixelMap& scratch, ZGeneralPixelMap& level_mask);

    std::unique_ptr<SelectionColourModel> model;
    std::unique_ptr<ZGeneralPixelMap> region_maps[max_holes];
    ZIntPoint region_seeds[max_holes];
    int32_t holes_level = 0;
    int32_t holes_threshold = 128;
    int32_t holes_border = 1;
    int32_t holes_count = 0;
    std::unique_ptr<Gc::Flow::Grid::Kohli<2, int, int, int, 0>> solver;
    std::unique_ptr<ZGeneralPixelMap> refined;
    ZIntRect refine_rect;
    std::unique_ptr<ZGeneralPixelMap> stamp;
    double stamp_hardness = -1.0;
    int32_t outer_radius = 0;
    int32_t inner_radius = 1;
    int32_t paint_mode = 0;
    int32_t strength = 0;
    bool smart = true;
    bool learn = false;
    bool refine = false;
    int32_t confidence_shift = 10;
    int32_t confidence_cap = 950;
    int32_t confidence_scale = 1024;
    ZIntRect changed_rect;
    ZIntRect dab_rect;
    ZGeneralPixelMap* mask = nullptr;
    ZGeneralPixelMap* base_mask = nullptr;
    ZPixelMapPyramid* pyramid = nullptr;
    int32_t level = 0;
};
