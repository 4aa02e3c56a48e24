#include "FaceRetouch/Engine/Beautifier3.h"

#include <algorithm>
#include <cmath>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/BeautifyThread.h"
#include "FaceRetouch/Engine/B3MaskBrush.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3TextureOverlay.h"
#include "FaceRetouch/Engine/B3ToneTable.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "Utility/Core/ZLoadBalancer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapRect.h"

namespace {

// The two points whose distance measures the face: 25 scale units apart.
const char* const SCALE_POINT_A = "##00489";
const char* const SCALE_POINT_B = "##00345";

}  // namespace

Beautifier3::Beautifier3(bool multi_threaded, bool with_mask_brush)
    : multi_threaded(multi_threaded), with_mask_brush(with_mask_brush),
      markup(std::make_shared<MarkupData>()), face_model(std::make_unique<B3FaceModel>()),
      workspace(std::make_unique<B3RetouchWorkspace>(0)), tone_table(std::make_unique<B3ToneTable>()),
      skin_texture(std::make_unique<B3SkinTexture>())
{
    const char* const overlay_names[OVERLAY_COUNT] = {"Dimension", "Oval", "Highlighter", "Grease"};
    for (int i = 0; i < OVERLAY_COUNT; ++i) {
        overlays[i] = std::make_unique<B3TextureOverlay>();
        overlays[i]->set_name(QString::fromLatin1(overlay_names[i]));
    }
    if (with_mask_brush)
        mask_brush = std::make_unique<B3MaskBrush>();
    for (int i = 0; i < SETTING_COUNT; ++i)
        applied_settings[i] = (i >= 197 && i <= 201) ? 0.0 : -999.0;
    for (int i = 0; i < SWITCH_COUNT; ++i)
        feature_switches[i] = 1;
    feature_switches[4] = inq_hair_features_enabled() ? 1 : 0;
    feature_switches[5] = 0;
    make_workers(multi_threaded ? inq_physical_core_count() : 1);
    for (int i = 0; i < MASK_COUNT; ++i)
        mask_colours[i] = DEFAULT_MASK_COLOUR;
    reset_options(true);
}

Beautifier3::~Beautifier3()
{
    // The balancers run the workers: they go before them.
    balancers[0].reset();
    balancers[1].reset();
    workers.clear();
    // The brush points at the photograph and the masks: it goes first.
    mask_brush.reset();
}

B3TextureOverlay* Beautifier3::inq_texture_overlay(int index)
{
    return index >= 0 && index < OVERLAY_COUNT ? overlays[index].get() : nullptr;
}

void Beautifier3::set_source_image(std::shared_ptr<ZGeneralPixelMap> map)
{
    const bool depth_changed = source && map && source->inq_bytes_per_channel() != map->inq_bytes_per_channel();
    source = std::move(map);
    pyramid.reset();
    if (mask_brush)
        mask_brush->set_guide(source.get());
    reset_eye_data();
    if (depth_changed) {
        // The masks follow the photograph's depth.
        forget_stroke();
        const bool wide = source->inq_bytes_per_channel() == 2;
        for (int i = 0; i < MASK_COUNT; ++i) {
            if (!masks[i])
                continue;
            if (wide)
                masks[i]->convert_to_16bit();
            else
                masks[i]->convert_to_8bit();
            mask_changed[i] = 1;
        }
    }
    lower_restart_stage(0);
}

ZPixelMapPyramid* Beautifier3::inq_pyramid()
{
    if (!pyramid && source && source->has_pixels())
        pyramid = std::make_unique<ZPixelMapPyramid>(source, true, false);
    return pyramid.get();
}

double Beautifier3::inq_scale_unit() const
{
    const MarkupPoint* a = markup->find_point(SCALE_POINT_A);
    const MarkupPoint* b = markup->find_point(SCALE_POINT_B);
    if (!a || !b)
        return 0.0;
    return point_distance(a->inq_position(), b->inq_position()) / 25.0;
}

ZGeneralPixelMap* Beautifier3::inq_image(int index) const
{
    if (index < 0 || index >= MASK_COUNT)
        return nullptr;
    return masks[index].get();
}

void Beautifier3::create_blank_masks()
{
    if (!source || !source->has_pixels())
        return;
    forget_stroke();
    for (auto& mask : masks)
        mask.reset();
    const int type = source->type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::Alpha8
                                                               : ZGeneralPixelMap::Alpha16;
    for (int i = 0; i < 2; ++i) {
        masks[i] = std::make_unique<ZGeneralPixelMap>(source->width, source->height, type);
        mask_changed[i] = 1;
        mask_valid[i] = 0;
    }
}

bool Beautifier3::is_mask_changed(int index) const
{
    return index >= 0 && index < MASK_COUNT && mask_changed[index] != 0;
}

void Beautifier3::brush_paint(int index, const std::vector<ZDoublePoint>& points, double radius,
                              int value)
{
    ZGeneralPixelMap* mask = inq_image(index);
    if (!mask || !mask->has_pixels())
        return;
    if (index != edited_mask || !mask_before) {
        // A stroke on another mask starts afresh from that mask as it is now.
        mask_before = std::make_unique<ZGeneralPixelMap>(*mask);
        stroke_rect.set_empty();
    }
    edited_mask = index;
    in_stroke = 1;

    const int r = std::max(0, static_cast<int>(std::ceil(radius)));
    ZIntRect changed;
    for (const ZDoublePoint& p : points) {
        const ZIntPoint c = p.inq_round();
        ZIntRect stamp(c.x - r, c.y - r, c.x + r + 1, c.y + r + 1);
        stamp.intersect(whole(*mask));
        if (stamp.is_empty())
            continue;
        mask->fill_disc_8bit(value, stamp);
        changed.unite(stamp);
    }
    if (changed.is_empty())
        return;
    stroke_rect.unite(changed);
    last_stroke_rect = stroke_rect;
    mark_mask_region(index, changed);
}

void Beautifier3::end_stroke()
{
    in_stroke = 0;
}

void Beautifier3::save_mask_region(std::unique_ptr<ZGeneralPixelMap>& pixels, ZIntRect& rect,
                                   int& index)
{
    index = edited_mask;
    ZGeneralPixelMap* mask = inq_image(edited_mask);
    if (!mask || !mask_before || stroke_rect.is_empty()) {
        pixels.reset();
        rect.set_empty();
        return;
    }
    pixels = std::make_unique<ZGeneralPixelMap>(*mask_before, stroke_rect);
    rect = stroke_rect;
    // What the stroke painted is now the state the next stroke starts from.
    mask_before->copy_region(*mask, stroke_rect, stroke_rect.inq_top_left(), false);
    stroke_rect.set_empty();
}

void Beautifier3::restore_mask_region(ZGeneralPixelMap* pixels, const ZIntRect& rect, int index)
{
    ZGeneralPixelMap* mask = inq_image(index);
    if (!pixels || !mask || rect.is_empty())
        return;
    mask->swap_region(*pixels, whole(*pixels), rect.inq_top_left());
    if (index == edited_mask && mask_before)
        mask_before->copy_region(*mask, rect, rect.inq_top_left(), false);
    mark_mask_region(index, rect);
    if (current_editor == 0)
        lower_restart_stage(1);
    dirty = 1;
}

void Beautifier3::mark_mask_region(int index, const ZIntRect& rect)
{
    if (index < 0 || index >= MASK_COUNT || rect.is_empty())
        return;
    dirty_rect.unite(rect);
    mask_changed[index] = 1;
    dirty = 1;
}

void Beautifier3::update_brush_preview()
{
    if (last_stroke_rect.is_empty())
        return;
    dirty = 1;
    ZIntRect area = last_stroke_rect;
    area.inflate(static_cast<int32_t>(std::ceil(inq_scale_unit() * 0.8 * 0.5)));
    lower_restart_stage(1);
    dirty_rect.unite(area);
}

void Beautifier3::lower_restart_stage(int stage)
{
    restart_stage = std::min(restart_stage, stage);
}

void Beautifier3::forget_stroke()
{
    mask_before.reset();
    stroke_rect.set_empty();
    last_stroke_rect.set_empty();
    in_stroke = 0;
}

B3EllipseRegion* Beautifier3::inq_region(int index)
{
    eye_whiten[0].reset();
    eye_whiten[1].reset();
    if (contact_lens_images[0] || contact_lens_images[1]) {
        free_contact_lens_images();
        lower_restart_stage(4);
    }
    return index >= 0 && index < IRIS_REGION_COUNT ? &iris_regions[index] : nullptr;
}

const B3EllipseRegion* Beautifier3::inq_region(int index) const
{
    return index >= 0 && index < IRIS_REGION_COUNT ? &iris_regions[index] : nullptr;
}
