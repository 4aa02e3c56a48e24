/*
 * Owns the parts of a face retouching engine and keeps their cached results in step with the
 * photograph. set_source_image is the centre: it swaps the photograph, then drops or refreshes
 * what came from the old one, such as the output, the pyramid, the masks and the brush's guide.
 * inq_pyramid rebuilds on demand, and asking for a writable region discards the eye data kept so
 * far. Both set_source_image and inq_region report such changes through lower_restart_stage, which
 * never raises the stage.
 */
#include "FaceRetouch/Engine/Beautifier3.h"

#include <algorithm>
#include <cmath>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3RenderFrame.h"
#include "FaceRetouch/Looks/RadialTint.h"
#include "FaceRetouch/Engine/BeautifyThread.h"
#include "FaceRetouch/Engine/B3MaskBrush.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3TextureOverlay.h"
#include "FaceRetouch/Engine/B3ToneTable.h"
#include "FaceRetouch/Looks/B3HairTexture.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "Utility/Core/ZLoadBalancer.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The two points whose distance measures the face: 25 scale units apart.
const char* const SCALE_POINT_A = "##00489";
const char* const SCALE_POINT_B = "##00345";

}  // namespace

Beautifier3::Beautifier3(bool multi_threaded, bool with_mask_brush)
    : multi_threaded(multi_threaded), with_mask_brush(with_mask_brush),
      markup(std::make_shared<MarkupData>()), face_model(std::make_unique<B3FaceModel>()),
      workspace(std::make_unique<B3RetouchWorkspace>(0)), tone_table(std::make_unique<B3ToneTable>()),
      skin_texture(std::make_unique<B3SkinTexture>()), colour_lookup(std::make_unique<RadialTint>()),
      hair_texture(std::make_unique<B3HairTexture>())
{
    // The order fixes which index inq_texture_overlay answers for each overlay.
    const char* const overlay_names[OVERLAY_COUNT] = {"Dimension", "Oval", "Highlighter", "Grease"};
    for (int i = 0; i < OVERLAY_COUNT; ++i) {
        overlays[i] = std::make_unique<B3TextureOverlay>();
        overlays[i]->set_name(QString::fromLatin1(overlay_names[i]));
    }
    if (with_mask_brush)
        mask_brush = std::make_unique<B3MaskBrush>();
    // The map gets a plain pointer; hair_texture keeps the ownership.
    editors[B3HairTexture::MODE_ID] = hair_texture.get();
    for (int i = 0; i < SETTING_COUNT; ++i)
        applied_settings[i] = (i >= 197 && i <= 201) ? 0.0 : -999.0;
    for (int i = 0; i < SWITCH_COUNT; ++i)
        feature_switches[i] = 1;
    // Switches 4 and 5 differ from the rest, so they are set after the loop that turns everything
    // on. Switch 5 decides whether a new photograph invalidates the hair smoothing.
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

void Beautifier3::set_source_image(std::shared_ptr<ZGeneralPixelMap> map, std::shared_ptr<ZICC> profile)
{
    // Compared before `source` is replaced, as the old depth is gone afterwards. It is false
    // without an old or a new photograph, so `source` can't be null where depth_changed is true.
    const bool depth_changed = source && map && source->inq_bytes_per_channel() != map->inq_bytes_per_channel();
    source = std::move(map);
    // The output image is the new photograph until an editor's result is applied. Outside
    // a mode, the editors' results belonged to the old photograph: each editor with an
    // effect computes and applies its result again at the next render.
    output.reset();
    // inq_pyramid keeps a pyramid once it is made, so without this it would go on showing the old
    // photograph.
    pyramid.reset();
    if (current_editor == 0)
        for (const auto& [mode, editor] : editors)
            if (editor->is_active()) {
                editor->release();
                editor->set_changed(true);
            }
    if (colour_model)
        colour_model->update_swatch_model(profile);
    if (mask_brush) {
        // The brush gets a plain pointer to the photograph, so it has to be moved to the new one,
        // or to null, before it is used again.
        mask_brush->set_guide(source.get());
        if (depth_changed)
            mask_brush->let_go();
    }
    if (feature_switches[5])
        hair_texture->invalidate_smoothing();
    reset_eye_data();
    // The masks belong to one photograph: the next compute_masks computes them again.
    masks_source = nullptr;
    const bool has_pixels = source && source->has_pixels();
    // Runs before the depth conversion below, so only masks that fit the new photograph are
    // converted. free_masks takes a bit set: mask 3 is freed with 1 << 3 = 8.
    for (int i = 0; i < MASK_COUNT; ++i) {
        // A mask of another size would be read outside its pixels.
        if (masks[i] && (!has_pixels || masks[i]->width != source->width || masks[i]->height != source->height))
            free_masks(1 << i);
    }
    // This builds the new pyramid at once when there are makeup groups. `output` is empty here, so
    // the black level comes from the photograph itself.
    if (makeup_groups && inq_pyramid())
        makeup_groups->measure_black_level(*inq_pyramid());
    if (depth_changed) {
        // The masks follow the photograph's depth.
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
    // An applied result in `output` goes before the photograph. The choice is made once, so a
    // later change of `output` shows only after the pyramid has been reset.
    if (!pyramid && source && source->has_pixels())
        pyramid = std::make_unique<ZPixelMapPyramid>(output ? output : source, true, false);
    return pyramid.get();
}

double Beautifier3::inq_scale_unit() const
{
    // Two points 500 pixels apart give 20.0. A missing point gives 0.0, which callers must test
    // for before dividing by the unit.
    const MarkupPoint* a = markup->find_point(SCALE_POINT_A);
    const MarkupPoint* b = markup->find_point(SCALE_POINT_B);
    if (!a || !b)
        return 0.0;
    return point_distance(a->inq_position(), b->inq_position()) / 25.0;
}

void Beautifier3::lower_restart_stage(int stage)
{
    // A call with 4 after one with 0 leaves 0, so the earliest stage asked for wins.
    restart_stage = std::min(restart_stage, stage);
}

B3EllipseRegion* Beautifier3::inq_region(int index)
{
    // The caller may change the region through the returned pointer, so the whitening and lens
    // data go beforehand, even when the index is out of range and null comes back. On a non-const
    // object a mere look picks this overload too and costs the same; read through a const
    // reference to keep the data.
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

