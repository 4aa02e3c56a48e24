#pragma once

#include <cstdint>

#include <QString>
#include <QUndoCommand>

class QZFaceEditor;

// The choice of one named look option: an engine feature type (0-14) and its option name.
// Pushed at once, the push applies the choice; undo puts back the name the engine had for
// the type when the command was made (empty when it had none). No text, no id, no merging.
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

private:
    QZFaceEditor* editor = nullptr;
    int32_t feature_type = 0;
    QString new_name;
    QString old_name;
};
