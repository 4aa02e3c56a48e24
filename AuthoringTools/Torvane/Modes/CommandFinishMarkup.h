#pragma once

#include <QString>
#include <QUndoCommand>

class TorvaneMain;

// The markup's Finish as an undo step. Finishing leaves the markup for an editing
// section, preparing every section for the marked-up person, and the steps of the
// markup do not reach past it; undone, the user is back at the finished markup with
// its Finish and Adjust choice; redone, the markup is finished again. It is put on the
// stack once the editing section has started: that first redo does nothing.
class CommandFinishMarkup : public QUndoCommand
{
public:
    static constexpr int command_id = 28;

    CommandFinishMarkup(TorvaneMain* main_in, const QString& edit_mode_name_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    const QString& inq_edit_mode_name() const { return edit_mode_name; }

private:
    TorvaneMain* main = nullptr;
    QString edit_mode_name;
    bool pushed = false;
};
