/*
 * Hands undo and redo on to a fixed list of child commands. Undo goes backwards because a later
 * child may have been applied to the state an earlier one left.
 */
#include "AuthoringTools/Torvane/Shell/ZQCompoundUndoCommand.h"

#include <utility>

ZQCompoundUndoCommand::ZQCompoundUndoCommand(std::vector<QUndoCommand*> commands_in) : commands(std::move(commands_in)) {}

ZQCompoundUndoCommand::~ZQCompoundUndoCommand()
{
    for (QUndoCommand* command : commands)
        delete command;
}

void ZQCompoundUndoCommand::redo()
{
    for (QUndoCommand* command : commands)
        if (command != nullptr)
            command->redo();
}

void ZQCompoundUndoCommand::undo()
{
    for (auto it = commands.rbegin(); it != commands.rend(); ++it)
        if (*it != nullptr)
            (*it)->undo();
}
