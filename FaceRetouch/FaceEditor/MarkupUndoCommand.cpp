/*
 * Makes a markup point's move undoable: undo and redo are the same write with different values.
 * Each run first returns to the face the move belongs to, then finds the point by name, so no
 * pointer to the point is kept between runs.
 */
#include "FaceRetouch/FaceEditor/MarkupUndoCommand.h"

#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"

// The face is taken from the editor here, so the command must be built while the moved point's
// face is current.
MarkupUndoCommand::MarkupUndoCommand(Listener* listener, QZFaceEditor* editor,
                                     const ZString& point_name, const ZDoublePoint& before,
                                     const ZDoublePoint& after, int32_t before_state,
                                     int32_t flag_changed)
    : listener(listener), editor(editor), face(editor ? editor->inq_current_face() : nullptr),
      point_name(point_name), before(before), after(after),
      before_state(before_state), flag_changed(flag_changed)
{
}

MarkupUndoCommand::~MarkupUndoCommand() = default;

void MarkupUndoCommand::undo()
{
    apply(before, before_state);
}

void MarkupUndoCommand::redo()
{
    apply(after, 1);
}

void MarkupUndoCommand::apply(const ZDoublePoint& position, int32_t state)
{
    // In the markup of the face the move was made on, whichever face is current now.
    if (face && !editor->select_face_for_step(face))
        return;
    // Fetched only after the face is selected, so that the lookup uses that face's markup.
    MarkupData* markup = editor ? editor->inq_markup_data() : nullptr;
    MarkupPoint* point = markup ? markup->find_point(point_name) : nullptr;
    if (!point)
        return;
    // Position and state are both in place before the editor applies the change, and the listener
    // hears of it last.
    point->set_position(position);
    point->set_set_state(state);
    editor->apply_point_change(point);
    if (listener)
        listener->point_restored(this);
}
