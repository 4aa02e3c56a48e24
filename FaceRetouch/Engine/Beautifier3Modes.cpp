// The engine's mode editing: entering and leaving an editor's mode, re-applying the
// editors' results to the output image, and the region pass that hands an editor its
// region image.

#include "FaceRetouch/Engine/Beautifier3.h"

#include <new>

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Looks/B3ModeEditor.h"
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/TileImageHelpers.h"
#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace {

ZIntRect whole(const ZGeneralPixelMap& map)
{
    return ZIntRect(0, 0, map.width, map.height);
}

// Region images take the photograph's depth. render_region_pass refuses an image whose type
// differs from its scratch image, so a blank made here has to match.
int mask_type_of(const ZGeneralPixelMap& photo)
{
    return photo.inq_bytes_per_channel() == 2 ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8;
}

}  // namespace

// Until an output image exists this returns the photograph itself, which is shared with the
// document, so writers go through own_output_image instead. Null means there are no pixels at all.
ZGeneralPixelMap* Beautifier3::inq_output_image()
{
    if (output)
        return output.get();
    return source && source->has_pixels() ? source.get() : nullptr;
}

// The source must be set before the call, since the first call copies it. Later calls return the
// same image with whatever results it already holds.
ZGeneralPixelMap& Beautifier3::own_output_image()
{
    if (!output) {
        // The photograph is shared with the document: the results go into a copy, and the
        // engine's pyramid is rebuilt over it.
        output = std::make_shared<ZGeneralPixelMap>(*source);
        pyramid.reset();
    }
    return *output;
}

// The working copy is recognised by its address, not its content: an equal image at another
// address is duplicated.
std::shared_ptr<ZGeneralPixelMap> Beautifier3::editor_input(ZGeneralPixelMap& input)
{
    // An editor keeps the image it computes from and writes its region image into its
    // alpha: it gets the working copy itself, anything else (the photograph, the output
    // image it may render into) as a copy.
    if (working_copy && &input == working_copy.get())
        return working_copy;
    return std::make_shared<ZGeneralPixelMap>(input);
}

// The result may refer to the caller's blank, so blank has to live as long as the reference is
// used. An image of another size than the photograph counts as missing. The source must be set.
const ZGeneralPixelMap& Beautifier3::region_image_for(int index, std::unique_ptr<ZGeneralPixelMap>& blank)
{
    const ZGeneralPixelMap* image = inq_image(index);
    if (image && image->has_pixels() && image->width == source->width && image->height == source->height)
        return *image;
    // Without its region image an editor works over nothing.
    blank = std::make_unique<ZGeneralPixelMap>(source->width, source->height, mask_type_of(*source));
    blank->clear();
    return *blank;
}

const ZGeneralPixelMap* Beautifier3::inq_scratch_image(int slot) const
{
    return slot >= 0 && slot < MASK_COUNT ? scratch_images[slot].get() : nullptr;
}

// Only the changed flag counts here: an editor that is active but not marked changed gives false.
bool Beautifier3::is_mode_editor_active() const
{
    for (const auto& [mode, editor] : editors)
        if (editor->is_changed())
            return true;
    return false;
}

// The two calls take different numbers: enter_mode gets the mode and then the region index,
// leave_mode only the region index. Switching off therefore leaves whichever mode is current;
// leave_hair_mode is the variant that checks for mode 1 first.
void Beautifier3::set_hair_mode(bool on)
{
    if (on)
        enter_mode(1, 1);
    else
        leave_mode(1);
}

void Beautifier3::leave_hair_mode()
{
    if (current_editor == 1)
        leave_mode(1);
}

void Beautifier3::finish_mode_exit()
{
    lower_restart_stage(0);
}

// Returns false, with the images and the restart stage untouched, when no editor other than
// skip_mode is marked changed. The input and output may be the same image, as both enter_mode and
// leave_mode pass them.
bool Beautifier3::reapply_mode_editors(int skip_mode, const ZIntRect& region, ZGeneralPixelMap& input,
                                       ZGeneralPixelMap& output_image)
{
    int count = 0;
    for (const auto& [mode, editor] : editors)
        if (mode != skip_mode && editor->is_changed())
            ++count;
    if (count == 0)
        return false;
    // The editors are counted beforehand so that each gets an equal share: with two of them the
    // loop reports 0.5 and then 1.0.
    ZProgressTracker progress(1.0 / count);
    int k = 0;
    ZGeneralPixelMap* from = &input;
    for (const auto& [mode, editor] : editors) {
        if (mode == skip_mode || !editor->is_changed())
            continue;
        ++k;
        progress.set_progress(double(k) / count);
        apply_mode_editor(is_hair_mode(mode) ? 1 : 0, region, mode, *from, output_image);
        // The editors' results stack: the next one reads what this one wrote.
        from = &output_image;
    }
    if (pyramid)
        pyramid->invalidate();
    // The engine retouches the output image: its kept images are out of date.
    lower_restart_stage(0);
    return true;
}

// The input is used only if the editor has no source yet; an editor that still holds one is
// rendered from that. The editor is released after the render in both cases.
void Beautifier3::apply_mode_editor(int region_index, const ZIntRect& region, int mode, ZGeneralPixelMap& input,
                                    ZGeneralPixelMap& output_image)
{
    B3ModeEditor* editor = inq_editor(mode);
    if (!editor || !source)
        return;
    ZProgressTracker progress(1.0);
    if (!editor->has_source()) {
        progress.set_progress(0.5);
        std::unique_ptr<ZGeneralPixelMap> blank;
        editor->prepare_source(editor_input(input), region_image_for(region_index, blank), inq_scale_unit());
        progress.set_progress(1.0);
    }
    apply_mode_editor_stage(mode, region, region, 0, output_image);
    editor->release();
}

void Beautifier3::apply_mode_editor_stage(int mode, const ZIntRect& area, const ZIntRect& view, int level,
                                          ZGeneralPixelMap& target)
{
    B3ModeEditor* editor = inq_editor(mode);
    if (!editor)
        return;
    if (level_cap_flag || editor_pass_flag)
        editor->invalidate_smoothing();
    // A cap of -1 makes render_stage use its own pixel limit, so a large area is cut into bands.
    // The finish argument, true here, has the editor's caches released once the last band is done.
    render_stage(mode, &target, area, view, level, true, 0, true, 0.5, -1);
}

// Builds the image the editor will work on: the engine's full render of the photograph, with the
// other editors' results stacked on it. The current mode is set last, so a failed allocation
// leaves current_editor as it was. Entering the mode that is already current does nothing.
void Beautifier3::enter_mode(int mode, int region_index)
{
    if (mode == current_editor)
        return;
    B3ModeEditor* editor = inq_editor(mode);
    // A mode without an editor cannot be entered; nor can any without a photograph.
    if (!editor || !source || !source->has_pixels() || region_index < 0 || region_index >= MASK_COUNT)
        return;
    ZProgressTracker progress(0.3);
    try {
        release_caches();
        ZGeneralPixelMap& out = own_output_image();
        // An output image from an earlier mode still holds editors' results. Going back to the
        // photograph's pixels keeps them out of the render below; otherwise the re-application
        // further down would add them a second time.
        out.copy_pixels(*source);
        out.make_opaque();
        if (pyramid)
            pyramid->invalidate();
        restart_stage = 0;
        editor_pass_flag = 0;

        working_copy = std::make_shared<ZGeneralPixelMap>(source->width, source->height, source->type);
        const ZIntRect all = whole(*working_copy);
        // Stage 0 is the engine itself. It must finish before the other editors are re-applied,
        // because they read and overwrite this same image.
        render_stage(0, working_copy.get(), all, all, 0, true, 0, true, 0.5, -1);
        release_caches();

        scratch_images[0].reset();
        std::unique_ptr<ZGeneralPixelMap> blank;
        const ZGeneralPixelMap& region_image = region_image_for(region_index, blank);
        // The region image serves here only as the model for size and type; render_region_pass
        // fetches the pixels itself by index. If there is no region image, the scratch image stays
        // cleared and the editor gets an empty region.
        ensure_tile_image_like(region_image, scratch_images[region_index], true, all);
        render_region_pass(region_index, *scratch_images[region_index], all, no_cache_flag && mesh_refresh_flag);
        progress.set_progress(0.5);

        // The other editors' results are not in the fresh working copy. reapply_mode_editors looks
        // only at the changed flag, so active editors are marked to be drawn again.
        for (const auto& [other, e] : editors)
            if (other != mode && e->is_active())
                e->set_changed(true);
        reapply_mode_editors(mode, all, *working_copy, *working_copy);
        progress.set_progress(1.0);

        editor->prepare_source(working_copy, *scratch_images[region_index], inq_scale_unit());
        scratch_images[region_index].reset();
    } catch (const std::bad_alloc&) {
        // Drops the half-built images and the editor's state before passing the error on.
        scratch_images[region_index].reset();
        working_copy.reset();
        editor->release();
        throw;
    }
    current_editor = mode;
}

// Renders the current editor from the photograph into the output image and stacks the other
// editors on top. The mode ends even if the editor or the photograph is gone; only the rendering
// is skipped then.
void Beautifier3::leave_mode(int region_index)
{
    if (current_editor == 0)
        return;
    B3ModeEditor* editor = inq_editor(current_editor);
    ZProgressTracker progress(0.3);
    if (editor && source && source->has_pixels()) {
        ZGeneralPixelMap& out = own_output_image();
        const ZIntRect all = whole(*source);
        if (editor->is_active() || editor->is_changed()) {
            std::unique_ptr<ZGeneralPixelMap> blank;
            const ZGeneralPixelMap& region_image = region_image_for(region_index, blank);
            // An editor that already has a source only has it exchanged, from the working copy to
            // a copy of the photograph. With no_cache_flag set, or without a source, it is
            // prepared from scratch.
            if (!no_cache_flag && editor->has_source()) {
                editor->set_source(editor_input(*source), region_image);
            } else {
                editor->release();
                editor->prepare_source(editor_input(*source), region_image, inq_scale_unit());
            }
            progress.set_progress(0.5);
            render_stage(current_editor, &out, all, all, 0, true, 0, true, 0.5, -1);
        }
        progress.set_progress(1.0);
        for (const auto& [other, e] : editors)
            if (other != current_editor && e->is_active())
                e->set_changed(true);
        reapply_mode_editors(current_editor, all, out, out);
        // Needed besides the call in reapply_mode_editors, which returns before invalidating when
        // no other editor has changed.
        if (pyramid)
            pyramid->invalidate();
        editor->release();
        no_cache_flag = 0;
    }
    finish_mode_exit();
    working_copy.reset();
    current_editor = 0;
}

// The scratch image is cleared first, so each early return leaves an empty region rather than old
// pixels.
void Beautifier3::render_region_pass(int index, ZGeneralPixelMap& scratch, const ZIntRect& region,
                                     bool refresh_mesh)
{
    scratch.clear();
    const ZGeneralPixelMap* image = inq_image(index);
    if (!image || !image->has_pixels() || image->type != scratch.type)
        return;
    ZIntRect box = region.intersection(whole(*image));
    box.intersect(whole(scratch));
    if (box.is_empty())
        return;
    const bool has_face = face_installed && face_model->inq_point_tables() &&
                          face_model->inq_current_shape().inq_count() > 0;
    // Has to come before the request is filled and used, as the request only points at the model's
    // mesh tables.
    if (has_face && refresh_mesh)
        face_model->build_mesh_points();
    TileResampleRequest r;
    r.source_points = &face_model->inq_mesh_points();
    r.target_points = &face_model->inq_deformed_mesh_points();
    r.triangles = &face_model->inq_mesh_triangles();
    r.relative = true;
    r.source_level = 0;
    r.target_level = 0;
    r.copy = true;
    // Source and target points are paired by index, so tables of unequal length, or empty ones,
    // leave the warp off and only the copy is requested.
    r.warp = has_face && face_reshaped && feature_switches[0] && r.source_points->inq_count() > 0 &&
             r.source_points->inq_count() == r.target_points->inq_count();
    resample_into_tile(*workspace, *image, scratch, box, ZIntPoint(0, 0), r);
}
