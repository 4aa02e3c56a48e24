/*
 * Paints into a mask with a brush that follows the colour edges of a guide picture. The work on
 * the pixels is done by a segmenter holding pointers to the mask, to a copy of the mask taken in
 * start, and to a pyramid of a colour-stretched guide copy. The guide is set first, begin_stroke
 * prepares the segmenter and settings, and stroke_to lays down the stamps. take_stroke_rect then
 * gathers the changed area, from which take_undo_region cuts the earlier pixels. move_brush and
 * erase_footprint show and remove the brush without adding to that area.
 */
#include "FaceRetouch/Engine/B3MaskBrush.h"

#include <algorithm>
#include <cmath>

#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

B3MaskBrush::B3MaskBrush() = default;

B3MaskBrush::~B3MaskBrush()
{
    // The segmenter points at the maps; it goes first.
    segmenter.reset();
    guide_pyramid.reset();
}

// The guide is kept by pointer and must outlive its use here. The segmenter is given a null
// pyramid before the old one is destroyed. No new copy is made yet; begin_stroke notices that it
// is missing and calls start.
void B3MaskBrush::set_guide(const ZGeneralPixelMap* guide_in)
{
    guide = guide_in;
    if (segmenter)
        segmenter->set_images(mask, mask_before.get(), nullptr);
    guide_pyramid.reset();
    guide_copy.reset();
}

void B3MaskBrush::convert_guide(const ZIntRect& area)
{
    // Each colour is stretched away from its brightest channel: with M and m the largest
    // and smallest of B, G, R and k = M - m + 255, x becomes M - ((M - x) k >> 8). Grey
    // keeps its value; coloured pixels grow more colourful, which sharpens the colour
    // edges the brush follows.
    ZIntRect rect = area;
    rect.intersect(ZIntRect(0, 0, guide_copy->width, guide_copy->height));
    // Clipped to both maps, since the guide may differ in size from the copy made earlier.
    rect.intersect(ZIntRect(0, 0, guide->width, guide->height));
    if (rect.is_empty())
        return;
    // Dividing by 257 takes 65535 to exactly 255.
    const bool wide = guide->type == ZGeneralPixelMap::BGRA16;
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint8_t* out = guide_copy->row(y);
        for (int x = rect.left; x < rect.right; ++x) {
            int c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = wide ? reinterpret_cast<const uint16_t*>(guide->row(y))[x * 4 + i] / 257
                            : guide->row(y)[x * 4 + i];
            // For (100, 150, 200), hi is 200 and k is 355: 100 becomes 200 - 138 = 62, 150 becomes
            // 131 and 200 stays. Strong colours would fall below zero, as 0 beside 255 gives 255 -
            // 508, hence the clamp.
            const int hi = std::max({c[0], c[1], c[2]});
            const int lo = std::min({c[0], c[1], c[2]});
            const int k = hi - lo + 255;
            for (int i = 0; i < 3; ++i)
                out[x * 4 + i] = static_cast<uint8_t>(std::max(0, hi - (((hi - c[i]) * k) >> 8)));
            out[x * 4 + 3] = 255;
        }
    }
}

// A guide of any other pixel type gets no copy, and the segmenter then works with a null pyramid.
void B3MaskBrush::ensure_guide_copy()
{
    if (guide_copy || !guide || !guide->has_pixels() ||
        (guide->type != ZGeneralPixelMap::BGRA8 && guide->type != ZGeneralPixelMap::BGRA16))
        return;
    guide_copy = std::make_unique<ZGeneralPixelMap>(guide->width, guide->height, ZGeneralPixelMap::BGRA8);
    convert_guide(ZIntRect(0, 0, guide->width, guide->height));
    guide_pyramid = std::make_unique<ZPixelMapPyramid>(*guide_copy, true, false);
    if (segmenter)
        segmenter->set_images(mask, mask_before.get(), guide_pyramid.get());
}

void B3MaskBrush::start(ZGeneralPixelMap* mask_in, double scale_in)
{
    scale = scale_in;
    mask = mask_in;
    // The segmenter goes before mask_before, which it points at.
    segmenter.reset();
    mask_before.reset();
    if (!mask || !mask->has_pixels())
        return;
    mask_before = std::make_unique<ZGeneralPixelMap>(*mask);
    if (!guide_pyramid)
        ensure_guide_copy();
    segmenter = std::make_unique<GraphCutSegmenter>(mask, mask_before.get(), guide_pyramid.get());
    // Sizes are at least 3, so a cached 0 matches none and the new segmenter is certain to receive
    // its brush.
    cached_size = 0.0;
    cached_hardness = 0.0;
    cached_opacity = 0.0;
}

void B3MaskBrush::set_mask(ZGeneralPixelMap* mask_in)
{
    mask = mask_in;
    if (segmenter)
        segmenter->set_images(mask, mask_before.get(), guide_pyramid.get());
}

// Needs a segmenter; the callers check for one. The brush is rebuilt only when its shape, opacity
// or mode changes, while the confidence scale, limit and value are passed on every time.
void B3MaskBrush::apply_settings(double value, double opacity, double size_in, double hardness_in, int mode,
                                 double strength)
{
    const double size = std::max(3.0, size_in);
    // Hardness becomes a fraction of the size: 10 at size 20 gives 0.5, and 1 is raised to 3 and
    // gives 0.15.
    const double hardness = std::max(3.0, hardness_in) / size;
    const double scaled_opacity = opacity * strength;
    const uint8_t mode_byte = static_cast<uint8_t>(mode);
    if (size != cached_size || hardness != cached_hardness || scaled_opacity != cached_opacity ||
        mode_byte != cached_mode) {
        cached_size = size;
        cached_hardness = hardness;
        cached_opacity = scaled_opacity;
        cached_mode = mode_byte;
        segmenter->set_brush(size, hardness, scaled_opacity, mode_byte != 0, false);
        ++brush_updates;
    }
    const double brush_scale = scale > 0.0 ? scale : 1.0;
    // The floor of 256 holds once size / brush_scale reaches 4; a ratio of 3 gives about 341.
    segmenter->set_confidence_scale(std::max(256.0, 1024.0 / (size / brush_scale)));
    segmenter->limit = static_cast<int32_t>(strength * 255.0);
    segmenter->set_value(static_cast<int>(value));
}

void B3MaskBrush::begin_stroke(ZGeneralPixelMap* mask_in, const ZDoublePoint& position, double value, double opacity,
                               double size, double hardness, int mode, double strength)
{
    // Starting again also takes a new copy of the mask, so earlier pixels are then those at the
    // beginning of this stroke.
    if (mask_in != mask || !segmenter || !guide_copy)
        start(mask_in, scale);
    if (!segmenter)
        return;
    apply_settings(value, opacity, size, hardness, mode, strength);
    last_x = position.x;
    last_y = position.y;
    stroke_started = 1;
    in_stroke = 1;
}

void B3MaskBrush::stroke_to(const ZDoublePoint& position, ZIntRect& changed, bool add)
{
    if (!segmenter)
        return;
    const double d = std::hypot(position.x - last_x, position.y - last_y);
    // Stamps lie about one brush size apart: a move of 50 with size 20 gives two, at 25 and 50. A
    // shorter move gives one at its end. The starting point is not stamped again, as i begins at
    // 1.
    const int n = std::max(1, cached_size > 0.0 ? static_cast<int>(d / cached_size) : 1);
    for (int i = 1; i <= n; ++i) {
        const double f = double(i) / n;
        const int x = static_cast<int>(f * position.x + (1.0 - f) * last_x);
        const int y = static_cast<int>((1.0 - f) * last_y + f * position.y);
        segmenter->fill_region(x, y, changed, add);
        segmenter->set_rect(changed);
    }
    last_x = position.x;
    last_y = position.y;
    stroke_rect.unite(changed);
}

void B3MaskBrush::move_brush(ZGeneralPixelMap* mask_in, const ZDoublePoint& position, double value, double opacity,
                             double size, double hardness, ZIntRect& changed, int mode, bool add, double strength)
{
    if (!segmenter)
        return;
    if (mask_in != mask)
        set_mask(mask_in);
    // The old footprint is taken back first, while last_x and last_y still hold its place.
    segmenter->restore_around(changed, static_cast<int>(last_x), static_cast<int>(last_y));
    apply_settings(value, opacity, size, hardness, mode, strength);
    last_x = position.x;
    last_y = position.y;
    segmenter->fill_region(static_cast<int>(last_x), static_cast<int>(last_y), changed, add);
}

void B3MaskBrush::erase_footprint(ZIntRect& changed)
{
    if (!segmenter)
        return;
    segmenter->restore_around(changed, static_cast<int>(last_x), static_cast<int>(last_y));
}

// Hands out the area changed since the previous call and empties it. During a stroke the areas add
// up for take_undo_region; otherwise the latest replaces the sum.
void B3MaskBrush::take_stroke_rect(ZIntRect& out)
{
    out = stroke_rect;
    if (in_stroke)
        accumulated_rect.unite(stroke_rect);
    else
        accumulated_rect = stroke_rect;
    stroke_rect.set_empty();
}

// Relies on take_stroke_rect or reset_rect having filled accumulated_rect. With nothing changed,
// pixels becomes null and rect is left as it was. The copy is made before commit_changes, because
// the segmenter also holds mask_before.
void B3MaskBrush::take_undo_region(std::unique_ptr<ZGeneralPixelMap>& pixels, ZIntRect& rect)
{
    if (accumulated_rect.is_empty() || !mask_before) {
        pixels.reset();
    } else {
        ZIntRect area = accumulated_rect;
        area.intersect(ZIntRect(0, 0, mask_before->width, mask_before->height));
        pixels = std::make_unique<ZGeneralPixelMap>(*mask_before, area);
        rect = area;
    }
    if (segmenter)
        segmenter->commit_changes();
}

// The blocks are exchanged, so saved afterwards holds what the target had and a second call
// reverses the first. mask_before receives the same block, or a later undo would bring back
// outdated pixels.
void B3MaskBrush::restore_region(ZGeneralPixelMap* saved, ZGeneralPixelMap* target, const ZIntPoint& place)
{
    if (!saved || !target)
        return;
    const ZIntRect block(0, 0, saved->width, saved->height);
    target->swap_region(*saved, block, place);
    if (target == mask && mask_before)
        mask_before->copy_region(*mask, ZIntRect(place, saved->width, saved->height), place, false);
}

void B3MaskBrush::reset_rect()
{
    if (!mask || !segmenter)
        return;
    const ZIntRect whole(0, 0, mask->width, mask->height);
    segmenter->inq_rect(whole);
    // Makes the next take_undo_region cover the whole mask.
    accumulated_rect = whole;
}

// Without a copy there is nothing to refresh; ensure_guide_copy later converts the whole guide.
void B3MaskBrush::refresh_guide_copy(const ZIntRect& rect)
{
    if (!guide_copy || !guide)
        return;
    convert_guide(rect);
    if (guide_pyramid)
        guide_pyramid->update_region(rect);
}

// Keeps the mask and guide pointers, so the next begin_stroke can rebuild everything through
// start.
void B3MaskBrush::release()
{
    segmenter.reset();
    guide_pyramid.reset();
    guide_copy.reset();
}

// Keeps the guide copy and its pyramid, which spares the next start the conversion.
void B3MaskBrush::let_go()
{
    segmenter.reset();
    mask_before.reset();
    mask = nullptr;
    stroke_rect.set_empty();
    accumulated_rect.set_empty();
    stroke_started = 0;
    in_stroke = 0;
}
