#include "FaceRetouch/FaceEditor/SetListValueUndoCommand.h"

#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

SetListValueUndoCommand::SetListValueUndoCommand(QZFaceEditor* editor_in, int32_t feature_type_in,
                                                 const QString& new_name_in)
    : editor(editor_in), face(editor_in->inq_current_face()), feature_type(feature_type_in), new_name(new_name_in),
      old_name(editor_in->inq_option_value(feature_type_in))
{
}

SetListValueUndoCommand::~SetListValueUndoCommand() = default;

void SetListValueUndoCommand::apply(const QString& name)
{
    // The face the choice was made for becomes current first; without a face the engine alone
    // takes the choice.
    if (face && !editor->select_face_for_step(face))
        return;
    editor->apply_list_value(feature_type, name);
}

void SetListValueUndoCommand::undo()
{
    apply(old_name);
}

void SetListValueUndoCommand::redo()
{
    apply(new_name);
}
