// Snapshots of the current face's state (undo, presets, state files), the reset to
// defaults, and the changes of the photograph's geometry under the editor: crop and
// quarter turns.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include <QByteArray>
#include <QString>
#include <QUndoStack>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "FaceRetouch/Files/QZReader.h"
#include "FaceRetouch/Files/QZWriter.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

namespace {

// Every switch the editor turns off for a face that was not found.
constexpr int32_t SECTIONS_OFF[] = {100, 102, 103, 108};

}  // namespace

void QZFaceEditor::write_state_snapshot(ZWStream& out) const
{
    // Without a current face nothing is written and no error is raised, so a caller that needs to
    // know must check first, as save_state_file does.
    if (!current_face)
        return;
    QZWriter writer(current_face, 0);
    writer.write(out);
}

bool QZFaceEditor::save_state_file(const ZFilePath& path) const
{
    if (!current_face)
        return false;
    ZByteBuffer bytes;
    {
        // The whole snapshot is built in memory before the disk is touched, so a failed write
        // leaves the old file alone. The inner block ends the stream before its bytes are used.
        ZWMemory out(&bytes);
        try {
            write_state_snapshot(out);
        } catch (const ZException&) {
            return false;
        }
    }
    // The file's folder is made when missing. A new file beside the old one, renamed over
    // it once complete: the old file stays whole until then.
    if (!path.make_folder())
        return false;
    return write_file_replacing(path.inq_full_path().to_qstring(),
                                QByteArray(reinterpret_cast<const char*>(bytes.data), bytes.size));
}

bool QZFaceEditor::apply_state_snapshot(ZRStream& in, bool partial, uint8_t* result)
{
    if (!current_face)
        return false;
    FaceEditState& face = *current_face;
    // The face's values as they were, to put back when the snapshot does not read: a
    // reader stores what it has read before it meets a fault.
    FaceEditState saved;
    saved.inq_controls().inq_main_tree()->copy_values_from_tree(*face.inq_controls().inq_main_tree());
    saved.inq_controls().inq_second_tree()->copy_values_from_tree(*face.inq_controls().inq_second_tree());
    const int32_t saved_mh_value = face.inq_mh_value();
    const uint8_t saved_sm_flag = face.inq_sm_flag();

    QZReader reader(&face);
    // The reader is set to partial whatever the caller asked. The parameter acts through
    // hold_main_sections instead: partial false holds the main sections, partial true does not.
    reader.partial = true;
    reader.skip_section_106 = face.inq_sk_flag() != 0;
    reader.hold_main_sections = !partial;
    // The status starts as a failure, so RESULT_OK can come only from a read that returned it.
    int status = ZBOFStreamReader::RESULT_STREAM_FAILED;
    try {
        status = reader.read(in, true);
    } catch (const ZException&) {
        status = ZBOFStreamReader::RESULT_STREAM_FAILED;
    }
    // Both control trees and the two single values saved above go back before the return. The
    // engine has not been touched yet, so it needs no undoing.
    if (status != ZBOFStreamReader::RESULT_OK) {
        face.inq_controls().inq_main_tree()->copy_values_from_tree(*saved.inq_controls().inq_main_tree());
        face.inq_controls().inq_second_tree()->copy_values_from_tree(*saved.inq_controls().inq_second_tree());
        face.set_mh_value(saved_mh_value);
        face.set_sm_flag(saved_sm_flag);
        return false;
    }

    if (engine) {
        // The engine is updated from the face once the read has succeeded, so a snapshot that
        // fails halfway does not reach it.
        face.inq_controls().apply_to_engine(face, *engine, false);
        sync_background_control();
        engine->set_red_eye(face.inq_re_flag() != 0);
        engine->set_mh_value(face.inq_mh_value());
        engine->set_sp_value(face.inq_sp_value());
        engine->set_shape_flag(face.inq_gl_flag() != 0);
        set_catch_light(face.inq_catch_light_name());
        set_contact_lens(face.inq_contact_lens_name());
        for (int type = 0; type < FaceEditState::OPTION_COUNT; ++type)
            engine->set_option_by_name(type, face.inq_option_name(type).to_qstring());
    } else {
        sync_background_control();
    }
    // The result is written on success alone, with 1 when the reader met a section it held back.
    // After a false return the caller's byte is unchanged.
    if (result)
        *result = reader.held_section_seen ? 1 : 0;
    // This comes after the values are applied, because a snapshot from another face may have
    // switched these sections on.
    if (face.inq_found() == 0)
        for (int32_t id : SECTIONS_OFF)
            set_section_enabled(id, false);
    return true;
}

bool QZFaceEditor::apply_state_file(const ZFilePath& path, bool partial, uint8_t* result)
{
    ZRFile file;
    try {
        if (!file.open(path))
            return false;
    } catch (const ZException&) {
        // A file that does not open is reported to the caller, not read.
        return false;
    }
    bool applied = false;
    try {
        // Read faults of type ZException come back as false. What is thrown past that, for example
        // while the engine is updated, still closes the file and goes on to the caller.
        applied = apply_state_snapshot(file, partial, result);
    } catch (...) {
        file.close();
        throw;
    }
    file.close();
    return applied;
}

void QZFaceEditor::reset_face_to_defaults()
{
    if (!current_face)
        return;
    FaceEditState& face = *current_face;
    face.inq_controls().reset_controls();
    face.set_re_flag(0);
    face.set_sp_value(-1);
    face.set_gl_flag(0);
    // Without an engine the reset ends with the face's own values.
    if (!engine)
        return;
    face.inq_controls().apply_to_engine(face, *engine, false);
    engine->set_red_eye(false);
    // The mh value is read back from the face, as this method does not set it itself; the other
    // three match what was just stored in the face.
    engine->set_mh_value(face.inq_mh_value());
    engine->set_sp_value(-1);
    engine->set_shape_flag(false);
    store_engine_image(face, 0);
}

const std::vector<int32_t>& QZFaceEditor::inq_list_values() const
{
    // The function returns a reference, so the empty list must outlive the call when there is no
    // face.
    static const std::vector<int32_t> none;
    return current_face ? current_face->inq_list_values() : none;
}

bool QZFaceEditor::restore_list_values(const std::vector<int32_t>& values)
{
    return current_face && current_face->assign_list_values(values);
}

ZGeneralPixelMap* QZFaceEditor::inq_face_image(int index) const
{
    return current_face ? current_face->inq_layer_image(index) : nullptr;
}

void QZFaceEditor::set_crop_rect(const ZIntRect& rect)
{
    if (rect.is_empty() || !document)
        return;
    // The old canvas is read before the origin and work rectangle change, because region_changed
    // needs it below.
    const ZIntRect old_canvas = inq_canvas_rect();
    const ZIntRect new_canvas = canvas_rect_from(rect);
    const bool same = old_canvas == new_canvas;
    // The settings are stored while the origin still belongs to the old canvas; load_current_face
    // brings the face back once the new one is in place.
    if (!same)
        store_engine_settings();
    origin = new_canvas.inq_top_left();
    document->set_work_rect(rect);
    // The engine works in canvas coordinates, so the crop is shifted by the new origin. A crop at
    // (120, 80) with origin (100, 50) starts at (20, 30).
    if (engine)
        engine->set_region_of_interest(rect.translated(ZIntPoint(-origin.x, -origin.y)));
    // When the crop moves but the canvas stays the same, the new work rectangle and region of
    // interest are enough, and the face is not reloaded.
    if (same)
        return;
    processor->region_changed(old_canvas);
    renderer->update(current_face, true);
    notify_update_begin();
    load_current_face();
    notify_update_end();
}

void QZFaceEditor::rotate_photo(int turns)
{
    // One to three quarter turns are accepted; 0 and 4 would leave the photograph as it is and are
    // ignored with the rest.
    if (!document || turns < 1 || turns > 3)
        return;
    // The size is read before the document turns, since a single quarter turn swaps width and
    // height.
    const int width = inq_photo_width();
    const int height = inq_photo_height();
    if (!document->rotate(turns, width, height))
        return;
    // The working images turn only after the document has accepted the turn, so a refusal leaves
    // both as they were.
    working_images->rotate(turns);
    if (engine) {
        if (const std::shared_ptr<ZGeneralPixelMap> source = inq_source_image()) {
            engine->set_source_image(source);
            engine->rebuild_working_images(true, 3);
        }
        const ZIntRect work = document->inq_work_rect();
        // The origin is worked out again from the turned document and must be set before the work
        // rectangle is shifted by it. An empty work rectangle is passed on as empty, without a
        // shift.
        origin = inq_canvas_rect().inq_top_left();
        engine->set_region_of_interest(work.is_empty() ? ZIntRect()
                                                       : work.translated(ZIntPoint(-origin.x, -origin.y)));
    }
    if (current_face)
        load_current_face();
}
