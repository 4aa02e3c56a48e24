// The face editor's editing canvas and the copies of the working images between the
// engine (canvas coordinates and size), the faces and the document (photograph size).
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"
#include "Utility/Core/ZString.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

// The working images decide the width once they have one. Until then the photo's own pixels do,
// and with neither the result is 0, so callers must be ready for an empty photo rectangle.
int QZFaceEditor::inq_photo_width() const
{
    if (working_images->inq_width() > 0)
        return working_images->inq_width();
    const std::shared_ptr<ZGeneralPixelMap> pixels = inq_photo_pixels();
    return pixels ? pixels->width : 0;
}

int QZFaceEditor::inq_photo_height() const
{
    if (working_images->inq_height() > 0)
        return working_images->inq_height();
    const std::shared_ptr<ZGeneralPixelMap> pixels = inq_photo_pixels();
    return pixels ? pixels->height : 0;
}

ZIntRect QZFaceEditor::inq_photo_rect() const
{
    return ZIntRect(0, 0, inq_photo_width(), inq_photo_height());
}

// The canvas is the union of the work rectangle and the photo, so it never cuts into the photo.
// With a 100 x 80 photo, a work rectangle inside it gives the plain photo rectangle, while one
// reaching 10 pixels past the left edge gives a canvas 110 wide with left = -10.
ZIntRect QZFaceEditor::canvas_rect_from(const ZIntRect& rect) const
{
    const ZIntRect photo_rect = inq_photo_rect();
    if (rect.is_empty())
        return photo_rect;
    return rect.united(photo_rect);
}

ZIntRect QZFaceEditor::inq_canvas_rect() const
{
    return canvas_rect_from(document ? document->inq_work_rect() : ZIntRect());
}

// Unlike the canvas, this rectangle is not united with the photo and can be smaller than it.
ZIntRect QZFaceEditor::inq_work_rect() const
{
    const ZIntRect work = document ? document->inq_work_rect() : ZIntRect();
    return work.is_empty() ? inq_photo_rect() : work;
}

// True only when the work rectangle sticks out of the photo, since one lying inside it leaves the
// canvas equal to the photo.
bool QZFaceEditor::is_region_cropped() const
{
    return !(inq_canvas_rect() == inq_photo_rect());
}

ZDoubleRect QZFaceEditor::to_photo_coordinates(const ZDoubleRect& rect) const
{
    return rect.translated(ZDoublePoint(origin.x, origin.y));
}

// Copies from canvas to photo coordinates. With canvas.left = -10, engine column 10 lands in face
// column 0 and the margin outside the photo is dropped. If the engine has no such image, the face
// loses its copy too.
void QZFaceEditor::store_engine_image(FaceEditState& face, int index)
{
    const ZGeneralPixelMap* image = engine ? engine->inq_image(index) : nullptr;
    if (!image) {
        face.clear_layer_image(index);
        return;
    }
    const ZIntRect canvas = inq_canvas_rect();
    const ZIntPoint corner(canvas.left, canvas.top);
    // An existing face image is overwritten in place, so pointers to it stay valid.
    if (ZGeneralPixelMap* held = face.inq_layer_image(index)) {
        held->copy_pixels(*image, corner);
        return;
    }
    if (is_region_cropped()) {
        auto copy = std::make_unique<ZGeneralPixelMap>(inq_photo_width(), inq_photo_height(), image->type);
        copy->clear();
        copy->copy_pixels(*image, corner);
        face.store_layer_image(index, std::move(copy));
    } else {
        face.store_layer_image(index, std::make_unique<ZGeneralPixelMap>(*image));
    }
}

void QZFaceEditor::store_engine_images()
{
    if (!current_face)
        return;
    store_engine_image(*current_face, 0);
    store_engine_image(*current_face, 1);
}

void QZFaceEditor::load_engine_images(FaceEditState& face)
{
    if (!engine)
        return;
    for (int i = 0; i < 2; ++i) {
        if (face.inq_layer_image(i)) {
            load_engine_image(face, i);
            continue;
        }
        // The second argument is a bit per image: 1 for image 0, 2 for image 1, and 4 for image 2
        // in load_document_layer_image. The rebuilt image is stored in the face at once, so the
        // next load can copy it.
        engine->rebuild_working_images(true, i == 0 ? 1 : 2);
        store_engine_image(face, i);
    }
}

// The reverse of store_engine_image, with the offset negated: for canvas.left = -10, face column 0
// goes to engine column 10.
void QZFaceEditor::load_engine_image(const FaceEditState& face, int index)
{
    const ZGeneralPixelMap* held = face.inq_layer_image(index);
    if (!engine || !held)
        return;
    const ZIntRect canvas = inq_canvas_rect();
    ZGeneralPixelMap* image = engine->inq_image(index);
    // An engine without the image takes one of the face image's type.
    if (!image || image->width != canvas.inq_width() || image->height != canvas.inq_height()) {
        const int type = image ? image->type : held->type;
        engine->replace_image(index, std::make_unique<ZGeneralPixelMap>(canvas.inq_width(), canvas.inq_height(), type));
        // The pointer must be fetched again, because replace_image has put another map in place of
        // the one it referred to.
        image = engine->inq_image(index);
    }
    if (is_region_cropped()) {
        // The face image covers only the photo part of the canvas, so without clearing, the margin
        // would keep old pixels.
        image->clear();
        image->copy_pixels(*held, ZIntPoint(-canvas.left, -canvas.top));
    } else {
        image->copy_pixels(*held);
    }
    engine->mark_image_set(index);
}

void QZFaceEditor::store_layer_image()
{
    const ZGeneralPixelMap* image = engine ? engine->inq_image(2) : nullptr;
    // The document gets its own copy, so later work on the engine's image doesn't change what it
    // holds.
    if (image && document)
        document->set_layer_image(std::make_shared<ZGeneralPixelMap>(*image));
}

// Guarantees size and pixel type, not content: a matching buffer keeps its old pixels. On a
// mismatch only this reference is dropped, so other holders keep the old map.
void QZFaceEditor::ensure_canvas_buffer(std::shared_ptr<ZGeneralPixelMap>& buffer) const
{
    const ZIntRect canvas = inq_canvas_rect();
    const std::shared_ptr<ZGeneralPixelMap> pixels = inq_photo_pixels();
    const int type = pixels ? pixels->type : int(ZGeneralPixelMap::BGRA8);
    if (buffer && (buffer->width != canvas.inq_width() || buffer->height != canvas.inq_height() || buffer->type != type))
        buffer.reset();
    if (!buffer)
        buffer = std::make_shared<ZGeneralPixelMap>(canvas.inq_width(), canvas.inq_height(), type);
}

// ---- photo and working images -------------------------------------------------------------

void QZFaceEditor::load_working_images()
{
    // The photo is set before the loaded check, so the check applies to the current photo.
    working_images->set_photo(photo.get());
    if (!working_images->is_loaded())
        working_images->load(PhotoWorkingImages::DEPTH_8BIT);
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditor::inq_source_image() const
{
    return working_images->inq_image();
}

void QZFaceEditor::load_document_layer_image()
{
    const std::shared_ptr<ZGeneralPixelMap> layer = document ? document->inq_layer_image() : nullptr;
    if (!layer || !engine)
        return;
    ZGeneralPixelMap* image = engine->inq_image(2);
    if (!image) {
        engine->rebuild_working_images(false, 4);
        image = engine->inq_image(2);
    }
    if (!image)
        return;
    // Copied without an offset, as store_layer_image saves the engine's image whole.
    image->copy_pixels(*layer);
    engine->mark_image_set(2);
}

void QZFaceEditor::set_processor_by_name(const ZString& name)
{
    // A std::string can't be built from a null pointer, so null text becomes an empty name.
    const std::string wanted = name.inq_text() ? name.inq_text() : "";
    if (processor && processor->name() == wanted)
        return;
    std::unique_ptr<FaceProcessorBase> made = create_face_processor(wanted, this);
    // If no processor can be made for the name, the current one stays in use.
    if (!made)
        return;
    processor = std::move(made);
    // Activation comes after the move, so code it calls back in the editor already sees the new
    // processor.
    processor->activate();
}

void QZFaceEditor::refresh_view_caches()
{
    face_warps->clear();
    warped_background.reset();
}
