#pragma once

#include <cstdint>

#include <QString>
#include <QUndoCommand>

class FaceEditState;
class QZFaceEditor;

// The choice of one named look option: an engine feature type (0-14) and its option name.
// Pushed at once, the push applies the choice; undo puts back the name the engine had for
// the type when the command was made (empty when it had none). No text, no id, no merging.
// The choice belongs to the face current when the command was made: undo and redo make
// that face current again (the editor drops the steps of a face it deletes).
class SetListValueUndoCommand : public QUndoCommand
{
public:
    // The editor is not owned.
    SetListValueUndoCommand(QZFaceEditor* editor, int32_t feature_type, const QString& new_name);
    ~SetListValueUndoCommand() override;

    void undo() override;
    void redo() override;

    int32_t inq_feature_type() const { return feature_type; }
    const QString& inq_new_name() const { return new_name; }
    const QString& inq_old_name() const { return old_name; }
    // The face the choice was made for; null when no face was current.
    const FaceEditState* inq_face() const { return face; }

private:
    void apply(const QString& name);

    QZFaceEditor* editor = nullptr;
    FaceEditState* face = nullptr;
    int32_t feature_type = 0;
    QString new_name;
    QString old_name;
};
