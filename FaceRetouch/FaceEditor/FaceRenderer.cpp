#include "FaceRetouch/FaceEditor/FaceRenderer.h"

#include <memory>
#include <utility>

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "Utility/Core/ZProgressTracker.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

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

// The active faces of the editor's document other than `excluded`, in document order.
std::vector<FaceEditState*> active_faces(const QZFaceEditor& editor, const FaceEditState* excluded)
{
    std::vector<FaceEditState*> list;
    if (const FaceEditorDocument* document = editor.inq_document())
        document->collect_active_faces(list, excluded);
    return list;
}

}  // namespace

std::shared_ptr<ZGeneralPixelMap> make_region_view(const std::shared_ptr<ZGeneralPixelMap>& image,
                                                   const ZIntRect& rect)
{
    if (!image)
        return nullptr;
    // The view and the image it looks into live and go together.
    struct Holder {
        std::shared_ptr<ZGeneralPixelMap> parent;
        ZGeneralPixelMap view;
    };
    auto holder = std::make_shared<Holder>(Holder {image, ZGeneralPixelMap::view_of(*image, rect)});
    return std::shared_ptr<ZGeneralPixelMap>(holder, &holder->view);
}

FaceRenderer::FaceRenderer(QZFaceEditor* editor_in) : editor(editor_in) {}

FaceRenderer::~FaceRenderer()
{
    clear_faces();
}

void FaceRenderer::prepare_face()
{
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    if (!engine)
        return;
    // The masks are placed on the face's points: none before the face has its size, and
    // again when the points moved since they were placed.
    const B3FaceModel& face = engine->inq_face_model();
    if (!(face.inq_scale_unit() > 0.0))
        return;
    const ZVector points = face.inq_markup_positions();
    if (points != prepared_points)
        engine->compute_masks(true, Beautifier3::MASK_SKIN | Beautifier3::MASK_HAIR);
    engine->refresh_masks();
    prepared_points = points;
}

void FaceRenderer::update(const FaceEditState* current, bool force)
{
    if (!editor)
        return;
    const std::vector<FaceEditState*> others = active_faces(*editor, current);
    if (force)
        dirty = true;
    if (!dirty && !differs_from(others))
        return;
    editor->notify_update_begin();
    set_faces(others);
    editor->notify_update_end();
    dirty = false;
}

void FaceRenderer::set_faces(const std::vector<FaceEditState*>& list)
{
    faces = list;
    render_all();
    if (!faces.empty())
        editor->after_render();
}

void FaceRenderer::reset()
{
    Beautifier3* engine = editor ? editor->inq_engine() : nullptr;
    if (engine) {
        editor->set_engine_source_image(editor->inq_photo_pixels());
        engine->release_caches();
    }
    if (editor) {
        editor->refresh_view_caches();
        editor->stop_editing(0);
    }
    faces.clear();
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
            // The base keeps the photograph's depth.
            if (composite->type != pixels->type) {
                auto fitted = std::make_shared<ZGeneralPixelMap>(composite->width, composite->height, pixels->type);
                fitted->copy_pixels(*composite);
                composite = std::move(fitted);
            }
            return composite;
        }
    }
    if (!editor->is_region_cropped())
        return pixels;
    // The canvas reaches beyond the photograph: the photograph on black.
    const ZIntRect canvas = editor->inq_canvas_rect();
    auto base = std::make_shared<ZGeneralPixelMap>(canvas.inq_width(), canvas.inq_height(), pixels->type);
    base->clear();
    base->make_opaque();
    base->copy_pixels(*pixels, ZIntPoint(-canvas.left, -canvas.top));
    return base;
}

std::shared_ptr<ZGeneralPixelMap> FaceRenderer::new_working_image() const
{
    const std::shared_ptr<ZGeneralPixelMap> pixels = editor->inq_photo_pixels();
    const ZIntRect canvas = editor->inq_canvas_rect();
    if (!pixels || canvas.is_empty())
        return nullptr;
    return std::make_shared<ZGeneralPixelMap>(canvas.inq_width(), canvas.inq_height(), pixels->type);
}

void FaceRenderer::render_face_into(FaceEditState& face, ZGeneralPixelMap& image, int index, int count, bool final,
                                    const ZIntRect& rect)
{
    Beautifier3* engine = editor->inq_engine();
    editor->load_face_into_engine(face, !(final && index >= count - 1));
    engine->finish_mode_exit();
    const std::shared_ptr<ZGeneralPixelMap>& source = engine->inq_source_image();
    if (!source)
        return;
    // The image starts as the engine's source under the rectangle. The face's effects
    // (its tint and tone among them) stay within the face's rectangle grown by the working
    // margin, so only that part is rendered; a reshaped face is rendered over the whole
    // rectangle, so that its warp does not end in a seam.
    image.copy_pixels(*source, ZIntPoint(-rect.left, -rect.top));
    const double margin_factor = 1.0;
    ZIntRect region = rect;
    if (!reshapes_face(*engine)) {
        const ZIntRect face_region = engine->inq_face_region(margin_factor).intersection(rect);
        if (!face_region.is_empty())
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

void FaceRenderer::render_all()
{
    ++bake_count;
    Beautifier3* engine = editor->inq_engine();
    const std::shared_ptr<ZGeneralPixelMap> base = base_image();
    if (!engine || !base)
        return;
    editor->set_engine_source_image(base);
    engine->release_caches();
    editor->refresh_view_caches();
    if (faces.empty()) {
        editor->sync_engine_points(false);
        return;
    }
    const int count = int(faces.size());
    ZProgressTrackerStepper progress(count);
    const ZIntRect whole(0, 0, base->width, base->height);
    std::shared_ptr<ZGeneralPixelMap> first = new_working_image();
    if (!first)
        return;
    render_face_into(*faces[0], *first, 0, count, false, whole);
    editor->set_engine_source_image(first);
    std::shared_ptr<ZGeneralPixelMap> second;
    for (int i = 1; i < count; ++i) {
        progress.step();
        // Each face is rendered on the faces before it, into an image of its own: the
        // engine reads its source while it renders.
        if (!second)
            second = new_working_image();
        render_face_into(*faces[size_t(i)], *second, i, count, false, whole);
        std::swap(first, second);
        editor->set_engine_source_image(first);
    }
}

std::shared_ptr<ZGeneralPixelMap> FaceRenderer::render_output()
{
    if (!editor)
        return nullptr;
    const QZFaceEditor::RenderSnapshot snapshot = editor->take_render_snapshot();
    std::vector<FaceEditState*> active = active_faces(*editor, nullptr);
    editor->refresh_view_caches();
    const std::shared_ptr<ZGeneralPixelMap> base = base_image();
    if (!base) {
        editor->restore_render_snapshot(snapshot);
        return nullptr;
    }
    std::shared_ptr<ZGeneralPixelMap> result;
    if (active.empty() || !editor->inq_engine()) {
        result = std::make_shared<ZGeneralPixelMap>(*base);
    } else {
        editor->notify_update_begin();
        const int count = int(active.size());
        FaceEditState* last = active.back();
        active.pop_back();
        if (active.empty())
            render_all();
        else if (differs_from(active))
            set_faces(active);
        result = new_working_image();
        render_face_into(*last, *result, count - 1, count, true, ZIntRect(0, 0, result->width, result->height));
        // The engine holds the last face rendered: the current face goes back into it.
        if (count >= 2 || last != editor->inq_current_face())
            editor->after_render();
        editor->notify_update_end();
    }
    // The result's alpha: the editor's result mask placed on the canvas, else opaque.
    if (const std::shared_ptr<ZGeneralPixelMap> mask = editor->inq_result_mask()) {
        const ZIntRect canvas = editor->inq_canvas_rect();
        result->set_alpha_channel(*mask, ZIntPoint(-canvas.left, -canvas.top));
    } else {
        result->fill_alpha_max();
    }
    editor->restore_render_snapshot(snapshot);
    return result;
}

std::shared_ptr<ZGeneralPixelMap> FaceRenderer::render_region(const ZIntRect& rect)
{
    if (!editor)
        return nullptr;
    const ZIntRect canvas = editor->inq_canvas_rect();
    const ZIntRect clipped = rect.intersection(ZIntRect(0, 0, canvas.inq_width(), canvas.inq_height()));
    if (clipped.is_empty())
        return nullptr;
    std::vector<FaceEditState*> active = active_faces(*editor, nullptr);
    if (active.size() == 1 && editor->inq_engine()) {
        const std::shared_ptr<ZGeneralPixelMap> pixels = editor->inq_photo_pixels();
        if (!pixels)
            return nullptr;
        render_all();
        auto result = std::make_shared<ZGeneralPixelMap>(clipped.inq_width(), clipped.inq_height(), pixels->type);
        render_face_into(*active.front(), *result, 0, 1, true, clipped);
        // The engine holds the face rendered: the current face goes back into it.
        if (active.front() != editor->inq_current_face())
            editor->after_render();
        return result;
    }
    const std::shared_ptr<ZGeneralPixelMap> base = base_image();
    if (!base)
        return nullptr;
    const ZIntRect inside = clipped.intersection(ZIntRect(0, 0, base->width, base->height));
    if (inside.is_empty())
        return nullptr;
    return make_region_view(base, inside);
}
