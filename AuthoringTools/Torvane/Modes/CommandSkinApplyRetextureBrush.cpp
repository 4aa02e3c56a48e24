/*
 * Retouches the pixels under a finished brush stroke and keeps what undo and redo need to switch
 * between the two results. The constructor snapshots the stroke and markup, cuts out the image
 * and, where they overlap, the torso layer, and runs retouch on both. Redo and undo then change
 * the markup and share apply, which pastes the chosen pixels and refreshes. The before and after
 * pixels are kept or dropped as pairs, so neither direction pastes a box that the other cannot
 * reverse.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinApplyRetextureBrush.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageOperations/RemoveObjectInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SkinTexturePatch.h"
#include "AuthoringTools/Torvane/Modes/SkinBrushEngine.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRows.h"

#include <algorithm>
#include <cmath>

using BodySculpting::ImageRetexturer;

namespace {

// Guards truncation against products such as 0.92 x 200 landing a hair below 184.
constexpr double nudge = 1e-7;

// T is the channel type and top its full value, while the mask has 8 bits in either case. The
// after map must start as a copy of before, because pixels under mask 0 and the alpha channel are
// not written.
template <class T>
void retouch_pixels(int tool_kind, double s, const ZGeneralPixelMap& before, ZGeneralPixelMap& after,
                    ZGeneralPixelMap& mask, const ZGeneralPixelMap* source, double top)
{
    const double burn = CommandSkinApplyRetextureBrush::inq_dodge_burn_factor(false);
    const double dodge = CommandSkinApplyRetextureBrush::inq_dodge_burn_factor(true);
    // Widened before multiplying so that the product is formed in 64 bits. Rows touch only their
    // own pixels and mask values, which lets them run in parallel.
    const int64_t pixels = int64_t(before.width) * before.height;
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    for (int y = 0; y < before.height; ++y) {
        const T* b = reinterpret_cast<const T*>(before.row(y));
        const T* src = source ? reinterpret_cast<const T*>(source->row(y)) : nullptr;
        T* a = reinterpret_cast<T*>(after.row(y));
        uint8_t* m_row = mask.row(y);
        for (int x = 0; x < before.width; ++x) {
            int m = m_row[x];
            if (m == 0)
                continue;
            // Strength goes into the mask itself here, so the restore formula below must not apply
            // it again. Mask 200 at strength 0.5 becomes 100, and that value stays in the mask
            // even when there is no source.
            if (tool_kind == SkinToolRestore) {
                m = static_cast<int>(m * s);
                m_row[x] = static_cast<uint8_t>(m);
                if (m == 0 || !src)
                    continue;
            }
            const double g = m / 255.0;
            for (int c = 0; c < 3; ++c) {
                const double v = b[4 * x + c];
                // At mask 255 and strength 1, an 8-bit value of 100 burns to 0.92 x 100 = 92 and
                // dodges to 0.2 x 255 + 0.8 x 100 = 131. Restore with a scaled mask of 100, value
                // 50 and source 200 gives 108.8, stored as 108.
                double out = v;
                if (tool_kind == SkinToolBurn)
                    out = (1.0 - m * s * burn / 255.0) * v;
                else if (tool_kind == SkinToolDodge)
                    out = dodge * top * s * g + (1.0 - dodge * g * s) * v;
                else if (tool_kind == SkinToolRestore)
                    out = v * (255 - m) / 255.0 + double(src[4 * x + c]) * m / 255.0;
                a[4 * x + c] = static_cast<T>(std::clamp(std::trunc(out + nudge), 0.0, top));
            }
        }
    }
}

// Blends in place: filled holds the fill on entry and the mix on return. With s 0.5, a fill of 100
// over 51 gives 75.5, stored as 75. The sum is not clamped, so s must not exceed 1; the caller
// caps it.
template <class T>
void mix_channels(const ZGeneralPixelMap& before, ZGeneralPixelMap& filled, double s)
{
    const int64_t pixels = int64_t(before.width) * before.height;
#pragma omp parallel for schedule(static) if (pixels > pixel_rows::parallel_pixel_threshold)
    for (int y = 0; y < before.height; ++y) {
        const T* b = reinterpret_cast<const T*>(before.row(y));
        T* f = reinterpret_cast<T*>(filled.row(y));
        for (int x = 0; x < before.width; ++x) {
            for (int c = 0; c < 3; ++c)
                f[4 * x + c] = static_cast<T>(std::trunc(s * f[4 * x + c] + (1.0 - s) * b[4 * x + c] + nudge));
            f[4 * x + 3] = b[4 * x + 3];
        }
    }
}

// Remove blemish: the pixels under mask values of 128 and more filled from their
// surroundings, mixed with the before pixels by the strength.
std::unique_ptr<ZGeneralPixelMap> remove_blemish(double s, const ZGeneralPixelMap& before, const ZGeneralPixelMap& mask)
{
    auto after = std::make_unique<ZGeneralPixelMap>(before);
    // The region map is 8-bit even for 16-bit pixels: opaque black means keep, and colour channels
    // of 1 mark a pixel to fill.
    ZGeneralPixelMap region(before.width, before.height, ZGeneralPixelMap::BGRA8);
    region.fill_pixel(0xff000000u);
    bool any = false;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (mask.row(y)[x] >= 128) {
                uint8_t* p = region.row(y) + 4 * x;
                p[0] = p[1] = p[2] = 1;
                any = true;
            }
    // With no mask value reaching 128, the unchanged copy is returned and no fill is run.
    if (!any)
        return after;
    BodySculpting::remove_object(*after, region);
    // The fill leaves alpha at full scale; the rule keeps the before alpha.
    if (before.type == ZGeneralPixelMap::BGRA16)
        mix_channels<uint16_t>(before, *after, std::min(s, 1.0));
    else
        mix_channels<uint8_t>(before, *after, std::min(s, 1.0));
    return after;
}

} // namespace

std::unique_ptr<ZGeneralPixelMap> CommandSkinApplyRetextureBrush::retouch(int tool_kind, double s,
                                                                          const ZGeneralPixelMap& before,
                                                                          ZGeneralPixelMap& mask,
                                                                          const ZGeneralPixelMap* source)
{
    // A null result means that the sizes or pixel types do not fit, and the constructor then drops
    // the matching before pixels.
    if (mask.width != before.width || mask.height != before.height || mask.type != ZGeneralPixelMap::Alpha8 ||
        (before.type != ZGeneralPixelMap::BGRA8 && before.type != ZGeneralPixelMap::BGRA16))
        return nullptr;
    // A source that does not match is ignored, so restore still scales the mask but changes no
    // pixel.
    if (source && (source->width != before.width || source->height != before.height || source->type != before.type))
        source = nullptr;
    if (tool_kind == SkinToolRemoveBlemish)
        return remove_blemish(s, before, mask);
    auto after = std::make_unique<ZGeneralPixelMap>(before);
    if (tool_kind != SkinToolBurn && tool_kind != SkinToolDodge && tool_kind != SkinToolRestore)
        return after;
    if (before.type == ZGeneralPixelMap::BGRA16)
        retouch_pixels<uint16_t>(tool_kind, s, before, *after, mask, source, 65535.0);
    else
        retouch_pixels<uint8_t>(tool_kind, s, before, *after, mask, source, 255.0);
    return after;
}

CommandSkinApplyRetextureBrush::CommandSkinApplyRetextureBrush(const SkinStrokeContext& context_in)
    : context(context_in)
{
    // Without an engine the members keep their defaults: an empty set of snapshots and no log
    // entry.
    if (!context.engine)
        return;
    tool_kind = context.engine->inq_tool_kind();
    strength = context.engine->inq_strength();
    rect = context.engine->inq_stroke_rect();
    // Copied before the first redo applies the stroke, since undo pastes it back.
    markup_before = context.copy_markup(rect);
    stroke = context.engine->snapshot_stroke(rect);
    ImageRetexturer* r = context.retexturer;
    const ZGeneralPixelMap* layer = r ? r->inq_retextured() : nullptr;
    // A stroke that reaches past the layer's right or bottom edge gets no image or torso pixels,
    // only its markup change.
    if (stroke && layer && !rect.is_empty() && rect.right <= layer->width && rect.bottom <= layer->height) {
        // The layer's mask: the part of the stroke inside the torso rectangle, taken before
        // the image pass scales a restore stroke, so both passes use the strength once.
        std::unique_ptr<ZGeneralPixelMap> layer_mask;
        // The tuck and belly patch come off before either before copy is read. That matches apply,
        // which also takes them off before it pastes.
        if (r->overlaps_torso(rect)) {
            r->restore_torso_backups(false);
            layer_rect = r->map_box_to_torso(rect, true);
            layer_before = r->inq_smoothed_torso_patch(layer_rect);
            // This box cuts the stroke, while layer_rect addresses the torso layer. Both must have
            // the same size, or retouch returns null.
            const ZIntRect in_stroke = r->map_box_to_torso(rect, false);
            if (layer_before && !in_stroke.is_empty())
                layer_mask = std::make_unique<ZGeneralPixelMap>(*stroke, in_stroke);
            else
                layer_before.reset();
        }
        image_before = std::make_unique<ZGeneralPixelMap>(*layer, rect);
        std::unique_ptr<ZGeneralPixelMap> source;
        if (tool_kind == SkinToolRestore && context.original)
            source = std::make_unique<ZGeneralPixelMap>(*context.original, rect);
        // For restore this call also scales the stroke in place, so redo applies the scaled stroke
        // to the markup.
        image_after = retouch(tool_kind, strength, *image_before, *stroke, source.get());
        // Done while the command is made, so repeating redo does not add the pixels again.
        if (image_after && tool_kind == SkinToolRemoveBlemish)
            r->inq_skin_texture().add_masked(*image_after, *stroke, rect.left, rect.top);
        if (layer_before && layer_mask) {
            std::unique_ptr<ZGeneralPixelMap> layer_source;
            // The torso layer takes its restore source from the smoothed original torso, cut to
            // the same box as the layer pixels. If that torso is not available, the layer pixels
            // stay unchanged.
            if (tool_kind == SkinToolRestore) {
                ZGeneralPixelMap torso;
                if (r->inq_smoothed_original_torso(torso))
                    layer_source = std::make_unique<ZGeneralPixelMap>(torso, layer_rect);
            }
            layer_after = retouch(tool_kind, strength, *layer_before, *layer_mask, layer_source.get());
        }
        // Also clears has_layer(), which looks only at the before pixels.
        if (!layer_after)
            layer_before.reset();
        if (!image_after)
            image_before.reset();
    }
    // Logged from the constructor, so undo and redo add no further entries.
    context.record_stroke("SkinMarkupRetextureBrush", rect, tool_kind);
}

CommandSkinApplyRetextureBrush::~CommandSkinApplyRetextureBrush() = default;

// Either pointer may be null, in which case that part is not pasted. The refresh runs in every
// case, as the markup has changed too.
void CommandSkinApplyRetextureBrush::apply(const ZGeneralPixelMap* image, const ZGeneralPixelMap* layer)
{
    ImageRetexturer* r = context.retexturer;
    if (r) {
        // The backups must be restored before the image patch is pasted; restoring them afterwards
        // could overwrite the pasted pixels.
        const bool torso = r->overlaps_torso(rect);
        if (torso)
            r->restore_torso_backups(false);
        if (image)
            r->paste_patch(*image, rect);
        if (torso && layer && context.body) {
            r->set_smoothed_torso_patch(*layer, layer_rect, *context.body);
        } else if (torso && context.body) {
            // No torso part to set: the tuck and belly patch taken off above go back.
            const auto& p = context.body->inq_photometric_parameters();
            if (p.tuck_belly > 0.0 || p.belly_button_replacement > 0)
                r->apply_tummy_tuck(*context.body);
        }
    }
    context.refresh();
}

void CommandSkinApplyRetextureBrush::redo()
{
    context.switch_section(true);
    // Redo applies the stroke to the markup again, whereas undo pastes the saved copy.
    context.apply_stroke(stroke.get(), rect, tool_kind);
    apply(image_after.get(), layer_after.get());
}

void CommandSkinApplyRetextureBrush::undo()
{
    context.switch_section(false);
    context.paste_markup(markup_before.get(), rect);
    apply(image_before.get(), layer_before.get());
}
