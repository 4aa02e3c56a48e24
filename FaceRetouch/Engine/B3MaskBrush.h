#pragma once

#include <cstdint>
#include <memory>

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntRect.h"

class GraphCutSegmenter;
class ZGeneralPixelMap;
class ZPixelMapPyramid;

// The brush that paints the engine's skin and hair masks, following the photograph's
// edges. It joins one edited mask and one guide image (the photograph) to a
// `GraphCutSegmenter`, which grows or shrinks the mask around each dab.
//
// The brush keeps the edited mask as it was before the current stroke (the segmenter
// computes its dabs against it and undo regions are cut from it), a BGRA8 working copy of
// the guide with a pyramid over it, the last brush position and settings, and the
// rectangles changed by the current and the accumulated strokes.
//
// Positions are in the mask's pixel coordinates. Mask and guide belong to the caller and
// must outlive their use here; everything runs on the caller's thread.
class B3MaskBrush
{
public:
    B3MaskBrush();
    ~B3MaskBrush();
    B3MaskBrush(const B3MaskBrush&) = delete;
    B3MaskBrush& operator=(const B3MaskBrush&) = delete;

    // The guide image (BGRA8 or BGRA16); drops the working copy and its pyramid, which are
    // rebuilt when next needed.
    void set_guide(const ZGeneralPixelMap* guide);
    // Builds the working copy of the guide and its pyramid when missing.
    void ensure_guide_copy();
    // Takes `mask` as the edited mask at brush scale `scale`: copies it as the
    // before-stroke mask and makes a new segmenter over the two and the guide's pyramid.
    void start(ZGeneralPixelMap* mask, double scale);
    // Points the brush (and its segmenter) at another mask of the same size.
    void set_mask(ZGeneralPixelMap* mask);

    // Begins a stroke on `mask` at `position` (restarting the brush when the mask changed
    // or nothing is set up yet). `value` non-zero adds to the mask, 0 erases; `opacity` and
    // `strength` are fractions; `size` and `hardness` in pixels; `mode` non-zero follows
    // the photograph's colour edges.
    void begin_stroke(ZGeneralPixelMap* mask, const ZDoublePoint& position, double value, double opacity, double size,
                      double hardness, int mode, double strength);
    // Continues the stroke to `position` with dabs spaced by the brush size, the last on
    // `position`; unites what they changed into `changed`. `add` makes the first dab learn
    // the colours under the brush.
    void stroke_to(const ZDoublePoint& position, ZIntRect& changed, bool add);
    // A hover preview: takes back the dab at the last position, then paints one at
    // `position` with the given settings.
    void move_brush(ZGeneralPixelMap* mask, const ZDoublePoint& position, double value, double opacity, double size,
                    double hardness, ZIntRect& changed, int mode, bool add, double strength);
    // Takes back the dab at the last position.
    void erase_footprint(ZIntRect& changed);
    // Hands out the rectangle changed since the last call and adds it to the accumulated
    // rectangle (which restarts from it after end_stroke).
    void take_stroke_rect(ZIntRect& out);
    void end_stroke() { in_stroke = 0; }
    // The before-stroke pixels of the accumulated rectangle as a new map (null when nothing
    // was changed), then makes the strokes so far the new before-stroke state.
    void take_undo_region(std::unique_ptr<ZGeneralPixelMap>& pixels, ZIntRect& rect);
    // Exchanges `saved` with the block of `target` at `place` (its own inverse: calling it
    // again redoes). The edited mask's before-stroke copy follows the exchange.
    void restore_region(ZGeneralPixelMap* saved, ZGeneralPixelMap* target, const ZIntPoint& place);
    // The whole mask becomes the segmenter's working rectangle and the accumulated one.
    void reset_rect();
    // Converts the guide into its working copy again over `rect` (and updates the pyramid).
    void refresh_guide_copy(const ZIntRect& rect);
    // Frees the guide copy, its pyramid and the segmenter.
    void release();
    // Forgets the edited mask (its owner is about to free or replace it): the segmenter,
    // the before-stroke copy, both rectangles and the stroke go; the guide copy stays.
    void let_go();

    // ---- queries ----------------------------------------------------------------------
    GraphCutSegmenter* inq_segmenter() const { return segmenter.get(); }
    // The edited mask (null before start and after let_go).
    ZGeneralPixelMap* inq_mask() const { return mask; }
    const ZGeneralPixelMap* inq_guide_copy() const { return guide_copy.get(); }
    const ZGeneralPixelMap* inq_mask_before() const { return mask_before.get(); }
    const ZIntRect& inq_accumulated_rect() const { return accumulated_rect; }
    ZDoublePoint inq_last_position() const { return ZDoublePoint(last_x, last_y); }
    // How often the segmenter's brush (its stamp) was set: only when a setting changed.
    int inq_brush_updates() const { return brush_updates; }
    bool is_in_stroke() const { return in_stroke != 0; }

private:
    void apply_settings(double value, double opacity, double size, double hardness, int mode, double strength);
    void convert_guide(const ZIntRect& rect);

    std::unique_ptr<ZPixelMapPyramid> guide_pyramid;
    std::unique_ptr<ZGeneralPixelMap> guide_copy;
    std::unique_ptr<GraphCutSegmenter> segmenter;
    std::unique_ptr<ZGeneralPixelMap> mask_before;
    ZIntRect stroke_rect;
    ZIntRect accumulated_rect;
    double last_x = 0.0;
    double last_y = 0.0;
    uint8_t stroke_started = 0;
    double cached_size = 0.0;
    double cached_hardness = 0.0;
    double cached_opacity = 0.0;
    uint8_t cached_mode = 0;
    ZGeneralPixelMap* mask = nullptr;
    const ZGeneralPixelMap* guide = nullptr;
    double scale = 1.0;
    uint8_t in_stroke = 0;
    int brush_updates = 0;
};
