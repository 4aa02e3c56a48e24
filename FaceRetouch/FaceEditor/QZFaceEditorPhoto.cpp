// The face editor's photograph and working images, its processor and change listeners,
// the renders of its faces, the warped subject mask that follows the reshaped faces and
// the small queries about the document's background.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZException.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The points (x, y pairs) moved by d.
ZVector moved(const ZVector& points, const ZIntPoint& d)
{
    // Works on a copy, so the caller's points keep their place. With an odd count the last lone
    // value stays unmoved, since the loop needs a full pair.
    ZVector out = points;
    for (int i = 0; i + 1 < out.inq_count(); i += 2) {
        out[i] += d.x;
        out[i + 1] += d.y;
    }
    return out;
}

// A mesh passes when both point lists have the same length, hold at least three points (6 values),
// and come with at least three indices, each naming an existing point. With 8 values there are 4
// points, so indices 0 to 3 pass and a 4 rejects the whole mesh.
bool usable_mesh(const ZVector& source, const ZVector& target, const ZIntVector& triangles)
{
    if (source.inq_count() != target.inq_count() || source.inq_count() < 6 || triangles.inq_count() < 3)
        return false;
    const int points = source.inq_count() / 2;
    for (int i = 0; i < triangles.inq_count(); ++i)
        if (triangles[i] < 0 || triangles[i] >= points)
            return false;
    return true;
}

// A map on the photograph carried through the usable records of the face warps, which are
// recorded on the canvas whose corner is `origin`.
std::shared_ptr<ZGeneralPixelMap> warp_photo_map(const FaceWarpList& warps,
                                                 const std::shared_ptr<ZGeneralPixelMap>& map,
                                                 const ZIntPoint& origin)
{
    // An unusable record is left out and the others still apply, so one bad mesh does not cost the
    // whole warp. The caller's list is not changed.
    FaceWarpList usable;
    for (const FaceWarpRecord& record : warps.inq_records())
        if (usable_mesh(record.source_points, record.target_points, record.triangles))
            usable.append(record.source_points, record.target_points, record.triangles);
    // The map starts at the photograph's corner, which lies at minus origin on the canvas: with
    // origin (100, 50) that is (-100, -50). Without this shift the mesh points would miss the
    // pixels they were recorded on.
    return apply_face_warps(usable, map, ZIntPoint(-origin.x, -origin.y));
}

}  // namespace

// ---- photo and working images ------------------------------------------------------------

PhotoImage* QZFaceEditor::inq_photo() const
{
    // The pointer is borrowed from the document, so the caller must not delete it or keep it past
    // a change of photograph.
    return document ? document->inq_photo().get() : nullptr;
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditor::inq_photo_pixels() const
{
    // The pixels are loaded at the first request. Images that are loaded already are returned as
    // they are, without asking for a depth again.
    if (!working_images->is_loaded()) {
        working_images->set_photo(photo.get());
        // A query: a photograph that cannot be read answers null here; opening the
        // editor (start) is where the failure is reported.
        try {
            working_images->load(PhotoWorkingImages::DEPTH_8BIT);
        } catch (const ZException&) {
            return nullptr;
        }
    }
    return working_images->inq_image();
}

void QZFaceEditor::set_photo(std::shared_ptr<PhotoImage> value)
{
    // The document gets its own share of the pointer here, before the move below empties value.
    if (document)
        document->set_photo(value);
    // The working images were handed a bare pointer to the old photograph, so they are reset
    // before the assignment below can release it, and are then given the new one.
    working_images->reset();
    photo = std::move(value);
    working_images->set_photo(photo.get());
}

std::shared_ptr<ZICC> QZFaceEditor::inq_profile_bytes() const
{
    // Slot 0 wins and slot 1 is the fallback; the answer is null when both are empty.
    return profile_bytes[0] ? profile_bytes[0] : profile_bytes[1];
}

void QZFaceEditor::set_profile_bytes(int slot, std::shared_ptr<ZICC> profile)
{
    // A slot other than 0 or 1 is ignored. A null profile empties its slot. The engine is not told
    // here: it receives the profile together with the image in set_engine_source_image.
    if (slot == 0 || slot == 1)
        profile_bytes[slot] = std::move(profile);
}

void QZFaceEditor::set_engine_source_image(std::shared_ptr<ZGeneralPixelMap> image)
{
    if (engine)
        engine->set_source_image(std::move(image), inq_profile_bytes());
}

void QZFaceEditor::refresh_engine_image(int index)
{
    if (!engine || index < 0 || index > 2)
        return;
    // The mask state is brought up to date first, then the engine's image is stored in the current
    // face, and the processor hears of the change last, when both are in place.
    engine->update_mask_state(index);
    if (current_face)
        store_engine_image(*current_face, index);
    processor->setting_changed(index);
}

bool QZFaceEditor::is_background_active() const
{
    // A missing or disabled background, or one without a subject mask, counts as inactive, and
    // inq_warped_background then answers null.
    const std::shared_ptr<QZBackground> background = inq_background();
    return background && background->is_enabled() && background->has_subject_mask() && background->inq_bt();
}

// ---- processor ------------------------------------------------------------------------------

void QZFaceEditor::processor_slot_5()
{
    processor->update();
}

void QZFaceEditor::processor_slot_6()
{
    processor->update_with_background();
}

bool QZFaceEditor::processor_slot_13() const
{
    return processor->is_idle();
}

// ---- working state --------------------------------------------------------------------------

QZFaceEditor::RenderSnapshot QZFaceEditor::take_render_snapshot() const
{
    RenderSnapshot state;
    // The images are shared by pointer while the warp list is taken by value, so warps recorded
    // after the snapshot do not get into it.
    state.source = engine ? engine->inq_source_image() : nullptr;
    state.warped_background = warped_background;
    state.face_warps = *face_warps;
    return state;
}

void QZFaceEditor::restore_render_snapshot(const RenderSnapshot& state)
{
    // Giving the engine its own source again would only restart its render.
    if (engine && engine->inq_source_image() != state.source)
        set_engine_source_image(state.source);
    // The cached mask and the warps go back together, because the mask was built from the warps;
    // restoring one alone would leave them out of step.
    warped_background = state.warped_background;
    *face_warps = state.face_warps;
}

// ---- rendering ------------------------------------------------------------------------------

void QZFaceEditor::after_render()
{
    load_current_face();
}

void QZFaceEditor::stop_editing(int flag)
{
    // A flag other than 0 does nothing, so the processor is not told that editing stopped.
    if (flag == 0)
        processor->editing_stopped();
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditor::render_output()
{
    std::shared_ptr<ZGeneralPixelMap> output = processor->render_result();
    const std::shared_ptr<QZBackground> background = processor->inq_background();
    // With no overlay layers to draw, the processor's own image is returned, so the caller shares
    // it and should not paint on it.
    if (!output || !background || !background->has_overlay_layers())
        return output;
    // The overlays are drawn on a copy. Drawn on the processor's image they would stay in it, and
    // a later call given that same image would draw them a second time.
    auto copy = std::make_shared<ZGeneralPixelMap>(*output);
    background->render_overlay_layers(*copy, inq_canvas_rect(), inq_profile_bytes());
    return copy;
}

void QZFaceEditor::render_into(ZGeneralPixelMap& target, const ZIntRect& rect, int level, int value)
{
    // The rectangle arrives in photograph coordinates and the processor takes canvas ones. With
    // origin (-40, -30), a corner at (10, 10) becomes (50, 40).
    const ZIntRect canvas_rect = rect.translated(ZIntPoint(-origin.x, -origin.y));
    target.flags |= ZGeneralPixelMap::FLAG_BGRX;
    processor->render_face(target, canvas_rect, level, value);
}

// ---- warped subject mask --------------------------------------------------------------------

void QZFaceEditor::record_face_warp()
{
    if (!engine)
        return;
    // Each record pairs the mesh before and after the deformation, in canvas coordinates.
    // warp_photo_map relies on this when it shifts by the origin.
    const B3FaceModel& model = engine->inq_face_model();
    face_warps->append(model.inq_mesh_points(), model.inq_deformed_mesh_points(), model.inq_mesh_triangles());
}

void QZFaceEditor::clear_face_warps()
{
    face_warps->clear();
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditor::inq_result_mask() const
{
    // The stored mask stays unwarped and the warps are applied anew at each call, so the result
    // follows the list as it is now.
    if (!result_mask || !result_mask->has_pixels())
        return nullptr;
    return warp_photo_map(*face_warps, result_mask, origin);
}

bool QZFaceEditor::set_result_mask(std::shared_ptr<ZGeneralPixelMap> mask)
{
    // Null is accepted and removes the mask. A map that is not Alpha8 or Alpha16 is refused, and
    // the mask held before stays.
    if (mask && mask->type != ZGeneralPixelMap::Alpha8 && mask->type != ZGeneralPixelMap::Alpha16)
        return false;
    result_mask = std::move(mask);
    return true;
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditor::inq_warped_background()
{
    if (!is_background_active())
        return nullptr;
    // The mask is built once and kept. Warps recorded later do not reach it until
    // warped_background is emptied or replaced, whereas a missing subject mask is not remembered
    // and is looked up again next time.
    if (!warped_background) {
        const std::shared_ptr<ZGeneralPixelMap> mask = inq_background()->inq_subject_mask();
        if (!mask || !mask->has_pixels())
            return nullptr;
        const std::shared_ptr<ZGeneralPixelMap> warped = warp_photo_map(*face_warps, mask, origin);
        // When the warp hands back the very map it was given, a copy is cached, so the cache does
        // not share pixels with the background's own mask.
        warped_background = warped == mask ? std::make_shared<ZGeneralPixelMap>(*mask) : warped;
    }
    return warped_background;
}

void QZFaceEditor::render_warped_mask(ZGeneralPixelMap& target, const ZIntRect& rect)
{
    // This mask already carries the recorded warps; the engine's present deformation is added on
    // top below. The early returns leave the target as it was.
    const std::shared_ptr<ZGeneralPixelMap> warped = inq_warped_background();
    if (!warped || !engine || !target.has_pixels() || rect.is_empty())
        return;
    const B3FaceModel& model = engine->inq_face_model();
    // The mask lies on the photograph and the engine's mesh on the canvas, so the origin is added
    // back: with origin (-40, -30), canvas point (50, 40) becomes (10, 10).
    const ZVector source = moved(model.inq_mesh_points(), origin);
    const ZVector mapped = moved(model.inq_deformed_mesh_points(), origin);
    // The rectangle fills the target: its corner goes to (0, 0), its height to the
    // target's height.
    if (!usable_mesh(source, mapped, model.inq_mesh_triangles())) {
        // Without a usable mesh the target is cleared, so it does not keep pixels from an earlier
        // render.
        target.clear();
        return;
    }
    warp_face_region(target, warped, rect, source, mapped, model.inq_mesh_triangles());
}

// ---- background queries -----------------------------------------------------------------------

void QZFaceEditor::fit_background_depth()
{
    const std::shared_ptr<QZBackground> background = inq_background();
    const std::shared_ptr<ZGeneralPixelMap> pixels = inq_photo_pixels();
    if (!background || !background->has_subject_mask() || !pixels)
        return;
    // Two bytes per channel in the photograph's pixels means 16-bit, and the background's images
    // are brought to the same depth.
    const bool wide = pixels->inq_bytes_per_channel() == 2;
    // Converted copies replace the images: others may hold the old ones.
    auto fitted = [wide](const std::shared_ptr<ZGeneralPixelMap>& image) -> std::shared_ptr<ZGeneralPixelMap> {
        // An image that is null or already fits comes back as the same pointer, which lets the
        // comparison below tell whether the mask was converted.
        if (!image || (image->inq_bytes_per_channel() == 2) == wide)
            return image;
        auto copy = std::make_shared<ZGeneralPixelMap>(*image);
        if (wide)
            copy->convert_to_16bit();
        else
            copy->convert_to_8bit();
        return copy;
    };
    const std::shared_ptr<ZGeneralPixelMap> mask = fitted(background->inq_subject_mask());
    // The mask is set again only when it was converted; the two unmixed images are set back in
    // either case.
    if (mask != background->inq_subject_mask())
        background->set_subject_mask(mask);
    background->set_unmixed_foreground(fitted(background->inq_unmixed_foreground()));
    background->set_unmixed_background(fitted(background->inq_unmixed_background()));
}

ZIntRect QZFaceEditor::inq_background_layers_rect() const
{
    const std::shared_ptr<QZBackground> background = inq_background();
    return background && background->is_enabled() ? background->inq_image_layers_bounds() : ZIntRect();
}

ZIntRect QZFaceEditor::inq_background_extent() const
{
    const std::shared_ptr<QZBackground> background = inq_background();
    // With no enabled background the extent is the photograph itself, unlike
    // inq_background_layers_rect, which answers a default rectangle.
    if (!background || !background->is_enabled())
        return inq_photo_rect();
    return background->inq_extent(inq_photo_width(), inq_photo_height());
}

void QZFaceEditor::set_background_mask()
{
    const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr;
    const std::shared_ptr<ZGeneralPixelMap> alpha = working_images->inq_alpha();
    // The photograph's alpha serves as a first mask only: a subject mask that is already there is
    // kept.
    if (!background || !alpha || background->has_subject_mask())
        return;
    // The background gets its own copy, so changes to the mask do not reach the working images'
    // alpha.
    background->set_subject_mask(std::make_shared<ZGeneralPixelMap>(*alpha));
    background->reset_images();
}

bool QZFaceEditor::has_background_mask() const
{
    const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr;
    return background && background->has_subject_mask();
}
