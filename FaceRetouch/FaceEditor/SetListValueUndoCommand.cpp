#include "FaceRetouch/FaceEditor/SetListValueUndoCommand.h"

#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

SetListValueUndoCommand::SetListValueUndoCommand(QZFaceEditor* editor_in, int32_t feature_type_in,
                                                 const QString& new_name_in)
    : editor(editor_in), feature_type(feature_type_in), new_name(new_name_in),
      old_name(editor_in->inq_option_value(feature_type_in))
{
}

SetListValueUndoCommand::~SetListValueUndoCommand() = default;

void SetListValueUndoCommand::undo()
{
    editor->apply_list_value(feature_type, old_name);
}

void SetListValueUndoCommand::redo()
{
    editor->apply_list_value(feature_type, new_name);
}
