#include "AuthoringTools/Torvane/Modes/CommandChangeMode.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"

CommandChangeMode::CommandChangeMode(TorvaneModeBase* current_mode, const QString& to_mode_name_in)
    : from_mode_name(current_mode->inq_name()), to_mode_name(to_mode_name_in), main(current_mode->inq_main())
{
}

void CommandChangeMode::redo()
{
    main->set_mode(to_mode_name, true);
}

void CommandChangeMode::undo()
{
    main->set_mode(from_mode_name, true);
}

bool CommandChangeMode::mergeWith(const QUndoCommand* other)
{
    if (other->id() != command_id)
        return false;
    to_mode_name = static_cast<const CommandChangeMode*>(other)->to_mode_name;
    return true;
}
