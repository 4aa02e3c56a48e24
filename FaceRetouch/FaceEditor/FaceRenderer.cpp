#include "FaceRetouch/FaceEditor/FaceRenderer.h"

#include <memory>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

FaceRenderer::FaceRenderer(QZFaceEditor* editor_in) : editor(editor_in) {}

FaceRenderer::~FaceRenderer()
{
    clear_faces();
}

void FaceRenderer::update(const FaceEditState* current, bool force)
{
    // Only processed faces have anything of their own to draw.
    std::vector<FaceEditState*> others;
    if (editor)
        editor->list_processed_faces(others, current);
    if (force)
        dirty = true;
    if (!dirty && !differs_from(others))
        return;
    editor->notify_about_to_change();
    set_faces(others);
    editor->notify_changed();
    dirty = false;
}

void FaceRenderer::set_faces(const std::vector<FaceEditState*>& list)
{
    faces = list;
    ++update_count;
}

std::shared_ptr<ZGeneralPixelMap> FaceRenderer::base_image() const
{
    const std::shared_ptr<ZGeneralPixelMap> pixels = editor->inq_photo_pixels();
    if (!pixels)
        return nullptr;
    // A replaced background is drawn under the person first; the faces go on top.
    const std::shared_ptr<QZBackground> background = editor->inq_background();
    if (background && background->is_enabled()) {
        // The working images complete again, filled from the picture shown.
        background->set_mixed(false, pixels, editor->inq_profile_bytes());
        std::shared_ptr<ZGeneralPixelMap> composite =
            background->render(pixels, editor->inq_profile_bytes(), editor->inq_canvas_rect(), false);
        if (composite && composite != pixels) {
            if (composite->type != pixels->type) {
                auto fitted = std::make_shared<ZGeneralPixelMap>(composite->width, composite->height, pixels->type);
                fitted->copy_pixels(*composite);
                composite = std::move(fitted);
            }
            return composite;
        }
    }
    if (!editor->is_canvas_extended())
        return pixels;
    // The canvas reaches beyond the photograph: the photograph on black.
    const ZIntRect canvas = editor->inq_canvas_rect();
    auto base = std::make_shared<ZGeneralPixelMap>(canvas.inq_width(), canvas.inq_height(), pixels->type);
    base->clear();
    base->make_opaque();
    base->copy_pixels(*pixels, ZIntPoint(-canvas.left, -canvas.top));
    return base;
}

namespace {

// Whether the face's render reshapes it: its mesh then carries the warp out to the
// picture's edges.
bool reshapes_face(const Beautifier3& engine)
{
    if (!engine.inq_switch(0))
        return false;
    for (int i = 0; i < 25; ++i)
        if (engine.inq_setting(i) != 0.0)
            return true;
    return false;
}

}  // namespace

void FaceRenderer::render_face_into(FaceEditState& face, ZGeneralPixelMap& image, const ZIntRect& rect)
{
    Beautifier3* engine = editor->inq_engine();
    editor->load_face(face, false, 0);
    // The face's effects (its tint and tone among them) stay within the face's rectangle
    // grown by the working margin; the rest of the image keeps the picture under the face.
    // A reshaped face is rendered over the whole rectangle, so that its warp does not end
    // in a seam.
    const double margin_factor = 1.0;
    ZIntRect region = rect;
    if (!reshapes_face(*engine)) {
        const ZIntRect face_region = engine->inq_face_region(margin_factor).intersection(rect);
        const ZIntRect in_image = face_region.translated(ZIntPoint(-rect.left, -rect.top));
        if (!face_region.is_empty() && in_image.intersection(ZIntRect(0, 0, image.width, image.height)) == in_image)
            region = face_region;
    }
    if (region == rect) {
        engine->render_region(&image, region, 0, true, 0, true, margin_factor, -1);
    } else {
        ZGeneralPixelMap part = ZGeneralPixelMap::view_of(image, region.translated(ZIntPoint(-rect.left, -rect.top)));
        engine->render_region(&part, region, 0, true, 0, true, margin_factor, -1);
    }
    if (engine->is_face_reshaped())
        editor->record_face_warp();
}

std::shared_ptr<ZGeneralPixelMap> FaceRenderer::render_output()
{
    const std::shared_ptr<ZGeneralPixelMap> base = base_image();
    if (!base)
        return nullptr;
    std::vector<FaceEditState*> active;
    editor->list_processed_faces(active, nullptr);
    Beautifier3* engine = editor->inq_engine();
    if (active.empty() || !engine) {
        auto copy = std::make_shared<ZGeneralPixelMap>(*base);
        copy->fill_alpha_max();
        return copy;
    }
    const QZFaceEditor::WorkingState saved = editor->save_working_state();
    editor->reset_warped_background();
    editor->notify_about_to_change();
    std::shared_ptr<ZGeneralPixelMap> result = base;
    const ZIntRect whole(0, 0, base->width, base->height);
    for (FaceEditState* face : active) {
        // Each face is drawn on the faces before it.
        editor->set_engine_source_image(result);
        auto next = std::make_shared<ZGeneralPixelMap>(base->width, base->height, base->type);
        next->copy_pixels(*result);
        render_face_into(*face, *next, whole);
        result = std::move(next);
    }
    result->fill_alpha_max();
    editor->restore_working_state(saved);
    if (editor->inq_current_face())
        editor->load_current_face();
    editor->notify_changed();
    return result;
}
