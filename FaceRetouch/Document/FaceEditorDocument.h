#pragma once

#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cstdint>
#include <memory>
#include <vector>

class FaceEditState;
class PhotoImage;
class QZBackground;
class ZData;
class ZGeneralPixelMap;

// The data of one face-editor project: the photograph, its faces (one
// FaceEditState each, owned, in the order they were added), its background,
// the work rectangle, the images and data blocks kept with the project and
// the kind of face processor used. The face editor's host creates it empty
// before a project is read into it, or around a photograph.
class FaceEditorDocument
{
public:
    // Empty: no photograph, a new background, no faces, an empty work
    // rectangle, no remembered face.
    FaceEditorDocument();
    // Around a photograph, shared with the caller.
    explicit FaceEditorDocument(std::shared_ptr<PhotoImage> photo);
    ~FaceEditorDocument();
    FaceEditorDocument(const FaceEditorDocument&) = delete;
    FaceEditorDocument& operator=(const FaceEditorDocument&) = delete;

    static std::shared_ptr<QZBackground> make_background();
    static std::shared_ptr<ZData> make_data();

    // ---- photograph ------------------------------------------------------------
    std::shared_ptr<PhotoImage> inq_photo() const { return photo; }
    void set_photo(std::shared_ptr<PhotoImage> value) { photo = std::move(value); }
    // The photograph's quarter turns; 0 without a photograph.
    int32_t inq_photo_rotation() const;
    // The photograph was turned or replaced: the work rectangle no longer
    // applies.
    void photo_changed() { clear_work_rect(); }

    // ---- faces -----------------------------------------------------------------
    const std::vector<std::unique_ptr<FaceEditState>>& inq_faces() const { return faces; }
    // Appends a face; the document owns it from then on.
    void append_face(std::unique_ptr<FaceEditState> state);
    int inq_face_count() const { return int(faces.size()); }
    // The face to select after loading; -1 for none.
    int32_t inq_remembered_face_index() const { return remembered_face_index; }
    void set_remembered_face_index(int32_t index) { remembered_face_index = index; }

    // ---- stored members ----------------------------------------------------------
    std::shared_ptr<QZBackground> inq_background() const { return background; }
    const ZIntRect& inq_work_rect() const { return work_rect; }
    void set_work_rect(const ZIntRect& rect) { work_rect = rect; }
    void clear_work_rect() { work_rect.set_empty(); }
    const ZFilePath& inq_file_path() const { return file_path; }
    void set_file_path(const ZFilePath& path) { file_path = path; }
    // The image kept with the project (a JPEG in files that carry the photo).
    ZGeneralPixelMap* inq_stored_image() const { return stored_image.get(); }
    void set_stored_image(std::unique_ptr<ZGeneralPixelMap> image);
    // The copy of the face engine's paint layer kept with the project.
    std::shared_ptr<ZGeneralPixelMap> inq_layer_image() const { return layer_image; }
    void set_layer_image(std::shared_ptr<ZGeneralPixelMap> image) { layer_image = std::move(image); }
    // The face editor's session presets as a byte block.
    std::shared_ptr<ZData> inq_presets_block() const { return presets_block; }
    void set_presets_block(std::shared_ptr<ZData> block) { presets_block = std::move(block); }
    // The face processor's kind name; empty stands for the photo processor.
    const ZString& inq_processor_kind() const { return processor_kind; }
    void set_processor_kind(const ZString& name) { processor_kind = name; }

private:
    ZFilePath file_path;
    std::shared_ptr<PhotoImage> photo;
    std::shared_ptr<QZBackground> background;
    std::unique_ptr<ZGeneralPixelMap> stored_image;
    std::vector<std::unique_ptr<FaceEditState>> faces;
    ZIntRect work_rect;
    int32_t remembered_face_index = -1;
    std::shared_ptr<ZData> presets_block;
    std::shared_ptr<ZGeneralPixelMap> layer_image;
    ZString processor_kind;
};
