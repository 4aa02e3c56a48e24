#pragma once

#include <QUndoCommand>

#include <vector>

// Several undo commands acting as one step of an undo stack, for a user action that
// changes several things at once (removing all selected patches, say): redo runs the
// children first to last, undo runs them last to first. The compound owns its children
// and deletes each once. Its text is whatever the caller sets (none by default); it keeps
// QUndoCommand's id (-1), so it never merges.
class ZQCompoundUndoCommand : public QUndoCommand
{
public:
    // Takes the commands over; null entries are kept and skipped.
    explicit ZQCompoundUndoCommand(std::vector<QUndoCommand*> commands_in);
    ~ZQCompoundUndoCommand() override;
    ZQCompoundUndoCommand(const ZQCompoundUndoCommand&) = delete;
    ZQCompoundUndoCommand& operator=(const ZQCompoundUndoCommand&) = delete;

    void undo() override;
    void redo() override;

    const std::vector<QUndoCommand*>& inq_commands() const { return commands; }

private:
    std::vector<QUndoCommand*> commands;
};
