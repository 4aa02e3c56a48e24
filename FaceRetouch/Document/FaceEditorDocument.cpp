/*
 * Holds the state of one face-editing project and keeps its parts in step when one changes. The
 * face list owns its entries and never holds a null, so the loops here dereference entries without
 * a check; callers work with borrowed pointers and positions. Each method that removes faces also
 * repairs the remembered index, which would otherwise point at another face. A quarter turn passes
 * through the photograph, the faces and the work rectangle together, and session presets travel
 * between a preset manager and a byte block.
 */
#include "FaceRetouch/Document/FaceEditorDocument.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Files/QZPresetManager.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Files/QZSessionPresetsReader.h"
#include "FaceRetouch/Files/QZSessionPresetsWriter.h"
#include "Utility/Core/ZException.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

FaceEditorDocument::FaceEditorDocument()
    : background(make_background())
{
}

FaceEditorDocument::FaceEditorDocument(std::shared_ptr<PhotoImage> photo_in)
    : photo(std::move(photo_in)), background(make_background())
{
}

FaceEditorDocument::~FaceEditorDocument()
{
    // Faces go first, in list order.
    for (std::unique_ptr<FaceEditState>& face : faces)
        face.reset();
    // Then the stored image; the shared members follow in reverse declaration order.
    stored_image.reset();
}

std::shared_ptr<QZBackground> FaceEditorDocument::make_background()
{
    return std::make_shared<QZBackground>();
}

std::shared_ptr<ZData> FaceEditorDocument::make_data()
{
    return std::make_shared<ZData>();
}

int32_t FaceEditorDocument::inq_photo_rotation() const
{
    return photo ? photo->inq_rotation() : 0;
}

// A null is dropped here, which keeps the list free of empty entries for the loops that call
// straight into each face.
void FaceEditorDocument::append_face(std::unique_ptr<FaceEditState> state)
{
    if (state)
        faces.push_back(std::move(state));
}

FaceEditState* FaceEditorDocument::inq_face(int index) const
{
    if (index < 0 || index >= int(faces.size()))
        return nullptr;
    return faces[size_t(index)].get();
}

// Faces are matched by address, not by content, so the pointer is compared and never dereferenced.
int FaceEditorDocument::index_of_face(const FaceEditState* state) const
{
    if (!state)
        return -1;
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i].get() == state)
            return int(i);
    return -1;
}

std::unique_ptr<FaceEditState> FaceEditorDocument::remove_face(const FaceEditState* state)
{
    const int index = index_of_face(state);
    if (index < 0)
        return nullptr;
    // Ownership moves out before the erase; erasing first would delete the face that is to be
    // handed back.
    std::unique_ptr<FaceEditState> owned = std::move(faces[size_t(index)]);
    faces.erase(faces.begin() + index);
    // Positions behind the removed face shift down by one: with face 3 remembered, removing face 1
    // leaves 2, while removing face 5 changes nothing.
    if (remembered_face_index == index)
        remembered_face_index = -1;
    else if (remembered_face_index > index)
        --remembered_face_index;
    return owned;
}

void FaceEditorDocument::delete_all_faces()
{
    // The explicit loop fixes the order of deletion, which clear() alone does not promise.
    for (std::unique_ptr<FaceEditState>& face : faces)
        face.reset();
    faces.clear();
    remembered_face_index = -1;
}

int FaceEditorDocument::prune_faces()
{
    // The remembered face is noted by address, because its position may shift. With three faces,
    // the last remembered and the middle one deleted, index 2 becomes 1. If the remembered face is
    // itself deleted, the later search finds no match and gives -1.
    const FaceEditState* remembered = inq_face(remembered_face_index);
    std::vector<std::unique_ptr<FaceEditState>> kept_faces;
    kept_faces.reserve(faces.size());
    int deleted = 0;
    for (std::unique_ptr<FaceEditState>& face : faces) {
        if (face->inq_found() != 0 && face->inq_kept() == 0) {
            face.reset();
            ++deleted;
        } else {
            kept_faces.push_back(std::move(face));
        }
    }
    faces = std::move(kept_faces);
    if (remembered_face_index >= 0)
        remembered_face_index = index_of_face(remembered);
    return deleted;
}

int32_t FaceEditorDocument::count_processed_faces() const
{
    int32_t count = 0;
    for (const std::unique_ptr<FaceEditState>& face : faces)
        if (face->inq_processed() != 0)
            ++count;
    return count;
}

// The collected pointers are borrowed: they stay valid only until the document deletes the face or
// a caller who took it out does.
void FaceEditorDocument::collect_active_faces(std::vector<FaceEditState*>& list, const FaceEditState* excluded) const
{
    for (const std::unique_ptr<FaceEditState>& face : faces)
        if (face.get() != excluded && face->inq_processed() != 0)
            list.push_back(face.get());
}

bool FaceEditorDocument::rotate(int turn, int a, int b)
{
    if (!photo || turn < 0 || turn > 3 || a < 0 || b < 0)
        return false;
    // Tested after the checks above, so a zero turn without a photograph still answers false.
    if (turn == 0)
        return true;
    photo->rotate_quarter_turns(turn);
    for (std::unique_ptr<FaceEditState>& face : faces)
        face->rotate(turn, a, b);
    // The rectangle is turned with the same size from before the turn as the faces, so all of them
    // stay in one coordinate system.
    if (!work_rect.empty)
        work_rect.rotate(turn, a, b);
    return true;
}

int64_t FaceEditorDocument::inq_editor_value(int index) const
{
    return index == 0 || index == 1 ? editor_values[index] : 0;
}

void FaceEditorDocument::set_editor_value(int index, int64_t value)
{
    if (index == 0 || index == 1)
        editor_values[index] = value;
}

void FaceEditorDocument::set_stored_image(std::unique_ptr<ZGeneralPixelMap> image)
{
    // Handing back the image already held must not delete it under the caller.
    if (image && image.get() == stored_image.get()) {
        (void)image.release();
        return;
    }
    stored_image = std::move(image);
}

void FaceEditorDocument::save_presets(const QZPresetManager& presets)
{
    // A new block is made instead of clearing the old one, so whoever still shares the earlier
    // block keeps its bytes unchanged.
    presets_block = make_data();
    try {
        ZWMemory out(&presets_block->bytes);
        QZSessionPresetsWriter writer(&presets);
        writer.write(out);
    } catch (const ZException&) {
        // The block keeps what the stream had written.
    }
}

void FaceEditorDocument::load_presets(QZPresetManager& presets) const
{
    if (!presets_block)
        return;
    // The old session presets go before reading starts, so they cannot mix with those from the
    // block.
    presets.remove_session_presets();
    try {
        ZRMemory in(&presets_block->bytes);
        QZSessionPresetsReader reader(&presets);
        (void)reader.read(in, true);
    } catch (const ZException&) {
        // The presets read before the fault stay.
    }
}
