/*
 * Undoes and redoes an edit by writing the face's state into a buffer on either side of it and
 * reading the matching buffer back. The constructor fills the "before" pair and record_after() the
 * "after" pair, so record_after() has to run before a redo can restore anything. Both directions
 * share restore().
 */
#include "FaceRetouch/FaceEditor/SlidersUndoCommand.h"

#include "FaceRetouch/FaceEditor/BrushUndoCommand.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "Utility/Core/ZException.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"

SlidersUndoCommand::SlidersUndoCommand(FaceUndoObserver* observer_in, const QString& text, QZFaceEditor* editor_in)
    : QUndoCommand(text), observer(observer_in), editor(editor_in), face(editor_in->inq_current_face())
{
    take_snapshot(before, before_list_values);
}

SlidersUndoCommand::~SlidersUndoCommand() = default;

void SlidersUndoCommand::record_after()
{
    take_snapshot(after, after_list_values);
}

void SlidersUndoCommand::take_snapshot(ZByteBuffer& buffer, std::vector<int32_t>& list_values)
{
    ZWMemory out(&buffer);
    try {
        editor->write_state_snapshot(out);
    } catch (const ZException&) {
        // The buffer keeps what was written; restoring it fails to read and applies nothing.
    }
    // Outside the try block, so the list values are taken even when the state stream failed.
    list_values = editor->inq_list_values();
}

void SlidersUndoCommand::restore(ZByteBuffer& buffer, const std::vector<int32_t>& list_values)
{
    // Into the face the step was made on, whichever face is current now.
    if (!face || !editor->select_face_for_step(face))
        return;
    ZRMemory in(&buffer);
    editor->apply_state_snapshot(in, true, nullptr);
    if (observer)
        observer->restored();
    // The observer hears of list values separately, and only when restoring them returns true.
    if (editor->restore_list_values(list_values) && observer)
        observer->list_values_changed();
}

void SlidersUndoCommand::undo()
{
    restore(before, before_list_values);
}

void SlidersUndoCommand::redo()
{
    // The flag is never cleared, so every redo after the push restores.
    if (!pushed) {
        pushed = true;
        return;
    }
    restore(after, after_list_values);
}
