#pragma once

#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cstdint>
#include <memory>
#include <vector>

class FaceEditState;
class QZPresetManager;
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
    // The face at a position of the list; null outside it.
    FaceEditState* inq_face(int index) const;
    // The position of a face in the list; -1 when it is not there.
    int index_of_face(const FaceEditState* state) const;
    // Unlinks the face from the list without deleting it and hands it back
    // to the caller; null (and nothing changed) when it is not in the list.
    // A remembered index keeps pointing at the same face, or becomes -1
    // when it was this one.
    std::unique_ptr<FaceEditState> remove_face(const FaceEditState* state);
    // Deletes every face in list order; no face is remembered afterwards.
    void delete_all_faces();
    // Deletes the faces that the face finder found and the user did not keep;
    // the others keep their order (and a remembered one stays remembered).
    // Answers the number deleted.
    int prune_faces();
    int32_t count_processed_faces() const;
    // Appends, in document order, every face whose active (processed) flag is set, except
    // `excluded` (may be null).
    void collect_active_faces(std::vector<FaceEditState*>& list, const FaceEditState* excluded) const;
    // The face to select after loading; -1 for none.
    int32_t inq_remembered_face_index() const { return remembered_face_index; }
    void set_remembered_face_index(int32_t index) { remembered_face_index = index; }

    // ---- quarter turns ---------------------------------------------------------------
    // Turns the photograph (a wide and b high before the turn) by `turn`
    // quarter turns (1, 2 or 3), every face with its points, regions and
    // images, and a work rectangle that is not empty. Turn 0 changes nothing.
    // Refused (false, nothing changed) without a photograph, for another turn
    // or for a negative size.
    bool rotate(int turn, int a, int b);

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
    // Writes the session presets of `presets` into a new presets block. A
    // stream failure is dropped: the block keeps what was written.
    void save_presets(const QZPresetManager& presets);
    // Without a presets block nothing happens. Otherwise the session presets
    // of `presets` are replaced by those the block holds; a broken block adds
    // the presets read before the fault.
    void load_presets(QZPresetManager& presets) const;
    // The face processor's kind name; empty stands for the photo processor.
    const ZString& inq_processor_kind() const { return processor_kind; }
    void set_processor_kind(const ZString& name) { processor_kind = name; }
    // Two values kept for the face editor (index 0 or 1; another index reads
    // 0 and sets nothing).
    int64_t inq_editor_value(int index) const;
    void set_editor_value(int index, int64_t value);

private:
    ZFilePath file_path;
    std::shared_ptr<PhotoImage> photo;
    std::shared_ptr<QZBackground> background;
    std::unique_ptr<ZGeneralPixelMap> stored_image;
    std::vector<std::unique_ptr<FaceEditState>> faces;
    ZIntRect work_rect;
    int32_t remembered_face_index = -1;
    int64_t editor_values[2] = {0, 0};
    std::shared_ptr<ZData> presets_block;
    std::shared_ptr<ZGeneralPixelMap> layer_image;
    ZString processor_kind;
};
