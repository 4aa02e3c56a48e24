// The engine's staged render: what every worker does with its rows of the area, stage
// by stage from the stage the last change restarts at.
//
// Stages: 0 the level images (photograph, HSV, value, feature masks, feature crops),
// 1 the value smoothed inside the skin, 2 the colour model's corrected face, 3 the HSV
// effects (value, saturation and hue groups, each rerun only when its settings changed),
// 4 the colour effects, 5 the result into the target with the makeup looks painted over
// it, 6/7 the mask display.
//
// Work that reads rows other workers write, or whose runs depend on the rectangle they
// are clipped to (the feature crops' blur, the feature masks, every effect that follows
// the outlines of the eyes, brows and mouth, the teeth white points, the lip-gap smudge,
// the makeup looks), runs once, on worker 0, over the whole area, between two waits every
// worker passes; steps that carry errors from row to row (the HSV conversion) and the mesh
// warps run in fixed blocks of rows counted from the level's row 0. What those steps read
// does not depend on the part of the photograph a render covers: the feature crops and
// the makeup frames' photograph are drawn whole from the level, and an area that meets
// the mouth's reach builds the rows round the mouth as well. Any number of workers gives
// the bytes of one, an incremental render the bytes of a full one, and a band of a larger
// render (or a view) the bytes of that render over its rows.

#include "FaceRetouch/Engine/Beautifier3.h"

#include <algorithm>
#include <cmath>

#include <omp.h>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3RenderFrame.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3TextureOverlay.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Looks/MakeupGroup.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/Looks/MakeupLayer.h"
#include "FaceRetouch/Looks/RadialTint.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/BrightenCurve.h"
#include "FaceRetouch/Retouch/ColourBalance.h"
#include "FaceRetouch/Retouch/EyeDetailDrivers.h"
#include "FaceRetouch/Retouch/EyeLightDrivers.h"
#include "FaceRetouch/Retouch/EyeMouthDrivers.h"
#include "FaceRetouch/Retouch/HairColourTransfer.h"
#include "FaceRetouch/Retouch/MaskedHSVAdjustments.h"
#include "FaceRetouch/Retouch/SkinStages.h"
#include "FaceRetouch/Retouch/TileCopyHelpers.h"
#include "FaceRetouch/Retouch/TileImageHelpers.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

constexpr int SLOT_SOURCE = 3, SLOT_HSV = 4, SLOT_VALUE = 5, SLOT_TARGET_HSV = 6, SLOT_SMOOTHED = 7;
constexpr int SLOT_CROPS = 8, SLOT_FEATURE_MASKS = 25, SLOT_RESULT_HSV = 42, SLOT_SAVED = 43;
constexpr int SLOT_CORRECTED = 44, SLOT_RESULT = 46;

// The row where the block holding `row` ends (blocks counted from the level's row 0).
int block_end(int row)
{
    return B3RenderFrame::block_start(row) + B3RenderFrame::BLOCK_ROWS;
}

// A row moved up to the next block boundary.
int snap_up(int row)
{
    const int b = B3RenderFrame::BLOCK_ROWS;
    return ((row + b - 1) / b) * b;
}

// Runs `step` over the rows of `rect` one block at a time.
template <class Step>
void by_blocks(const ZIntRect& rect, Step&& step)
{
    for (int r = rect.top; r < rect.bottom;) {
        const int end = std::min(rect.bottom, block_end(r));
        step(ZIntRect(rect.left, r, rect.right, end));
        r = end;
    }
}

ZIntRect local(const ZIntRect& r, const ZIntPoint& origin)
{
    return r.is_empty() ? ZIntRect() : r.translated(ZIntPoint(-origin.x, -origin.y));
}

ZIntPoint local(const ZIntPoint& p, const ZIntPoint& origin)
{
    return ZIntPoint(p.x - origin.x, p.y - origin.y);
}

// A white point stored in two words: blue and green, then red and the sum.
void store_white(const WhitePoint& w, int64_t* words)
{
    words[0] = (int64_t(w.blue) << 32) | int64_t(uint32_t(w.green));
    words[1] = (int64_t(w.red) << 32) | int64_t(uint32_t(w.sum));
}

// Work one worker does over the whole area while the others wait at the barrier: its
// helpers' parallel loops take as many threads as the render's caller allows (each
// worker's own loops otherwise run on its thread alone).
class WholeAreaTeam
{
public:
    explicit WholeAreaTeam(int threads) : previous(omp_get_max_threads())
    {
        if (threads >= 1 && threads != previous)
            omp_set_num_threads(threads);
    }
    ~WholeAreaTeam() { omp_set_num_threads(previous); }
    WholeAreaTeam(const WholeAreaTeam&) = delete;
    WholeAreaTeam& operator=(const WholeAreaTeam&) = delete;

private:
    int previous;
};

}  // namespace

void Beautifier3::render_pass(const ZIntRect& band, ZGeneralPixelMap* target, const ZIntRect& view, int level,
                              int mode, double margin_factor, uint8_t prepared, int worker_index, int worker_count)
{
    (void)view;
    (void)level;
    (void)mode;
    (void)margin_factor;
    (void)worker_count;
    if (!frame || !target)
        return;
    if (frame->plain) {
        render_plain(band, *target);
        return;
    }
    if (frame->preview) {
        render_shape_preview(band, *target);
        return;
    }
    run_stages_band(band, *target, worker_index, prepared);
}

void Beautifier3::prepare_makeup_frames(const TileResampleRequest& mesh, bool refine)
{
    // The looks take the photograph's shading under their whole frames, and a mouth look
    // of several frames painted without a protecting mask smooths its alpha along the
    // photograph's edges there: those frames get the photograph, reshaped, drawn whole
    // from the level (the working image may hold only part of a frame when a render
    // covers part of the photograph, and the target only the render's area).
    const B3RenderFrame& f = *frame;
    MakeupGroupList& list = *makeup_groups;
    ZIntRect whole;
    for (int i = 0; i < list.inq_current(); ++i)
        if (const MakeupGroup* group = list.inq_group(i))
            for (const std::unique_ptr<MakeupLayer>& layer : group->layers) {
                const bool unrefined = refine && !layer->refined && layer->wants_mouth_refine();
                if ((layer->needs_prepare || unrefined) && !layer->frames.empty() && !layer->rect.is_empty())
                    whole = whole.is_empty() ? layer->rect : whole.united(layer->rect);
            }
    const ZGeneralPixelMap& level = inq_pyramid()->inq_level(f.level);
    whole.intersect(ZIntRect(0, 0, level.width, level.height));
    const ZGeneralPixelMap* working = level_images[SLOT_SOURCE].get();
    if (whole.is_empty() || !working)
        return;
    TileResampleRequest r = mesh;
    r.source_level = f.level;
    const ZGeneralPixelMap photo = reshaped_level_part(whole, *working, r);
    list.prepare_active(photo, whole);
    if (refine)
        list.refine_active(photo, whole);
}

ZGeneralPixelMap Beautifier3::reshaped_level_part(const ZIntRect& part, const ZGeneralPixelMap& like,
                                                  const TileResampleRequest& request)
{
    ZGeneralPixelMap out(part.inq_width(), part.inq_height(), like.type);
    out.clear();
    out.flags = like.flags;
    resample_into_tile(*workspace, inq_pyramid()->inq_level(request.source_level), out, part, part.inq_top_left(),
                       request);
    return out;
}

void Beautifier3::run_stages_band(const ZIntRect& band, ZGeneralPixelMap& target, int worker_index, uint8_t prepared)
{
    const B3RenderFrame& f = *frame;
    B3RenderFrame& shared = *frame;
    const ZIntRect& W = f.working;
    const ZIntPoint& O = f.origin;
    const bool wide = f.sixteen_bit;
    const double* s = settings;
    const uint8_t* sw = feature_switches;
    const bool worker0 = worker_index == 0;

    // This worker's rows at the level, moved to block boundaries (the first and last keep
    // the area's edges), and the rows of the level images it fills: the first and last
    // also take the margins of the working rectangle. Blocks are counted from the level's
    // row 0, not from the working rectangle: steps that carry state down a block then
    // restart at the same rows whatever part of the photograph a render covers.
    ZIntRect b = band;
    b.shift_down(f.level);
    int top = std::clamp(b.top, f.area.top, f.area.bottom);
    int bottom = std::clamp(b.bottom, f.area.top, f.area.bottom);
    if (top != f.area.top)
        top = std::min(snap_up(top), f.area.bottom);
    if (bottom != f.area.bottom)
        bottom = std::min(snap_up(bottom), f.area.bottom);
    bottom = std::max(top, bottom);
    // The worker with the area's first rows also builds the rows above it that the render
    // builds (round the mouth), the one with its last rows those below it.
    const ZIntRect& C = f.computed;
    const bool first = bottom > top && top == f.area.top;
    const bool last = bottom > top && bottom == f.area.bottom;
    if (first)
        top = C.top;
    if (last)
        bottom = C.bottom;
    const ZIntRect rows(C.left, top, C.right, bottom);
    const bool has_rows = bottom > top;
    const ZIntRect fill(W.left, first ? W.top : top, W.right, last ? W.bottom : bottom);
    // The rows that reach the target. The texture overlays are laid over the working
    // rectangle and drawn on every row built, so that the mouth's steps, which read rows
    // beyond a band, see them as a render of the whole photograph does.
    const ZIntRect out_rows = rows.intersection(f.area);
    const bool has_out_rows = has_rows && !out_rows.is_empty();

    ZGeneralPixelMap* L[LEVEL_IMAGE_COUNT];
    for (int i = 0; i < LEVEL_IMAGE_COUNT; ++i)
        L[i] = level_images[i].get();
    ZGeneralPixelMap* skin = L[0];
    ZGeneralPixelMap* hair = f.hair_enabled ? L[1] : nullptr;

    int stage = restart_stage;
    bool again = prepared != 0;

    // Mask layers: changed masks drawn into their level images through the face mesh.
    TileResampleRequest mesh;
    mesh.source_points = &f.mesh_points;
    mesh.target_points = &f.deformed_points;
    mesh.triangles = &f.triangles;
    mesh.relative = true;
    mesh.target_level = f.level;
    mesh.warp = f.reshaped;
    mesh.copy = true;
    for (int m = 0; m < MASK_COUNT; ++m) {
        if (!mask_changed[m] || !masks[m] || !L[m] || (m == 1 && !f.hair_enabled))
            continue;
        TileResampleRequest r = mesh;
        r.source_level = 0;
        by_blocks(fill, [&](const ZIntRect& block) { resample_into_tile(*workspace, *masks[m], *L[m], block, O, r); });
        if (m == 0)
            for (int k = 6; k <= 9; ++k) {
                const ZIntRect part = feature_rects_unclipped[k].intersection(fill);
                if (part.is_empty())
                    continue;
                if (wide)
                    L[0]->fill_rect_16bit(1, local(part, O));
                else
                    L[0]->fill_rect_8bit(1, local(part, O));
            }
    }
    // Texture overlays drawn onto the face for this worker's rows.
    if (f.overlays_on && has_rows) {
        for (int i = 0; i < OVERLAY_COUNT; ++i) {
            B3TextureOverlay& o = *overlays[i];
            if ((s[185 + i] != 0 || (i == 3 && s[29] < 0)) && o.inq_picture())
                o.warp(*workspace, f.reference_points, f.deformed_points, f.triangles, rows, f.working, f.level);
        }
    }

    // ---- stage 0: level images --------------------------------------------------------
    if (stage == 0) {
        ZPixelMapPyramid& pyramid = *inq_pyramid();
        TileResampleRequest r = mesh;
        r.source_level = f.level;
        by_blocks(fill, [&](const ZIntRect& block) {
            resample_into_tile(*workspace, pyramid.inq_level(f.level), *L[SLOT_SOURCE], block, O, r);
        });
        by_blocks(fill, [&](const ZIntRect& block) {
            convert_to_hsv(*L[SLOT_SOURCE], *L[SLOT_HSV], false, block, O);
        });
        extract_value(*L[SLOT_SOURCE], *L[SLOT_VALUE], false, fill, O);
        // Feature masks drawn from the face kind's feature images onto the face: small
        // images, each drawn whole by worker 0 (a warp clipped to a worker's rows would
        // not give the pixels of the whole), read by everyone after the waits below.
        for (int k = 6; k < FEATURE_RECT_COUNT && worker0; ++k) {
            ZGeneralPixelMap* slot = L[SLOT_FEATURE_MASKS + k];
            const int index = B3RenderFrame::feature_image(k);
            const ZGeneralPixelMap* image = face_data ? face_data->template_maps[index].get() : nullptr;
            if (!slot || !image)
                continue;
            const ZIntRect part = feature_rects_unclipped[k];
            if (part.is_empty())
                continue;
            TileResampleRequest fr;
            fr.source_points = &f.feature_points[index];
            fr.target_points = &f.deformed_points;
            fr.triangles = &f.triangles;
            fr.relative = true;
            fr.source_level = 0;
            fr.target_level = f.level;
            fr.warp = f.feature_points[index].inq_count() == f.deformed_points.inq_count() &&
                      f.deformed_points.inq_count() > 0;
            fr.copy = false;
            fr.grey_fill = k >= 15 ? 255 : 0;
            if (!slot->is_grey())
                slot->fill_rect_pixel32(0u, local(part, feature_origins[k]));
            resample_into_tile(*workspace, *image, *slot, part, feature_origins[k], fr);
        }
        // The feature crops: worker 0 draws each feature's value whole from the level (the
        // working image may hold only part of it when a render covers part of the
        // photograph) and blurs it; nobody reads them before it is done.
        if (worker0) {
            const WholeAreaTeam team(whole_area_threads);
            for (int k = 0; k < 6; ++k) {
                ZGeneralPixelMap* crop = L[SLOT_CROPS + k];
                const ZIntRect& part = feature_rects_unclipped[k];
                if (!crop || part.is_empty())
                    continue;
                const ZGeneralPixelMap colour = reshaped_level_part(part, *L[SLOT_SOURCE], r);
                extract_value(colour, *crop, false, part, part.inq_top_left());
                if (f.mode != 2)
                    blur_map(*workspace, *crop, f.unit * (k == 4 ? 0.8 : 0.2), 0);
            }
        }
        if (!barrier.arrive_and_wait())
            return;
        stage = 1;
    }
    // ---- stage 1: the value smoothed inside the skin -------------------------------------
    if (stage <= 1 && skin) {
        if (f.mode != 2 && has_rows)
            smooth_area_masked(*workspace, *L[SLOT_VALUE], *L[SLOT_SMOOTHED], false, *skin, f.unit * 0.2, rows, O);
        stage = 2;
    }
    // ---- stage 2: the colour model's corrected face ----------------------------------------
    if (stage <= 2) {
        if (has_rows && (f.mode != 2 || geometry_changed)) {
            // From the start of the first block (the working rows begin on a block
            // boundary): the conversion to HSV carries its rounding down each block.
            const ZIntRect from_block(rows.left, B3RenderFrame::block_start(rows.top),
                                      rows.right, rows.bottom);
            if (colour_model)
                colour_model->warp_to_band(*face_model, W, from_block, f.level, *L[SLOT_CORRECTED],
                                           *L[SLOT_SOURCE]);
            else
                L[SLOT_CORRECTED]->copy_region(*L[SLOT_SOURCE], local(from_block, O),
                                               local(from_block.inq_top_left(), O), false);
            by_blocks(from_block, [&](const ZIntRect& block) {
                convert_to_hsv(*L[SLOT_CORRECTED], *L[SLOT_TARGET_HSV], false, block, O);
            });
        }
        stage = 3;
        again = true;
    }
    const bool effects_changed = changed_switch(1) || changed_switch(2) || changed_switch(3) ||
                                 changed_switch(4) || changed_switch(6) || changed_switch(7) || [&] {
                                     for (int i = 73; i <= 80; ++i)
                                         if (changed_setting(i))
                                             return true;
                                     return false;
                                 }();
    if (effects_changed && stage >= 3 && stage <= 4) {
        stage = 3;
        again = true;
    }
    auto changed = [&](std::initializer_list<std::pair<int, int>> ranges) {
        for (const auto& [from, to] : ranges)
            for (int i = from; i <= to; ++i)
                if (changed_setting(i))
                    return true;
        return false;
    };
    const bool face = face_features != 0;
    const ZIntPoint lp = O;
    ZGeneralPixelMap& work = *L[SLOT_RESULT_HSV];
    auto tile_map = [&](int k) {
        SkinTileMap m;
        m.map = L[SLOT_FEATURE_MASKS + k];
        if (m.map) {
            m.rect = local(feature_rects[k], O);
            m.offset = local(feature_origins[k], O);
        }
        return m;
    };
    // The view's part of a working image, addressed as the overlays address the target.
    auto view_part = [&](ZGeneralPixelMap* image) {
        return ZGeneralPixelMap::view_of(*image, local(f.view, O));
    };
    // The working rectangle's part of a working image, as the overlays address it.
    auto working_part = [&](ZGeneralPixelMap* image) {
        return ZGeneralPixelMap::view_of(*image, local(f.working, O));
    };

    // Work on the face's features (eyes, brows, mouth) follows outlines whose runs depend on
    // the rectangle they are clipped to: it runs once, by worker 0, over the whole area,
    // after every worker's earlier steps and before any later one.
    bool cancelled = false;
    auto once = [&](auto&& work_once) {
        if (cancelled || !barrier.arrive_and_wait()) {
            cancelled = true;
            return;
        }
        if (worker0) {
            const WholeAreaTeam team(whole_area_threads);
            work_once();
        }
        if (!barrier.arrive_and_wait())
            cancelled = true;
    };
    // The whole-area steps cover every row the render builds; only the area's reach the
    // target.
    const ZIntRect& A = f.computed;
    auto whole_crop = [&](int k) {
        FeatureCrop c;
        c.map = L[SLOT_CROPS + k];
        c.rect = local(feature_rects[k], O);
        c.origin = local(feature_origins[k], O);
        return c;
    };

    // ---- stage 3: HSV effects, one channel group at a time -------------------------------
    if (stage <= 3) {
        // A group's steps read the other channels of the pixel too: a group that runs
        // starts from the photograph's channels of its own and of the later groups, and
        // the later groups run after it, so that the result never depends on what an
        // earlier render left in those channels. A hue change alone still redoes only hue.
        const bool run_value = again || changed({{25, 30}, {32, 34}, {37, 37}, {41, 42}, {44, 46}, {50, 51},
                                                 {53, 72}, {82, 83}, {86, 96}, {103, 103}});
        const bool run_saturation =
            run_value || changed({{28, 29}, {31, 31}, {36, 36}, {43, 43}, {47, 49}, {82, 85}, {95, 98}});
        const bool run_hue = run_saturation || changed({{31, 31}, {35, 35}, {52, 52}, {83, 83}, {99, 102}});
        if (run_value) {
            if (has_rows)
                for (int channel : {2, 1, 0})
                    copy_channel_to_tile(*workspace, *L[SLOT_HSV], work, rows, O, channel);
            if ((sw[2] || sw[3]) && face)
                once([&] {
                    if (sw[2]) {
                        const double levels[2] = {double(eye_whiten[0].disc_level) / 255.0,
                                                  double(eye_whiten[1].disc_level) / 255.0};
                        const std::array<FeatureCrop, 4> crops = {whole_crop(0), whole_crop(1), whole_crop(2),
                                                                  whole_crop(3)};
                        eye_detail(work, A, lp, f.points, f.eye_detail, crops, f.settings, levels, &iris_regions[2],
                                   hair, face_model->inq_scale_unit());
                    }
                    if (sw[3]) {
                        const std::array<FeatureCrop, 2> crops = {whole_crop(4), whole_crop(5)};
                        mouth_detail(work, A, lp, f.points, f.lips, f.inner_lips, f.mouth, crops, f.settings);
                    }
                });
            if (cancelled)
                return;
            if (has_rows && (sw[1] || sw[6] || sw[0]) && f.mode != 2 && skin) {
                SkinValueParameters p;
                p.keep_dark = s[25];
                p.keep_light = s[32];
                p.mean_dark = s[26];
                p.mean_light = s[27];
                p.keep_add = s[33];
                p.mean_shift = s[34];
                p.pull = s[37];
                p.contrast = s[41];
                p.texture_gain = s[42];
                p.highlight = s[28];
                p.shadow = s[30];
                p.skin_level = f.skin_level;
                p.ref_value = f.reference_value;
                p.on = sw[1] != 0;
                const int strengths[7] = {93, 94, 88, 89, 90, 91, 92};
                for (int i = 0; i < 7; ++i)
                    p.map_strength[i] = s[strengths[i]];
                p.dark_a = 0.3 * s[86];
                p.dark_b = 0.3 * s[87];
                p.shade_a = sw[6] ? 0.5 * s[95] : 0.0;
                p.shade_b = sw[6] ? 0.5 * s[96] : 0.0;
                SkinValueMaps maps;
                for (int i = 0; i < 7; ++i)
                    maps.feature[i] = tile_map(6 + i);
                maps.shading[0] = tile_map(13);
                maps.shading[1] = tile_map(14);
                skin_value_stage(*skin, *skin, *L[SLOT_TARGET_HSV], *L[SLOT_SMOOTHED], work, rows, O, p,
                                 skin_texture->inq_tile(), maps);
            }
            if (has_rows && sw[1] && s[29] < 0 && skin) {
                ZGeneralPixelMap w = working_part(&work), m = working_part(skin);
                overlays[3]->raise_value(w, &m, rows, f.working, -s[29]);
            }
            if (has_rows && sw[7])
                apply_tone_curve(*workspace, work, rows, O, s[44], s[45], s[46]);
            if (has_rows && sw[4] && hair)
                lift_value_masked(*workspace, work, *hair, rows, O, s[82] * 0.6, s[83] * 0.6);
        }
        if (run_saturation) {
            if (has_rows) {
                for (int channel : {1, 0})
                    copy_channel_to_tile(*workspace, *L[SLOT_HSV], work, rows, O, channel);
                if ((sw[1] || sw[7] || sw[6]) && f.mode != 2 && skin) {
                    SkinSaturationParameters p;
                    p.smooth = s[31];
                    p.curve_gain = s[48];
                    p.curve_quad = s[47];
                    p.lift = s[28];
                    p.tex_gain = s[43];
                    p.ref_sat = f.reference_saturation;
                    p.limit = s[36];
                    p.on = sw[1] != 0;
                    p.curve_on = sw[7] != 0;
                    p.sat_a = sw[6] ? s[97] : 0.0;
                    p.sat_b = sw[6] ? s[98] : 0.0;
                    p.dark_a = 0.5 * s[95];
                    p.dark_b = 0.5 * s[96];
                    skin_saturation_stage(*skin, work, *L[SLOT_TARGET_HSV], rows, O, p, skin_texture->inq_tile(),
                                          tile_map(13), tile_map(14));
                }
                if (sw[1] && s[29] < 0 && skin) {
                    ZGeneralPixelMap w = working_part(&work), m = working_part(skin);
                    overlays[3]->reduce_saturation(w, &m, rows, f.working, -s[29]);
                }
                if (sw[4] && hair)
                    reshape_saturation_masked(work, *hair, rows, O, s[82] * 0.6, s[83] * 0.6, s[84] * 0.6,
                                              s[85] * 0.6);
            }
            if (sw[3] && face)
                once([&] { adjust_region_saturation(work, A, O, f.points, f.lips, s[49]); });
            if (cancelled)
                return;
        }
        if (run_hue) {
            if (has_rows) {
                copy_channel_to_tile(*workspace, *L[SLOT_HSV], work, rows, O, 0);
                if (f.mode != 2 && skin) {
                    SkinHueParameters p;
                    p.strength = s[31];
                    p.ref_hue = f.reference_hue;
                    p.pull = s[35];
                    p.shade_a = s[101];
                    p.shade_b = s[102];
                    skin_hue_stage(*skin, *L[SLOT_HSV], *L[SLOT_TARGET_HSV], work, rows, O, p, tile_map(13),
                                   tile_map(14));
                }
                if (sw[4] && hair)
                    shift_hue_masked(work, *hair, rows, O, s[83] * 0.6);
            }
            if (sw[3] && face)
                once([&] { adjust_region_hue(work, A, O, f.points, f.lips, s[52]); });
            if (cancelled)
                return;
        }
        stage = 4;
    }

    // ---- stage 4: colour effects on the RGB result ------------------------------------------
    const bool stage_four_ran = stage <= 4;
    if (stage <= 4) {
        ZGeneralPixelMap& out = *L[SLOT_RESULT];
        if (has_rows) {
            convert_hsv_to_rgb(work, out, false, rows, O);
            // The HSV images carry no alpha: the result is opaque.
            out.make_opaque_rect(local(rows, O));
            if (s[29] > 0 && skin)
                tint_low_saturation(out, *skin, s[29], f.reference_saturation, f.reference, rows, O);
        }
        // The eyes and the mouth, and the white points and the lip-gap smudge that read the
        // whole mouth.
        if (face)
            once([&] {
                if (red_eye && sw[2])
                    correct_red_eye(*workspace, out, f.points, f.eyes, A, O, &iris_regions[2]);
                // Measured on the result being built at every render that builds it: kept
                // from an earlier render they would tie this result to that one's settings.
                find_teeth_white_points(*workspace, out, f.points, f.lips, A, O, shared.lip_white);
                find_inner_lip_white_point(*workspace, out, f.points, f.inner_lips, A, O, shared.inner_white);
                if (sw[2]) {
                    const double positions[2] = {s[156], s[157]}, saturations[2] = {s[158], s[159]},
                                 strengths[2] = {s[160], s[161]};
                    apply_iris_colour(*workspace, out, hair, f.points, f.eyes, A, O, positions, saturations,
                                      strengths, &iris_regions[2]);
                    const double tints[2] = {s[135], s[136]}, gains[2] = {s[137], s[138]},
                                 tolerances[2] = {s[139], s[140]}, edges[2] = {s[141], s[142]};
                    whiten_eyes(*workspace, out, hair, f.points, f.eyes, A, O, tints, gains, tolerances, edges,
                                eye_whiten, &iris_regions[2]);
                    if (contact_lens_images[0] && contact_lens_images[1])
                        add_contact_lenses(out, A, O, f.points, f.eyes, *contact_lens_images[0],
                                           *contact_lens_images[1], f.eye_rects, s[149], s[150]);
                    if (catch_light_image)
                        add_catch_lights(out, A, O, f.points, f.eyes, *catch_light_image, f.eye_rects, s[143] * 0.5,
                                         s[144] * 0.5, s[145] * 0.5, s[146] * 0.5, s[147], s[148]);
                    if (L[40] || L[41]) {
                        const ZIntRect r0 = local(feature_rects[15], O), r1 = local(feature_rects[16], O);
                        const ZIntPoint o0 = local(feature_origins[15], O), o1 = local(feature_origins[16], O);
                        DarkeningSide a, c;
                        a.strength = L[40] ? s[153] : 0.0;
                        a.mask = L[40];
                        a.rect = &r0;
                        a.origin = &o0;
                        c.strength = L[41] ? s[154] : 0.0;
                        c.mask = L[41];
                        c.rect = &r1;
                        c.origin = &o1;
                        darken_eye_areas(out, A, O, a, c);
                    }
                }
                if (sw[3]) {
                    const double t = std::clamp(face_model->inq_mouth_opening() - 0.3, 0.0, 1.0);
                    whiten_teeth(*workspace, out, f.points, f.inner_lips, A, O, t * s[132], t * s[133], s[134],
                                 shared.inner_white);
                    const double gains[2] = {3.0 * s[131], 3.0 * s[131]};
                    whiten_lips(*workspace, out, f.points, f.lips, A, O, gains, shared.lip_white);
                }
                if (sw[0] && f.mode != 2)
                    soften_lip_gap(*workspace, out, f.points, f.inner_lips, s[155], f.level, A, O);
            });
        if (cancelled)
            return;
        if (has_rows) {
            if (sw[4] && hair && hair_colour_table.size() == 3 * 65536)
                apply_hair_colour_table(hair_colour_table, out, *hair, rows, O, s[81] * 0.6);
            if (sw[6] && (s[38] != 0 || s[39] != 0 || s[40] != 0) && skin)
                balance_colour(out, *skin, rows, O, s[38], s[39], s[40]);
            if (sw[8]) {
                const double w[3] = {0.6, 0.4, 0.8};
                for (int i = 0; i < 3; ++i) {
                    if (s[185 + i] == 0 || !overlays[i]->inq_coverage())
                        continue;
                    ZGeneralPixelMap image = working_part(&out);
                    ZGeneralPixelMap weights;
                    if (skin)
                        weights = working_part(skin);
                    overlays[i]->blend_colour(image, skin ? &weights : nullptr, rows, f.working,
                                              std::min(1.0, s[188 + 3 * i]), std::min(1.0, s[189 + 3 * i]),
                                              std::min(1.0, s[190 + 3 * i]), s[185 + i] * w[i]);
                }
            }
        }
        if (sw[8] && face)
            once([&] {
                const std::array<PencilColour, 2> pencils = {PencilColour{s[177] * 0.5, s[178], s[179], s[180]},
                                                             PencilColour{s[181] * 0.5, s[182], s[183], s[184]}};
                apply_eyebrow_pencil(*workspace, out, f.points, f.brows, A, O, pencils);
            });
        if (cancelled)
            return;
        if (has_rows) {
            if (!L[2])
                apply_brighten_settings(out, rows, W, worker_index);
            if (sw[6] && (s[162] != 0 || s[163] != 0 || s[164] != 0)) {
                const double e7 = 1.0 + 0.1 * s[162], e8 = 1.0 + 0.1 * s[163];
                BrightenValues values;
                values.p[2] = 0.1 * s[164];
                values.p[7] = e7 / e8;
                values.p[8] = e8;
                values.p[9] = 1.0 / e7 / e8;
                const uint8_t reference[3] = {0, 0, 0};
                brighten_tile(*workspace, out, skin, rows, O, values, reference, changed({{162, 164}}),
                              worker_index);
            }
            if (face && colour_model)
                colour_model->transfer(*L[SLOT_CORRECTED], out, W, rows, f.level);
        }
        stage = 5;
    }

    // ---- stage 5: the result into the target (every render) -------------------------------
    if (has_out_rows) {
        const ZIntRect in_target = local(out_rows, f.view.inq_top_left());
        target.copy_region(*L[SLOT_RESULT], local(out_rows, O), in_target.inq_top_left(), false);
    }
    // The makeup looks: adapted to the photograph's shading and painted over the result,
    // once over the whole area (a look spans the rows of several workers), kept off the
    // hair.
    if (f.makeup_on)
        once([&] {
            prepare_makeup_frames(mesh, hair == nullptr);
            ZGeneralPixelMap protect;
            if (hair)
                protect = view_part(hair);
            makeup_groups->paint_all(target, hair ? &protect : nullptr, f.area, f.view);
        });
    if (cancelled)
        return;
    if (has_out_rows) {
        if (L[2]) {
            ZGeneralPixelMap photo = view_part(L[SLOT_SOURCE]);
            ZGeneralPixelMap full = view_part(L[2]);
            blend_back(target, full, photo, out_rows, f.view.inq_top_left());
            apply_brighten_settings(target, out_rows, f.view, worker_index);
        }
        if (colour_lookup_on)
            colour_lookup->apply(target, out_rows, f.view.inq_top_left());
    }
    stage = std::max(stage, 6);

    // ---- stage 6/7: the edited mask shown over the result ------------------------------------
    ZGeneralPixelMap* saved = L[SLOT_SAVED];
    if (has_out_rows) {
        const ZIntRect in_target = local(out_rows, f.view.inq_top_left());
        if (!mask_editing) {
            if (stage == 7 && saved) {
                target.copy_region(*saved, in_target, in_target.inq_top_left(), false);
            }
        } else if (saved && edited_mask >= 0 && edited_mask < MASK_COUNT && L[edited_mask]) {
            saved->copy_region(target, in_target, in_target.inq_top_left(), false);
            saved->make_opaque_rect(in_target);
            const uint32_t c = inq_mask_colour(edited_mask);
            MaskPaintColour colour;
            colour.red = ((c >> 24) & 255) / 255.0;
            colour.green = ((c >> 16) & 255) / 255.0;
            colour.blue = ((c >> 8) & 255) / 255.0;
            colour.opacity = (c & 255) / 255.0;
            ZGeneralPixelMap mask_view = view_part(L[edited_mask]);
            paint_mask_colour(*saved, target, mask_view, colour, edited_mask == 0, f.view.inq_top_left(), out_rows);
        }
    }
    if (mask_editing && saved && edited_mask >= 0 && edited_mask < MASK_COUNT && L[edited_mask])
        stage = 7;
    else
        stage = 6;

    if (worker0) {
        end_stage = stage;
        effects_pending = 0;
        if (face && stage_four_ran) {
            store_white(f.lip_white[0], &teeth_white_point[0]);
            store_white(f.lip_white[1], &teeth_white_point[2]);
            store_white(f.inner_white, &teeth_white_level[0]);
        }
    }
}
