// The engine's masks: computing the skin, hair and full masks through the program's skin
// and hair finder, the skin spot level, and painting the masks with the mask brush with
// the bookkeeping that lets the face editor undo strokes and the render resample only
// what changed.

#include "FaceRetouch/Engine/Beautifier3.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3MaskBrush.h"
#include "FaceRetouch/Engine/B3PassHelpers.h"
#include "FaceRetouch/Looks/B3HairTexture.h"
#include "FaceRetouch/Retouch/SkinSpotFinder.h"
#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "SkinHairFinder/Finder/SkinHairFinderBase.h"
#include "SkinHairFinder/Finder/SkinHairFinderFactory.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/PixelMap/ZPixelMapRect.h"
#include "Vision/OrvixVisionLib/Files/VException.h"

namespace {

// The flag is atomic and set with exchange, so the missing finder is reported once per process,
// even when several engines compute masks at the same time.
std::atomic<bool> finder_missing_reported{false};

// A BGRA8 photograph gets 8-bit masks and every other type gets 16-bit ones. compute_masks,
// create_blank_masks and begin_mask_edit share this choice.
int mask_type_for(const ZGeneralPixelMap& source)
{
    return source.type == ZGeneralPixelMap::BGRA8 ? ZGeneralPixelMap::Alpha8 : ZGeneralPixelMap::Alpha16;
}

// Every pixel at the top of the mask's range.
void fill_full(ZGeneralPixelMap& mask)
{
    if (mask.type == ZGeneralPixelMap::Alpha16)
        mask.fill_rect_16bit(65535, whole(mask));
    else
        mask.fill(255);
}

}  // namespace

// The engine keeps ownership. The pointer is null for a bad index or an absent mask, and it
// dangles once free_masks or a new computation drops that mask.
ZGeneralPixelMap* Beautifier3::inq_image(int index) const
{
    if (index < 0 || index >= MASK_COUNT)
        return nullptr;
    return masks[index].get();
}

bool Beautifier3::is_mask_changed(int index) const
{
    return index >= 0 && index < MASK_COUNT && mask_changed[index] != 0;
}

// The other functions here only raise the changed flag, so a reader lowers it with this call after
// taking over the new pixels.
void Beautifier3::clear_mask_changed(int index)
{
    if (index >= 0 && index < MASK_COUNT)
        mask_changed[index] = 0;
}

bool Beautifier3::is_mask_valid(int index) const
{
    return index >= 0 && index < MASK_COUNT && mask_valid[index] != 0;
}

// Reads the stored flag without looking at pixels. An index out of range counts as empty, whereas
// is_mask_valid and is_mask_changed answer false for it.
bool Beautifier3::is_mask_empty(int index) const
{
    return index < 0 || index >= MASK_COUNT || mask_empty[index] != 0;
}

// Sums the pixels themselves, which costs a pass over the mask; its result is what refreshes the
// mask_empty flag. An absent mask counts as empty.
bool Beautifier3::has_empty_pixels(int index) const
{
    const ZGeneralPixelMap* mask = inq_image(index);
    return !mask || !mask->has_pixels() || mask->inq_grey_sum() == 0;
}

double Beautifier3::face_unit() const
{
    // The face model's unit once it holds the face; before that the engine's markup.
    const double unit = face_model->inq_scale_unit();
    return unit > 0.0 ? unit : inq_scale_unit();
}

// The brush holds a plain pointer to the mask, so this has to run before that mask is destroyed or
// replaced. The index is not checked here; callers pass one in range.
void Beautifier3::brush_let_go(int index)
{
    if (mask_brush && masks[index] && mask_brush->inq_mask() == masks[index].get())
        mask_brush->let_go();
}

void Beautifier3::free_masks(int which)
{
    // Bit i of `which` stands for masks[i], so 5 frees masks 0 and 2. A mask that is already
    // absent is skipped and its flags stay as they were.
    for (int i = 0; i < MASK_COUNT; ++i) {
        if (!(which & (1 << i)) || !masks[i])
            continue;
        // Must precede the reset, because the brush's mask is recognised by comparing it with the
        // pointer still held in masks[i].
        brush_let_go(i);
        masks[i].reset();
        mask_valid[i] = 0;
        mask_empty[i] = 1;
        mask_changed[i] = 1;
    }
}

void Beautifier3::create_blank_masks()
{
    if (!source || !source->has_pixels())
        return;
    // All three masks are dropped but only skin and hair are made again. The full mask stays
    // absent until it is asked for separately.
    free_masks(MASK_SKIN | MASK_HAIR | MASK_FULL);
    for (int i = 0; i < 2; ++i) {
        masks[i] = std::make_unique<ZGeneralPixelMap>(source->width, source->height, mask_type_for(*source));
        mask_changed[i] = 1;
        mask_valid[i] = 0;
    }
}

// Computes the masks named in `which`. Without `force` it does nothing when masks_source is
// already the present photograph, and that test does not look at whether the masks are held.
void Beautifier3::compute_masks(bool force, int which)
{
    ZPixelMapPyramid* photo = inq_pyramid();
    if (!photo) {
        hair_swatch_pending = 0;
        return;
    }
    const ZGeneralPixelMap* base = source.get();
    if (base == masks_source && !force) {
        hair_swatch_pending = 0;
        return;
    }
    ZProgressTracker progress(0.8);
    // The old masks go first, so if the finder is missing or fails, the requested masks are absent
    // instead of showing an earlier result.
    free_masks(which);
    const int type = mask_type_for(*source);
    // With the hair features off, a request for hair only drops the old hair mask; no new one is
    // computed.
    const bool want_hair = (which & MASK_HAIR) && inq_hair_features_enabled() != 0;

    // Starts true when neither skin nor hair is wanted. A request for the full mask alone then
    // needs no finder and still records the photograph at the end.
    bool found = !(which & MASK_SKIN) && !want_hair;
    if (!found) {
        std::unique_ptr<SkinHairFinderBase> finder;
        try {
            finder = skin_hair_finder_factory(this);
            if (!finder) {
                if (!finder_missing_reported.exchange(true))
                    report_program_error(ZUString("Beautifier3::compute_masks() - no skin and hair finder is "
                                                  "installed; the skin and hair masks are not computed"),
                                         __FILE__, __LINE__);
            } else {
                // Means that a finder ran, not that it found skin. A photograph without skin is
                // therefore recorded too, and unforced calls do not repeat the search.
                found = true;
                if (which & MASK_SKIN) {
                    // Built aside so that a finder's failure leaves the mask absent.
                    auto skin = std::make_unique<ZGeneralPixelMap>(source->width, source->height, type);
                    finder->compute_skin_matte(*skin);
                    // A finder that found no skin (a face kind without its model) leaves
                    // the mask absent: the skin steps skip and the user may paint it.
                    if (skin->inq_grey_sum() != 0) {
                        masks[0] = std::move(skin);
                        mask_empty[0] = 0;
                        edited_mask = 0;
                        mask_changed[0] = 1;
                        mask_valid[0] = 1;
                        // When both masks are computed, the hair part below moves the brush and
                        // edited_mask on to the hair mask, so hair is the one left selected.
                        if (mask_brush)
                            mask_brush->set_mask(masks[0].get());
                        // A fresh matte carries no spot marks, so a level that is switched on has
                        // to be applied to it again; -1 means off.
                        if (skin_level != -1)
                            set_skin_level(skin_level);
                    }
                }
                if (want_hair) {
                    progress.set_progress(0.9);
                    auto hair = std::make_unique<ZGeneralPixelMap>(source->width, source->height, type);
                    // Without face features the finder is not asked for hair. A cleared mask takes
                    // its place, marked valid but empty, and swatch 0 is selected.
                    if (face_features) {
                        finder->compute_hair_matte(*hair);
                        masks[1] = std::move(hair);
                        // has_empty_pixels reads masks[1], so the matte has to be moved in before
                        // this line.
                        mask_empty[1] = has_empty_pixels(1) ? 1 : 0;
                        auto_select_hair_swatch();
                    } else {
                        hair->clear();
                        masks[1] = std::move(hair);
                        mask_empty[1] = 1;
                        select_hair_swatch(0);
                    }
                    edited_mask = 1;
                    mask_changed[1] = 1;
                    mask_valid[1] = 1;
                    if (mask_brush)
                        mask_brush->set_mask(masks[1].get());
                }
            }
        } catch (const OrvixVisionLib::VException& e) {
            // Finder errors leave as the program's own exception type. The throw skips the rest of
            // the function, so masks_source is not updated, while a skin mask stored before a hair
            // failure stays.
            throw ZProgramErrorException(ZUString::from_utf8(e.what()));
        }
    }
    // The full mask needs no finder, so it is built even when none is installed.
    if (which & MASK_FULL) {
        masks[2] = std::make_unique<ZGeneralPixelMap>(source->width, source->height, type);
        fill_full(*masks[2]);
        mask_empty[2] = 0;
        mask_changed[2] = 1;
        mask_valid[2] = 1;
    }
    progress.set_progress(1.0);
    lower_restart_stage(1);
    // Without a finder nothing was computed for this photograph: a later call tries again.
    if (found)
        masks_source = base;
    progress.set_progress(1.0);
    hair_swatch_pending = 0;
}

// The caller decides validity, but the empty flag is always measured again from the pixels.
void Beautifier3::set_mask_valid(int index, bool valid)
{
    if (index < 0 || index >= MASK_COUNT)
        return;
    mask_valid[index] = valid ? 1 : 0;
    mask_empty[index] = has_empty_pixels(index) ? 1 : 0;
}

// Records the present photograph as already computed, so the next unforced compute_masks returns
// early and keeps the masks now held.
void Beautifier3::mark_masks_current()
{
    masks_source = source.get();
}

void Beautifier3::update_mask_state(int index)
{
    if (index < 0 || index >= MASK_COUNT)
        return;
    // Refreshed first because request_colour_refit relies on it. A skin or hair mask that has
    // become empty only gets its flag updated, with no refit and no new boundary.
    mask_empty[index] = has_empty_pixels(index) ? 1 : 0;
    if (index == 0 && !mask_empty[0]) {
        request_colour_refit();
        skin_mask_state = 0;
    } else if (index == 1 && !mask_empty[1]) {
        face_model->set_boundary_mask(masks[1].get());
        hair_mask_state = 0;
    }
}

void Beautifier3::request_colour_refit()
{
    if (mask_empty[0] || !masks[0])
        return;
    refit_requested = 1;
    lower_restart_stage(1);
}

// The refit and the boundary hand-over happen even when compute_masks returns early for an
// unchanged photograph. masks[1] may be absent, and then null is passed to the face model.
void Beautifier3::refresh_masks()
{
    ZProgressTracker progress(0.9);
    compute_masks(false, MASK_SKIN | MASK_HAIR);
    progress.set_progress(1.0);
    request_colour_refit();
    face_model->set_boundary_mask(masks[1].get());
    progress.set_progress(1.0);
}

// Spot marks are written into the skin mask itself. Going from level 2 to 5 resets the marks and
// searches at 5, going from 5 to 2 searches without a reset, and going to -1 only resets. With no
// skin mask the call returns before the level is stored.
void Beautifier3::set_skin_level(int level)
{
    ZGeneralPixelMap* skin = masks[0].get();
    if (!skin || !skin->has_pixels())
        return;
    brush_let_go(0);
    edited_mask = 0;
    // Raising the level (or switching it off) first takes the marks of the lower level off.
    if (skin_level >= 0 && (level < 0 || skin_level < level))
        reset_spot_marks(*skin);
    if (level >= 0) {
        if (ZPixelMapPyramid* photo = inq_pyramid())
            find_skin_spots(*skin, *photo, face_unit(), level);
    }
    mask_changed[0] = 1;
    dirty = 1;
    skin_level = level;
    lower_restart_stage(1);
}

bool Beautifier3::begin_mask_edit(int index)
{
    if (!mask_brush || index < 0 || index > 1 || !source || !source->has_pixels())
        return false;
    if (index == 1 && inq_hair_features_enabled() == 0)
        return false;
    // Forced, because the photograph may already be recorded as computed while this mask was left
    // absent. The shifted index is the mask's bit in `which`.
    if (!masks[index])
        compute_masks(true, 1 << index);
    if (!masks[index]) {
        // Nothing found it: the user paints it by hand from 0.
        masks[index] = std::make_unique<ZGeneralPixelMap>(source->width, source->height, mask_type_for(*source));
        masks[index]->clear();
        mask_empty[index] = 1;
        mask_changed[index] = 1;
        mask_valid[index] = 1;
    }
    mask_brush->let_go();
    // face_unit can be 0 when no face is held. The lower bound gives the brush a unit of at least
    // 1, so 0.4 becomes 1.0.
    mask_brush->start(masks[index].get(), std::max(1.0, face_unit()));
    edited_mask = index;
    mask_editing = 1;
    return true;
}

void Beautifier3::brush_paint(int index, const std::vector<ZDoublePoint>& points, double radius, double value,
                              double opacity, double hardness, bool follow_edges)
{
    ZGeneralPixelMap* mask = inq_image(index);
    if (!mask || !mask->has_pixels() || !mask_brush || points.empty())
        return;
    // Changing masks ends the brush's hold on the old one, so the test below begins a new stroke
    // on the new mask.
    if (index != edited_mask)
        mask_brush->let_go();
    edited_mask = index;

    // The user paints on the reshaped face; the mask belongs to the photograph.
    const std::vector<ZDoublePoint> at = to_photograph(points);
    // Value, opacity, radius and hardness are handed over only when a stroke begins; later calls
    // in the same stroke keep the first ones. front() is valid because to_photograph returns as
    // many points as it receives, and an empty list was turned away above.
    if (!mask_brush->is_in_stroke() || mask_brush->inq_mask() != mask)
        mask_brush->begin_stroke(mask, at.front(), value, opacity, radius, hardness, follow_edges ? 1 : 0, 1.0);
    ZIntRect changed;
    for (const ZDoublePoint& p : at)
        mask_brush->stroke_to(p, changed, brush_keeps_colours == 0);
    ZIntRect taken;
    mask_brush->take_stroke_rect(taken);
    if (!taken.is_empty())
        mark_mask_region(index, to_view(taken));
}

// Only continues a stroke already begun on the edited mask; it never starts one. The returned
// rectangle is in view coordinates and stays empty when nothing changed.
bool Beautifier3::brush_stroke(const std::vector<ZDoublePoint>& points, ZIntRect& rect)
{
    rect.set_empty();
    ZGeneralPixelMap* mask = inq_image(edited_mask);
    bool changed_any = false;
    if (mask && mask_brush && mask_brush->inq_mask() == mask && mask_brush->is_in_stroke()) {
        ZIntRect changed;
        for (const ZDoublePoint& p : to_photograph(points))
            mask_brush->stroke_to(p, changed, brush_keeps_colours == 0);
        ZIntRect taken;
        mask_brush->take_stroke_rect(taken);
        if (!taken.is_empty()) {
            rect = to_view(taken);
            mark_mask_region(edited_mask, rect);
            changed_any = true;
        }
    }
    if (!mask_editing)
        update_brush_preview();
    return changed_any;
}

void Beautifier3::end_stroke()
{
    if (mask_brush)
        mask_brush->end_stroke();
    hair_swatch_pending = 1;
    // A finished hair stroke picks the swatch again only while settings[81] is 0.
    if (edited_mask == 1 && settings[81] == 0.0)
        auto_select_hair_swatch();
    if (edited_mask == 0)
        skin_edit_state = 0;
}

// Hands the caller the undo block together with its rectangle and mask index. The index is set
// even when there is nothing to save, so the caller has to test `pixels`, which is then null with
// an empty rectangle.
void Beautifier3::save_mask_region(std::unique_ptr<ZGeneralPixelMap>& pixels, ZIntRect& rect, int& index)
{
    index = edited_mask;
    pixels.reset();
    rect.set_empty();
    ZGeneralPixelMap* mask = inq_image(edited_mask);
    if (!mask || !mask_brush || mask_brush->inq_mask() != mask)
        return;
    mask_brush->take_undo_region(pixels, rect);
    if (!pixels)
        rect.set_empty();
}

void Beautifier3::restore_mask_region(ZGeneralPixelMap* pixels, const ZIntRect& rect, int index)
{
    ZGeneralPixelMap* mask = inq_image(index);
    if (!pixels || !mask || rect.is_empty())
        return;
    // The saved block must be the rectangle's size and lie inside the mask, in its type.
    if (pixels->type != mask->type || pixels->width != rect.inq_width() || pixels->height != rect.inq_height() ||
        !whole(*mask).contains(rect))
        return;
    if (mask_brush)
        mask_brush->restore_region(pixels, mask, rect.inq_top_left());
    else
        mask->swap_region(*pixels, whole(*pixels), rect.inq_top_left());
    mark_mask_region(index, rect);
    // The hair texture's own refresh belongs to its editor, which this engine does not
    // hold yet.
    if (current_editor == 0)
        lower_restart_stage(1);
    dirty = 1;
}

bool Beautifier3::end_mask_edit()
{
    if (!mask_editing)
        return false;
    if (ZGeneralPixelMap* mask = inq_image(edited_mask)) {
        // The segmenter's pending work is committed before the whole mask is marked, so the marked
        // region covers those pixels too.
        if (mask_brush && mask_brush->inq_mask() == mask && mask_brush->inq_segmenter())
            mask_brush->inq_segmenter()->commit_all();
        mark_mask_region(edited_mask, whole(*mask));
    }
    mask_editing = 0;
    dirty = 1;
    return true;
}

void Beautifier3::mark_mask_region(int index, const ZIntRect& rect)
{
    if (index < 0 || index >= MASK_COUNT || rect.is_empty())
        return;
    // The hair mask under the hair-texture editor is that editor's region (it keeps the
    // hair mask in its own image); every other edit is the engine's.
    if (current_editor == 1 && index == 1 && masks[1])
        hair_texture->update_region(rect, *masks[1]);
    else
        dirty_rect.unite(rect);
    mask_changed[index] = 1;
    dirty = 1;
}

void Beautifier3::update_brush_preview()
{
    if (!mask_brush)
        return;
    ZIntRect area = mask_brush->inq_accumulated_rect();
    if (area.is_empty())
        return;
    dirty = 1;
    // The margin is 0.4 of the face unit, rounded up: a unit of 12 gives 4.8, so 5 pixels on each
    // side. It is added before to_view, hence in photograph pixels.
    area.inflate(static_cast<int32_t>(std::ceil(face_unit() * 0.8 * 0.5)));
    if (current_editor == 0) {
        lower_restart_stage(1);
        dirty_rect.unite(to_view(area));
    }
}

// Maps from the deformed mesh back to the original one, keeping the number and order of points.
// to_view passes the same meshes the other way round, so the two must be changed together.
std::vector<ZDoublePoint> Beautifier3::to_photograph(const std::vector<ZDoublePoint>& points) const
{
    if (!face_reshaped)
        return points;
    std::vector<ZDoublePoint> out;
    out.reserve(points.size());
    for (const ZDoublePoint& p : points)
        out.push_back(map_point_through_mesh(p, face_model->inq_deformed_mesh_points(),
                                             face_model->inq_mesh_points(), face_model->inq_mesh_triangles()));
    return out;
}

ZIntRect Beautifier3::to_view(const ZIntRect& rect) const
{
    if (!face_reshaped || rect.is_empty())
        return rect;
    return map_rect_through_mesh(rect, face_model->inq_mesh_points(), face_model->inq_deformed_mesh_points(),
                                 face_model->inq_mesh_triangles());
}
