// The engine's render protocol: the driver that cuts a render into bands and spreads it
// over the workers, the preparation of a render (feature rectangles, level images, eye
// measurements), the shape preview, the commit and the release of the kept images.

#include "FaceRetouch/Engine/Beautifier3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include <QtGlobal>

#include <omp.h>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Engine/B3RenderFrame.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3TextureOverlay.h"
#include "FaceRetouch/Engine/BeautifyThread.h"
#include "FaceRetouch/Looks/B3ModeEditor.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/Looks/RadialTint.h"
#include "FaceRetouch/Retouch/B3EyeWhitenRecord.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/EyeEdgeWidth.h"
#include "FaceRetouch/Retouch/PixelOperation.h"
#include "FaceRetouch/Retouch/TileImageHelpers.h"
#include "Utility/Colour/ZPixelMapHSVConverter.h"
#include "Utility/Core/ZLoadBalancer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

std::atomic<bool> hair_editor_missing_reported{false};

constexpr int SLOT_SOURCE = 3, SLOT_HSV = 4, SLOT_VALUE = 5, SLOT_TARGET_HSV = 6, SLOT_SMOOTHED = 7;
constexpr int SLOT_CROPS = 8, SLOT_FEATURE_MASKS = 25, SLOT_RESULT_HSV = 42, SLOT_SAVED = 43;
constexpr int SLOT_CORRECTED = 44, SLOT_RESULT = 46;

int grey_type(bool wide)
{
    return wide ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8;
}

int hsv_type(bool wide)
{
    return wide ? ZGeneralPixelMap::BGRX8 : ZGeneralPixelMap::BGRA8;
}

// The points of a face shape (x, y pairs) as points.
std::vector<ZDoublePoint> shape_points(const ZVector& shape)
{
    std::vector<ZDoublePoint> points(size_t(shape.inq_count() / 2));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = ZDoublePoint(shape[int(2 * i)], shape[int(2 * i + 1)]);
    return points;
}

// Grows the box by the listed points (indices -1 are skipped).
void add_points(ZIntRect& box, bool& any, const std::vector<ZDoublePoint>& points, const int32_t* index, int n)
{
    for (int i = 0; i < n; ++i) {
        if (index[i] < 0 || size_t(index[i]) >= points.size())
            continue;
        const ZDoublePoint& p = points[size_t(index[i])];
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        const ZIntRect dot(int32_t(std::floor(p.x)), int32_t(std::floor(p.y)), int32_t(std::floor(p.x)) + 1,
                           int32_t(std::floor(p.y)) + 1);
        if (any) {
            box.unite(dot);
        } else {
            box = dot;
            any = true;
        }
    }
}

ZIntRect box_of(const std::vector<ZDoublePoint>& points, std::initializer_list<std::pair<const int32_t*, int>> lists)
{
    ZIntRect box;
    bool any = false;
    for (const auto& [index, n] : lists)
        add_points(box, any, points, index, n);
    return any ? box : ZIntRect();
}

ZIntRect grown(const ZIntRect& r, int dx, int dy)
{
    if (r.is_empty())
        return r;
    return ZIntRect(r.left - dx, r.top - dy, r.right + dx, r.bottom + dy);
}

// An outline from one or two lists of point indices; a list with a missing point makes
// the whole outline missing, so no driver indexes with it.
PixelOutline make_outline(const int32_t* first, int n1, const int32_t* second, int n2)
{
    PixelOutline o;
    bool missing = false;
    for (int i = 0; i < n1; ++i) {
        missing = missing || first[i] < 0;
        o.first.push_back(uint32_t(first[i]));
    }
    for (int i = 0; i < n2; ++i) {
        missing = missing || second[i] < 0;
        o.second.push_back(uint32_t(second[i]));
    }
    if (missing || o.first.empty()) {
        o.first.assign(1, kMissingOutlinePoint);
        o.second.clear();
    }
    return o;
}

bool ensure_slot(std::unique_ptr<ZGeneralPixelMap>& slot, const ZIntRect& rect, int type)
{
    if (rect.is_empty()) {
        slot.reset();
        return true;
    }
    const ZGeneralPixelMap model(1, 1, type);
    if (!ensure_tile_image(model, slot, true, rect, type))
        return false;
    // A new image starts cleared: bytes no step writes (the fourth byte of the HSV
    // layouts) then read the same in every render.
    slot->clear();
    return true;
}

}  // namespace

void Beautifier3::set_editor(int mode, B3ModeEditor* editor)
{
    if (mode == 0)
        return;
    if (editor)
        editors[mode] = editor;
    else
        editors.erase(mode);
}

B3ModeEditor* Beautifier3::inq_editor(int mode) const
{
    const auto it = editors.find(mode);
    return it == editors.end() ? nullptr : it->second;
}

BaseB3ModeEditor* Beautifier3::inq_stage(int stage)
{
    if (stage == 0)
        return this;
    return inq_editor(stage);
}

void Beautifier3::set_looks_folder(const ZFilePath& folder)
{
    looks_folder = std::make_unique<ZFilePath>(folder);
    if (looks_folder->inq_name().length() != 0)
        looks_folder->name_to_directory();
}

const ZGeneralPixelMap* Beautifier3::inq_level_image(int slot) const
{
    return slot >= 0 && slot < LEVEL_IMAGE_COUNT ? level_images[slot].get() : nullptr;
}

// ---- the driver ----------------------------------------------------------------------

int Beautifier3::render_stage(int stage, ZGeneralPixelMap* target, const ZIntRect& area, const ZIntRect& view,
                              int level, bool finish, int mode, bool allow_bands, double margin_factor, int64_t cap)
{
    if (!target || !target->has_pixels() || view.is_empty() || level < 0 || level > 20)
        return 0;
    BaseB3ModeEditor* editor = inq_stage(stage);
    if (!editor) {
        if (!hair_editor_missing_reported.exchange(true))
            qWarning("The hair texture editor is not available; its renders are skipped.");
        return 0;
    }
    // A cap of 0 or below would divide by zero: anything but a smaller positive cap is
    // the default.
    const int64_t limit = cap > 0 && cap < BAND_PIXEL_LIMIT ? cap : BAND_PIXEL_LIMIT;
    const ZIntRect used = area.is_empty() ? view : area;
    const int64_t pixels = (int64_t(used.inq_width()) * int64_t(used.inq_height())) >> (2 * level);
    int passes = 1;
    if (pixels > limit && allow_bands) {
        // Bands are cut at the level, so that neighbouring bands share no row there (at
        // level 0 these are the rows top + k h / n of the view).
        ZIntRect view_l = view;
        view_l.shift_down(level);
        const int64_t h = view_l.inq_height();
        const int64_t n = std::min<int64_t>(pixels / limit + 1, std::max<int64_t>(1, h));
        ZProgressTrackerStepper steps{int(n)};
        for (int64_t k = 0; k < n; ++k) {
            steps.step();
            const int top_l = int(view_l.top + k * h / n);
            const int bottom_l = int(view_l.top + (k + 1) * h / n);
            if (bottom_l <= top_l)
                continue;
            const int top = k == 0 ? view.top : top_l << level;
            const int bottom = k == n - 1 ? view.bottom : bottom_l << level;
            const ZIntRect band(view.left, top, view.right, bottom);
            ZGeneralPixelMap band_target = ZGeneralPixelMap::view_of(
                *target, ZIntRect(0, top_l - view_l.top, target->width, bottom_l - view_l.top));
            if (!run_stage_pass(stage, &band_target, band, band, level, mode, margin_factor))
                return 0;
        }
        steps.set_progress(1.0);
        passes = int(n);
    } else {
        if (!run_stage_pass(stage, target, used, view, level, mode, margin_factor))
            return 0;
    }
    editor->commit_pass(target, view, level, mode);
    if (finish)
        editor->release_caches();
    if (passes > 1) {
        // The level images hold the last band only: the next render starts afresh.
        restart_stage = 0;
        last_band.set_empty();
        last_working.set_empty();
    }
    return passes;
}

bool Beautifier3::run_stage_pass(int stage, ZGeneralPixelMap* target, const ZIntRect& area, const ZIntRect& view,
                                 int level, int mode, double margin_factor)
{
    BaseB3ModeEditor* editor = inq_stage(stage);
    if (!editor) {
        if (!hair_editor_missing_reported.exchange(true))
            qWarning("The hair texture editor is not available; its renders are skipped.");
        return false;
    }
    ZProgressTracker progress(0.8);
    // Each render arms the barrier afresh with its own worker count.
    barrier.disarm();
    uint8_t prepared = 0;
    const int count = worker_count >= 2 && !workers.empty() ? worker_count : 1;
    editor->prepare_pass(area, target, view, level, mode, margin_factor, prepared, count);
    progress.set_progress(1.0);
    whole_area_threads = omp_get_max_threads();
    ZLoadBalancer* balancer = inq_balancer(stage == 0 ? 0 : 1);
    if (count < 2 || !balancer) {
        editor->render_pass(area, target, view, level, mode, margin_factor, prepared, 0, 1);
        return true;
    }
    // Workers take rows of the area at the level (at level 0 the rows k h / n of the area);
    // band k's level-0 rows give exactly those rows back when shifted down.
    ZIntRect area_l = area;
    area_l.shift_down(level);
    const int h = std::max(0, area_l.inq_height());
    if (balancer->inq_total() != h)
        balancer->set_total(h);
    std::vector<QThread*> threads;
    std::vector<BeautifyThread*> jobs;
    for (int i = 0; i < count; ++i) {
        const int top = i == 0 ? area.top : (area_l.top + balancer->inq_boundary(i)) << level;
        const int bottom = i == count - 1 ? area.bottom : (area_l.top + balancer->inq_boundary(i + 1)) << level;
        workers[size_t(i)]->set_job(editor, ZIntRect(area.left, top, area.right, std::max(top, bottom)), target, view,
                                    level, mode, margin_factor, prepared, i, count);
        threads.push_back(workers[size_t(i)].get());
        jobs.push_back(workers[size_t(i)].get());
    }
    // A worker that does not start would leave the others waiting for it at the barrier.
    const bool all_started = balancer->run(threads.data(), [editor] { editor->abandon_pass(); });
    std::string failure = all_started ? std::string() : std::string("a render worker could not be started");
    for (const BeautifyThread* job : jobs)
        if (failure.empty() && !job->inq_failure().empty())
            failure = job->inq_failure();
    if (failure.empty())
        return true;
    report_program_error(ZUString::from_utf8(("Beautifier3::run_stage_pass -- the render failed: " + failure).c_str()),
                         __FILE__, __LINE__);
    // What the workers left behind is unfinished: the next render starts afresh.
    restart_stage = 0;
    last_band.set_empty();
    last_working.set_empty();
    return false;
}

// ---- region render -----------------------------------------------------------------------

int Beautifier3::render_region(ZGeneralPixelMap* target, ZIntRect& region, int level, bool finish, int mode,
                               bool allow_bands, double margin_factor, int64_t cap)
{
    struct BusyScope {
        std::atomic<int>& count;
        explicit BusyScope(std::atomic<int>& c) : count(c) { ++count; }
        ~BusyScope() { --count; }
    } busy_scope(busy);
    ZPixelMapPyramid* levels = inq_pyramid();
    if (!levels || !target || !target->has_pixels() || level < 0 || level > 20)
        return 0;
    ZProgressTracker progress(0.3);
    region.intersect(levels->inq_rect());
    if (region.is_empty()) {
        region.set_empty();
        return 0;
    }
    // The target covers the region at the level: a region larger than it is cut back.
    const int64_t width = int64_t(target->width) << level;
    const int64_t height = int64_t(target->height) << level;
    if (region.inq_width() > width)
        region.right = int32_t(region.left + width);
    if (region.inq_height() > height)
        region.bottom = int32_t(region.top + height);
    if (current_editor == 0) {
        const ZIntRect whole_source(0, 0, source->width, source->height);
        // Results go into the engine's own output image, never into the photograph.
        if (is_mode_editor_active())
            reapply_mode_editors(0, whole_source, *source, own_output_image());
        progress.set_progress(1.0);
    }
    // The stored region stands for the requested one, but only its part inside the
    // target is rendered.
    ZIntRect area = region;
    if (!render_rect.is_empty()) {
        area = render_rect.intersection(region);
        if (area.is_empty())
            return 0;
    }
    return render_stage(current_editor, target, area, region, level, finish, mode, allow_bands, margin_factor, cap);
}

ZIntRect Beautifier3::inq_face_region(double margin_factor) const
{
    if (!source || face_rect.is_empty() || !std::isfinite(margin_factor) || margin_factor < 0)
        return ZIntRect();
    const double unit = face_model->inq_scale_unit();
    if (!(unit > 0.0) || !std::isfinite(unit))
        return ZIntRect();
    const ZIntRect bounds(0, 0, source->width, source->height);
    // A margin beyond the photograph's size reaches its edges whatever the rectangle;
    // the rectangle is first cut to the photograph grown by the margin, so that growing
    // it stays within 32 bits.
    const int32_t largest = std::max(source->width, source->height);
    const double wanted = std::ceil(2.0 * margin_factor * unit);
    const int32_t margin = wanted > double(largest) ? largest : int32_t(wanted);
    ZIntRect reach = bounds;
    reach.inflate(margin);
    ZIntRect region = face_rect.intersection(reach);
    if (region.is_empty())
        return ZIntRect();
    region.inflate(margin);
    region.intersect(bounds);
    if (region.is_empty())
        region.set_empty();
    return region;
}

// ---- feature rectangles ----------------------------------------------------------------

void Beautifier3::compute_feature_rects(int level, const ZIntRect& bounds_l, const ZIntRect& area_l)
{
    for (int k = 0; k < FEATURE_RECT_COUNT; ++k) {
        feature_rects[k].set_empty();
        feature_rects_unclipped[k].set_empty();
        feature_origins[k] = ZIntPoint(0, 0);
    }
    for (int e = 0; e < 2; ++e) {
        eye_rects[e].set_empty();
        eye_rects_photo[e].set_empty();
    }
    const B3FacePointTables* t = face_model->inq_point_tables();
    const ZVector& shape = face_model->inq_deformed_shape().inq_count() > 0 ? face_model->inq_deformed_shape()
                                                                          : face_model->inq_current_shape();
    if (!t || shape.inq_count() == 0)
        return;
    const std::vector<ZDoublePoint> points = shape_points(shape);

    ZIntRect r[FEATURE_RECT_COUNT];
    for (int e = 0; e < 2; ++e) {
        eye_rects_photo[e] = box_of(points, {{t->eye_lids[e][0], 5}, {t->eye_lids[e][1], 5}});
        r[e] = box_of(points, {{t->eye_region_lines[e][0][0], 7}, {t->eye_region_lines[e][0][1], 7},
                               {t->eye_region_lines[e][1][0], 7}, {t->eye_region_lines[e][1][1], 7}});
        r[2 + e] = box_of(points, {{t->brow_lines[e][0], 6}, {t->brow_lines[e][1], 6}});
        r[6 + e] = box_of(points, {{t->side_quads_a[e], 4}});
        r[8 + e] = box_of(points, {{t->side_quads_b[e], 4}});
        r[10 + e] = grown(r[2 + e], r[2 + e].inq_width() / 5, r[2 + e].inq_width() / 5);
        const ZIntRect six = box_of(points, {{t->side_sixes[e], 6}});
        r[13 + e] = grown(six, six.inq_width() / 10, six.inq_width() / 10);
        const ZIntRect three = box_of(points, {{t->side_threes[e], 3}});
        r[15 + e] = grown(three, three.inq_width() / 4, three.inq_height() / 3);
    }
    r[4] = box_of(points, {{t->nose_rows[0], 5}, {t->nose_rows[1], 5}});
    r[5] = box_of(points, {{t->mouth_outlines[0][0], 7}, {t->mouth_outlines[0][1], 7},
                           {t->mouth_outlines[1][0], 7}, {t->mouth_outlines[1][1], 7}});
    r[12] = grown(r[5], r[5].inq_width() / 5, r[5].inq_width() / 5);

    for (int e = 0; e < 2; ++e) {
        eye_rects[e] = eye_rects_photo[e];
        if (!eye_rects[e].is_empty())
            eye_rects[e].shift_down(level);
    }
    for (int k = 0; k < FEATURE_RECT_COUNT; ++k) {
        if (r[k].is_empty())
            continue;
        ZIntRect rect = r[k];
        rect.shift_down(level);
        rect.intersect(bounds_l);
        if (rect.is_empty())
            continue;
        feature_rects_unclipped[k] = rect;
        feature_origins[k] = rect.inq_top_left();
        rect.intersect(area_l);
        feature_rects[k] = rect;
    }
}

// ---- preparation -----------------------------------------------------------------------

ZIntRect Beautifier3::mouth_reach() const
{
    // Without the mouth's steps nothing reads round the mouth.
    if (!face_features || !(feature_switches[3] || lip_gap_on()))
        return ZIntRect();
    ZIntRect lips = feature_rects_unclipped[5];
    if (lips.is_empty())
        return lips;
    const int64_t h = lips.inq_height();
    // The white points' windows reach an eighth of the lips' half height past a pixel.
    int64_t margin = h / 16 + 2;
    if (lip_gap_on()) {
        // The smudge moves the inner lips apart by up to f rows (f as the smudge computes
        // it, from a gap no taller than the lips) and blurs f / 2 round them.
        const double a = settings[155];
        const double f = double(h) * a * 0.125 + std::ceil(a * 3 - 0.5);
        const double reach = std::ceil(f) + std::ceil(f * 0.5) + 2;
        margin += int64_t(std::min(reach, double(1 << 29)));
    }
    const int m = int(std::min<int64_t>(margin, 1 << 29));
    return grown(lips, m, m);
}

bool Beautifier3::lip_gap_on() const
{
    // Whatever the mode (mode 2 skips the smudge): the rows a render builds stay the same
    // from one interactive render to the next.
    return feature_switches[0] && settings[155] > 0 && std::isfinite(settings[155]);
}

void Beautifier3::prepare_pass(const ZIntRect& area, ZGeneralPixelMap* target, const ZIntRect& view, int level,
                               int mode, double margin_factor, uint8_t& prepared, int count)
{
    prepared = 0;
    frame = std::make_unique<B3RenderFrame>();
    B3RenderFrame& f = *frame;
    running_target = target;
    f.level = level;
    f.mode = mode;
    f.sixteen_bit = target && target->type == ZGeneralPixelMap::BGRA16;
    f.view = view;
    f.view.shift_down(level);
    f.area = area.is_empty() ? view : area;
    f.area.shift_down(level);
    f.area.intersect(f.view);
    f.computed = f.area;
    f.hair_enabled = inq_hair_features_enabled() != 0;
    barrier.arm(count);

    ZPixelMapPyramid* pyramid = inq_pyramid();
    if (!target || !pyramid || !source->has_pixels() ||
        (target->type != ZGeneralPixelMap::BGRA8 && target->type != ZGeneralPixelMap::BGRA16)) {
        f.plain = true;
        f.working = f.view;
        f.origin = f.view.inq_top_left();
        return;
    }
    pyramid->prepare_levels(level);

    // 1. The shape fit and the mesh that carries the photograph onto the reshaped face.
    const bool has_face = face_installed && face_model->inq_point_tables() &&
                          face_model->inq_current_shape().inq_count() > 0;
    if (has_face) {
        fit_face_shape(false);
        face_model->build_mesh_points();
    }
    f.plain = !has_face;
    f.reshaped = has_face && face_reshaped && feature_switches[0];

    // 2. A change of view, level or depth makes everything before it void.
    geometry_changed = !(view == last_band) || level != last_level || uint8_t(f.sixteen_bit) != last_was_16bit;
    iris_regions[0].update_det();
    iris_regions[1].update_det();

    // 4, 5. The colour model: refitted when asked for (a change of setting 105), then
    // given the settings.
    if (refit_requested) {
        if (has_face && colour_model && colour_model->face_model && masks[0] && masks[0]->has_pixels())
            colour_model->fit(*face_model, *pyramid, *masks[0], face_features != 0, settings[119], masks[1].get(),
                              settings[105], false);
        clear_refit_request();
    }
    if (colour_model)
        colour_model->take_settings(settings, feature_switches[6] != 0, feature_switches[6] != 0);

    // 7. A changed geometry restarts from the beginning.
    if (geometry_changed)
        restart_with_all_masks_changed();

    const ZIntRect bounds_l(0, 0, pyramid->inq_level(level).width, pyramid->inq_level(level).height);
    const double unit = has_face ? face_model->inq_scale_unit() : 0.0;
    f.unit = unit / double(1 << level);
    const int margin = int(std::ceil(2.0 * margin_factor * unit / double(1 << level)));
    set_working_rect(f.view, margin, bounds_l);
    if (f.working.is_empty() || f.area.is_empty()) {
        f.plain = true;
        return;
    }
    if (f.plain)
        return;

    // 8. The shape preview: only the shape changed since the last result.
    if (!dirty && mode != 0 && mode != 2 && restart_stage == 0 && !mask_editing) {
        f.preview = true;
        ensure_slot(level_images[SLOT_SAVED], f.view, target->type);
        return;
    }
    // 9. A render from the beginning prepares the eye pictures anew.
    if (restart_stage == 0) {
        catch_light_image.reset();
        free_contact_lens_images();
    }
    // 10. The skin texture, at the level's size.
    if (masks[0] && masks[0]->has_pixels() && skin_texture->inq_texture() &&
        (level != last_level || !skin_texture->inq_tile() || changed_setting(104))) {
        const double s = settings[104];
        const double factor = s > 0 ? 1.0 + s / 2.0 : 1.0 / (1.0 - s / 2.0);
        skin_texture->prepare_tile(level, unit * factor, *source, *masks[0]);
        prepared = 1;
    }
    // 11. Shine and shadow changes measure the eyes and teeth again.
    if (changed_setting(44) || changed_setting(45) || changed_setting(46) || changed_setting(48))
        reset_eye_data();
    // 14. Feature rectangles at the level.
    compute_feature_rects(level, bounds_l, f.area);
    // The mouth's steps (its white points, the lip-gap smudge) read round the mouth: an
    // area that meets the mouth's reach builds all of it, so that a band of a larger
    // render, or a view that cuts the mouth, sees the mouth that a render of the whole
    // photograph sees.
    // Only rows are added: the columns stay the area's, where the HSV conversion's
    // carried rounding starts in every render of the view's columns.
    const ZIntRect reach =
        mouth_reach().intersection(ZIntRect(f.area.left, bounds_l.top, f.area.right, bounds_l.bottom));
    if (!reach.is_empty() && reach.intersects(f.area) && !f.area.contains(reach)) {
        f.computed = f.area.united(reach);
        set_working_rect(f.view.united(f.computed), margin, bounds_l);
        compute_feature_rects(level, bounds_l, f.computed);
    }
    // The level images kept from the last render lie over its working rectangle: over
    // another one (the mouth's reach came or went) they hold nothing of this render.
    if (!(f.working == last_working) && !geometry_changed) {
        geometry_changed = true;
        restart_with_all_masks_changed();
        catch_light_image.reset();
        free_contact_lens_images();
    }

    // 12. The texture overlays' pictures, over the working rectangle (which the mouth's
    // reach may have grown).
    f.overlays_on = feature_switches[8] || settings[29] < 0;
    if (f.overlays_on) {
        for (int i = 0; i < OVERLAY_COUNT; ++i) {
            B3TextureOverlay& o = *overlays[i];
            const bool loaded = o.inq_picture() != nullptr;
            const bool fits = o.inq_coverage_width() == ((f.working.inq_width() + (1 << o.inq_level_shift()) - 1) >> o.inq_level_shift()) &&
                              o.inq_coverage_height() == ((f.working.inq_height() + (1 << o.inq_level_shift()) - 1) >> o.inq_level_shift());
            const bool wanted = settings[185 + i] != 0 || (i == 3 && settings[29] < 0);
            if (!wanted || (restart_stage != 0 && loaded && !o.inq_needs_update() && fits)) {
                if (restart_stage == 0)
                    o.set_needs_update(true);
                continue;
            }
            o.load(f.working.inq_width(), f.working.inq_height(), looks_folder ? *looks_folder : ZFilePath());
        }
    }

    // The face at the level in image coordinates, its outlines and the mesh.
    const ZVector& shape = face_model->inq_deformed_shape().inq_count() > 0 ? face_model->inq_deformed_shape()
                                                                          : face_model->inq_current_shape();
    f.points = shape_points(shape);
    const double scale = 1.0 / double(1 << level);
    for (ZDoublePoint& p : f.points)
        p = ZDoublePoint(p.x * scale - f.origin.x, p.y * scale - f.origin.y);
    f.mesh_points = face_model->inq_mesh_points();
    f.deformed_points = face_model->inq_deformed_mesh_points();
    f.reference_points = face_model->inq_reference_mesh_points();
    f.triangles = face_model->inq_mesh_triangles();
    std::copy(settings, settings + SETTING_COUNT, f.settings.begin());
    if (face_data && face_data->template_maps[0] && f.reference_points.inq_count() > 0) {
        // The reference points are in the frame of the first feature image; the others are
        // drawn from frames of their own sizes.
        const double fw = face_data->template_maps[0]->width, fh = face_data->template_maps[0]->height;
        for (int i = 0; i < 8; ++i) {
            const ZGeneralPixelMap* image = face_data->template_maps[i].get();
            if (!image || !(fw > 0) || !(fh > 0))
                continue;
            f.feature_points[i] = f.reference_points;
            for (int j = 0; j + 1 < f.feature_points[i].inq_count(); j += 2) {
                f.feature_points[i][j] *= image->width / fw;
                f.feature_points[i][j + 1] *= image->height / fh;
            }
        }
    }
    const B3FacePointTables& t = *face_model->inq_point_tables();
    for (int e = 0; e < 2; ++e) {
        f.eyes[size_t(e)] = make_outline(t.eye_lids[e][0], 5, t.eye_lids[e][1], 5);
        f.brows[size_t(e)] = make_outline(t.brow_lines[e][0], 6, t.brow_lines[e][1], 6);
        f.lips[size_t(e)] = make_outline(t.mouth_outlines[e][0], 7, t.mouth_outlines[e][1], 7);
        for (int j = 0; j < 2; ++j)
            f.eyelids[e][size_t(j)] =
                make_outline(t.eye_region_lines[e][j][0], 7, t.eye_region_lines[e][j][1], 7);
    }
    for (int e = 0; e < 2; ++e) {
        f.eye_detail[size_t(e)].eye = &f.eyes[size_t(e)];
        f.eye_detail[size_t(e)].eyelid[0] = &f.eyelids[e][0];
        f.eye_detail[size_t(e)].eyelid[1] = &f.eyelids[e][1];
        f.eye_detail[size_t(e)].lower = nullptr;
        f.eye_rects[e] = eye_rects[e].is_empty() ? ZIntRect() : eye_rects[e].translated(ZIntPoint(-f.origin.x, -f.origin.y));
    }
    f.inner_lips = make_outline(t.mouth_inner_lines[0], 7, t.mouth_inner_lines[1], 7);
    f.mouth = make_outline(t.mouth_outlines[0][0], 7, t.mouth_outlines[1][1], 7);

    // 15. The eyes' whites measured on the photograph; their mean white is the reference
    // white of the colour model's target.
    if (face_features) {
        // Measured once until the eye data is reset: measuring again would finish the
        // measured records a second time.
        if (!eye_whiten[0].is_measured() || !eye_whiten[1].is_measured()) {
            // On the photograph: its own points, not the reshaped ones.
            const std::vector<ZDoublePoint> photo_points = shape_points(face_model->inq_current_shape());
            measure_eye_whitening(*source, photo_points, f.eyes, ZIntRect(0, 0, source->width, source->height),
                                  ZIntPoint(0, 0), iris_regions[0], iris_regions[1], eye_whiten[0], eye_whiten[1]);
        }
        if (colour_model && colour_model->face_model) {
            int32_t white[3];
            for (int c = 0; c < 3; ++c)
                white[c] = int32_t((eye_whiten[0].sclera_colour[c] + eye_whiten[1].sclera_colour[c]) / 2);
            colour_model->apply(*target, view, *face_model, white);
        }
    }
    f.colour_model_on = colour_model != nullptr && colour_model->face_model != nullptr;
    // 16. The eyes' edge width, once per face; it sets the feathering of the pixel
    // operations.
    const std::vector<ZDoublePoint> photo_points = shape_points(face_model->inq_current_shape());
    const ZIntRect photo_eyes[2] = {box_of(photo_points, {{t.eye_lids[0][0], 5}, {t.eye_lids[0][1], 5}}),
                                    box_of(photo_points, {{t.eye_lids[1][0], 5}, {t.eye_lids[1][1], 5}})};
    if (eye_edge_width == -1 && !photo_eyes[0].is_empty() && !photo_eyes[1].is_empty()) {
        ZIntRect eyes = photo_eyes[0].united(photo_eyes[1]);
        eyes = grown(eyes, eyes.inq_width() / 10, eyes.inq_width() / 10);
        eye_edge_width = measure_edge_width(*source, eyes);
    }
    if (eye_edge_width >= 0)
        feather_width = 3.0 * eye_edge_width / double(1 << level);

    // 17. The makeup looks of switch 8.
    prepare_makeup(level, mode);

    // 18. The dark tint of switch 7 over the face's region.
    colour_lookup_on = feature_switches[7] && settings[351] != 0;
    if (face_rect.is_empty())
        face_rect = ZIntRect(0, 0, source->width, source->height);
    if (colour_lookup_on) {
        ZIntRect r = face_rect;
        r.shift_down(level);
        const double colour[4] = {settings[353], settings[354], settings[355], 1.0};
        colour_lookup->set_up(settings[351], settings[357], settings[352], colour, r.inq_width() + 1,
                              r.inq_height() + 1, r.left, r.top, settings[358], settings[359]);
    }

    // 19. The level images.
    prepare_level_images(*target);
    if (f.plain)
        return;

    // 20. The irises at the level, moved and sized by their settings.
    if (face_features) {
        std::vector<ZDoublePoint> from = shape_points(f.mesh_points), to = shape_points(f.deformed_points);
        std::vector<int> triangles(size_t(f.triangles.inq_count()));
        for (size_t i = 0; i < triangles.size(); ++i)
            triangles[i] = f.triangles[int(i)];
        iris_regions[2].set_scaled_from(iris_regions[0], settings[73] * unit, settings[75] * unit, level, f.origin.x,
                                        f.origin.y, settings[77], settings[79], from, to, triangles);
        iris_regions[3].set_scaled_from(iris_regions[1], settings[74] * unit, settings[76] * unit, level, f.origin.x,
                                        f.origin.y, settings[78], settings[80], from, to, triangles);
    }
    // 21. The catch light and contact lenses for the eyes at the level.
    prepare_eye_pictures();

    // The colour model draws its target into the bands of a render from the beginning; set
    // once here, before any worker reads it.
    if (restart_stage == 0 && colour_model)
        colour_model->applied = 1;

    // The reference skin colour.
    double mean[3] = {128.0, 128.0, 128.0};
    double gain[3] = {256.0, 256.0, 256.0};
    if (colour_model) {
        for (int c = 0; c < 3; ++c) {
            mean[c] = colour_model->skin_mean[c];
            gain[c] = colour_model->gains[c];
        }
    }
    for (int c = 0; c < 3; ++c) {
        const double v = gain[c] > 0 ? mean[c] / (gain[c] / 255.0) : mean[c];
        f.reference[c] = std::clamp(int(v), 0, 255);
    }
    {
        // Through the same conversion as the working images.
        ZGeneralPixelMap colour(1, 1, ZGeneralPixelMap::BGRA8), hsv(1, 1, ZGeneralPixelMap::BGRA8);
        uint8_t* p = colour.row(0);
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t(f.reference[c]);
        p[3] = 255;
        ZPixelMapHSVConverter::rgb_to_hsv(colour, hsv, ZIntRect(0, 0, 1, 1), ZIntPoint(0, 0));
        f.reference_hue = hsv.row(0)[0];
        f.reference_saturation = hsv.row(0)[1];
        f.reference_value = f.sixteen_bit ? hsv.row(0)[2] * 257 : hsv.row(0)[2];
    }
    f.skin_level = (f.sixteen_bit ? 257.0 : 1.0) * mean[2];

}

void Beautifier3::prepare_makeup(int level, int mode)
{
    B3RenderFrame& f = *frame;
    const B3FacePointTables* t = face_model->inq_point_tables();
    f.makeup_on = feature_switches[8] && makeup_groups && t;
    if (!f.makeup_on)
        return;
    MakeupGroupList& list = *makeup_groups;
    const double* s = settings;

    // The lighting places the looks first: a look of several frames blends the two around
    // its position, which follows the light's direction across the face (setting 125) as
    // far as the lighting's contrast (setting 127, -1 .. 1) reaches, and only while the
    // global tone (switch 6) is on; the direction down the face (setting 126) is passed on
    // but moves no frame. The groups read it when they paint: moving it reloads no look.
    list.set_pose_all(s[125] * 0.68, s[126] * 0.68, (s[127] + 1.0) * 0.5 * (feature_switches[6] ? 1.0 : 0.0));

    // The looks are prepared against the working image of the view, level and depth they
    // were loaded for: another one loads them afresh.
    if (geometry_changed)
        for (int i = 0; i < list.inq_group_count(); ++i)
            list.inq_group(i)->dirty = true;
    // A lipstick of several frames painted without a protecting mask smooths its alpha
    // along the photograph under it once per load: a render that draws the face again
    // loads it again.
    const bool hair_protects = f.hair_enabled && masks[1] && masks[1]->has_pixels();
    if (!hair_protects && restart_stage <= 4)
        if (MakeupGroup* lipstick = list.inq_group(0))
            for (const std::unique_ptr<MakeupLayer>& layer : lipstick->layers)
                if (layer->refined && layer->frames.size() > 1)
                    lipstick->dirty = true;

    auto list_of = [](const int32_t* index, int n) { return std::vector<int>(index, index + n); };
    MakeupPointLists lists;
    lists.extra_eye_points = list_of(t->side_triples[0], 3);
    for (int e = 0; e < 2; ++e) {
        lists.eye_lid_lists.push_back({list_of(t->eye_lids[e][0], 5), list_of(t->eye_lids[e][1], 5)});
        // Below the eye, then the line under the brow.
        lists.outer_eye_lists.push_back(
            {list_of(t->eye_region_lines[e][1][1], 7), list_of(t->eye_region_lines[e][0][0], 7)});
    }
    // The upper lip (outer, inner), then the lower lip (inner, outer).
    lists.mouth_lists = {{list_of(t->mouth_outlines[0][0], 7), list_of(t->mouth_outlines[0][1], 7)},
                         {list_of(t->mouth_outlines[1][0], 7), list_of(t->mouth_outlines[1][1], 7)}};
    lists.teeth_lists = {list_of(t->mouth_inner_lines[0], 7), list_of(t->mouth_inner_lines[1], 7)};
    lists.mouth_extra_points = list_of(t->five_points, 5);
    list.set_context(lists, false, mode == 2);

    // The face as the render draws it (reshaped), in photograph pixels.
    const ZVector& shape = face_model->inq_deformed_shape().inq_count() > 0 ? face_model->inq_deformed_shape()
                                                                          : face_model->inq_current_shape();
    ZIntRect rect = face_rect;
    rect.shift_down(level);
    list.set_face_geometry_all(shape, face_model->inq_markup_triangles(), face_model->inq_mouth_closed(), rect,
                               level);

    // Colours: 16 settings per group from 207 on; the colour model's gains (the face, its
    // left and its right side) scaled by the colour settings.
    const std::vector<double> record(s + 207, s + 207 + 16 * MakeupGroupList::GROUP_COUNT);
    double gains[9];
    for (int c = 0; c < 3; ++c) {
        gains[c] = colour_model ? colour_model->gains[c] : 256.0;
        gains[3 + c] = colour_model ? colour_model->gains_left[c] : 256.0;
        gains[6 + c] = colour_model ? colour_model->gains_right[c] : 256.0;
    }
    const double a = 1.0 + 0.1 * s[165], b = 1.0 + 0.1 * s[166];
    const double G = (1.0 + 0.5 * s[168]) * (1.0 + s[167]) * (1.0 + 0.5 * s[173]) * (1.0 + 0.25 * s[172]) *
                     (1.0 + 0.25 * s[174]);
    list.set_colours_active(record, gains, (G / a) / b, (a * G) / b, b * G);
    list.set_gloss_first(std::isfinite(s[203]) ? std::trunc(s[203]) : 0.0);

    // The lashes: their softness grows with setting 204 from the eyes' edge width (or the
    // face's size), at the level; 205 and 206 shift them along the face's upright.
    double d = (1.0 + s[204]) * (1.0 + s[204]) * eye_edge_width * 0.35;
    const double unit = face_model->inq_scale_unit();
    if (s[204] > 0 && unit * s[204] / 30.0 > d)
        d = unit * s[204] / 30.0;
    list.set_lash_softness_active(d / double(1 << level));
    const ZDoublePoint up = face_model->inq_forehead_top() - face_model->inq_chin();
    list.load_all(std::isfinite(s[205]) ? std::trunc(s[205]) : 0.0, s[206], ZDoublePoint(up.x / 100.0, up.y / 100.0),
                  changed_setting(205) || changed_setting(206));
}

void Beautifier3::prepare_level_images(const ZGeneralPixelMap& target)
{
    B3RenderFrame& f = *frame;
    const bool wide = f.sixteen_bit;
    bool lost = false;
    // Masks: a new image means the mask must be drawn into it again.
    for (int m = 0; m < MASK_COUNT; ++m) {
        if (masks[m] && masks[m]->has_pixels() && (m != 1 || f.hair_enabled)) {
            if (ensure_slot(level_images[m], f.working, grey_type(wide)))
                mask_changed[m] = 1;
        } else {
            level_images[m].reset();
        }
    }
    lost |= ensure_slot(level_images[SLOT_SOURCE], f.working, target.type);
    lost |= ensure_slot(level_images[SLOT_HSV], f.working, hsv_type(wide));
    lost |= ensure_slot(level_images[SLOT_VALUE], f.working, grey_type(wide));
    lost |= ensure_slot(level_images[SLOT_TARGET_HSV], f.working, hsv_type(wide));
    lost |= ensure_slot(level_images[SLOT_SMOOTHED], f.working, grey_type(wide));
    lost |= ensure_slot(level_images[SLOT_RESULT_HSV], f.working, hsv_type(wide));
    lost |= ensure_slot(level_images[SLOT_CORRECTED], f.working, target.type);
    lost |= ensure_slot(level_images[SLOT_RESULT], f.working, target.type);
    for (int k = 0; k < 6; ++k) {
        const ZIntRect r = feature_rects_unclipped[k].is_empty()
                               ? ZIntRect()
                               : feature_rects_unclipped[k].translated(ZIntPoint(-f.origin.x, -f.origin.y));
        lost |= ensure_slot(level_images[SLOT_CROPS + k], r, grey_type(wide));
    }
    // Feature masks: the shading maps (13, 14) keep the four bytes of the first feature
    // image; the others are 8-bit.
    for (int k = 6; k < FEATURE_RECT_COUNT; ++k) {
        const ZGeneralPixelMap* image = nullptr;
        if (face_data)
            image = face_data->template_maps[B3RenderFrame::feature_image(k)].get();
        const ZIntRect r = image ? feature_rects_unclipped[k] : ZIntRect();
        const int type = (k == 13 || k == 14) ? ZGeneralPixelMap::BGRA8 : ZGeneralPixelMap::Alpha8;
        lost |= ensure_slot(level_images[SLOT_FEATURE_MASKS + k], r, type);
    }
    if (mask_editing)
        ensure_slot(level_images[SLOT_SAVED], f.view, target.type);
    // The workers warp into parts of these images with the same sampling; it is set here,
    // before they start, so that they only read it.
    const int32_t warp_flags = ZGeneralPixelMap::FLAG_BGRX | ZGeneralPixelMap::FLAG_BILINEAR;
    for (int slot : {0, 1, 2, SLOT_SOURCE})
        if (level_images[slot])
            level_images[slot]->flags = warp_flags;
    for (int k = 6; k < FEATURE_RECT_COUNT; ++k)
        if (level_images[SLOT_FEATURE_MASKS + k])
            level_images[SLOT_FEATURE_MASKS + k]->flags = warp_flags;
    for (auto& o : overlays)
        if (o->inq_coverage())
            o->inq_coverage()->flags = warp_flags;
    // Images made anew hold nothing of an earlier render.
    if (lost)
        restart_stage = 0;
}

void Beautifier3::set_working_rect(const ZIntRect& covered, int margin, const ZIntRect& bounds_at_level)
{
    B3RenderFrame& f = *frame;
    f.working = grown(covered, margin, margin);
    f.working.intersect(bounds_at_level);
    // The working rows begin on a block boundary: the HSV conversion carries its rounding
    // down a block from the block's first row, so working rows that began inside a block
    // (a band of a larger render) would round that block's rows differently.
    if (!f.working.is_empty())
        f.working.top = B3RenderFrame::block_start(f.working.top);
    f.origin = f.working.inq_top_left();
}

void Beautifier3::restart_with_all_masks_changed()
{
    restart_stage = 0;
    dirty = 1;
    mark_all_masks_changed();
}

void Beautifier3::prepare_eye_pictures()
{
    const B3RenderFrame& f = *frame;
    if (catch_light_picture && !catch_light_image)
        prepare_catch_light(f.eye_rects);
    if (contact_lens_picture && !contact_lens_images[0] && !contact_lens_images[1])
        prepare_contact_lenses(f.eye_rects, settings[151], settings[152]);
}

// ---- shape preview -----------------------------------------------------------------------

void Beautifier3::render_shape_preview(const ZIntRect& band, ZGeneralPixelMap& target)
{
    const B3RenderFrame& f = *frame;
    ZGeneralPixelMap* saved = level_images[SLOT_SAVED].get();
    if (!saved)
        return;
    ZIntRect b = band;
    b.shift_down(f.level);
    b.intersect(f.area);
    if (b.is_empty())
        return;
    // The band in the target's (and the saved image's) coordinates.
    const ZIntRect local = b.translated(ZIntPoint(-f.view.left, -f.view.top));
    if (!keep_preview_source) {
        saved->copy_region(target, local, local.inq_top_left(), false);
        saved->make_opaque_rect(local);
    }
    const ZVector& from = mesh_points_at_commit;
    const ZVector& to = face_model->inq_deformed_mesh_points();
    TileResampleRequest request;
    request.relative = false;
    request.source_level = f.level;
    request.target_level = f.level;
    request.copy = true;
    if (from.inq_count() == to.inq_count() && to.inq_count() > 0) {
        request.warp = true;
        request.source_points = &from;
        request.target_points = &to;
        request.triangles = &face_model->inq_mesh_triangles();
    }
    resample_into_tile(*workspace, *saved, target, b, f.view.inq_top_left(), request);
}

void Beautifier3::render_plain(const ZIntRect& band, ZGeneralPixelMap& target)
{
    const B3RenderFrame& f = *frame;
    ZIntRect b = band;
    b.shift_down(f.level);
    b.intersect(f.area);
    if (b.is_empty() || !pyramid)
        return;
    const ZGeneralPixelMap& level = pyramid->inq_level(f.level);
    target.copy_region(level, b, ZIntPoint(b.left - f.view.left, b.top - f.view.top), false);
}

// ---- commit and release ----------------------------------------------------------------

void Beautifier3::abandon_pass()
{
    barrier.cancel();
}

void Beautifier3::commit_pass(ZGeneralPixelMap* target, const ZIntRect& view, int level, int mode)
{
    const bool preview_only = frame && frame->preview && !mask_editing;
    if (!preview_only && (dirty || mode != 1 || restart_stage != 0)) {
        std::copy(settings, settings + SETTING_COUNT, applied_settings);
        std::copy(feature_switches, feature_switches + SWITCH_COUNT, applied_switches);
        applied_colour_lookup_on = colour_lookup_on;
        dirty_rect.set_empty();
        mesh_points_at_commit = face_model->inq_deformed_mesh_points();
        last_band = view;
        if (frame)
            last_working = frame->working;
        last_level = level;
        dirty = 0;
        last_was_16bit = target && target->type == ZGeneralPixelMap::BGRA16 ? 1 : 0;
        restart_stage = end_stage;
        if (mask_editing)
            mask_shown_committed = 1;
        for (uint8_t& c : mask_changed)
            c = 0;
        if (feature_switches[6] && colour_model)
            colour_model->applied = 0;
    } else {
        mask_shown_committed = 1;
    }
    for (auto& o : overlays)
        o->release_picture();
    running_target = nullptr;
}

void Beautifier3::release_caches()
{
    for (int slot : {4, 3, 6})
        level_images[slot].reset();
    for (int slot = SLOT_CROPS; slot <= 41; ++slot)
        level_images[slot].reset();
    for (int slot : {7, 42, 43, 5, 44, 46})
        level_images[slot].reset();
    catch_light_image.reset();
    free_contact_lens_images();
    skin_texture->free_tile();
    caches_released = 1;
}
