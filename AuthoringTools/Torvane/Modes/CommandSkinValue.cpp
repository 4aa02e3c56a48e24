/*
 * Common base of the value steps: the constructor does the bookkeeping, redo and undo hand the new
 * or the old value to the subclass's apply, and mergeWith folds a following step into this one.
 */
#include "AuthoringTools/Torvane/Modes/CommandSkinValue.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

CommandSkinValue::CommandSkinValue(TorvaneModeEditSkin* mode_in, double old_value_in, double new_value_in,
                                   const char* event, bool merges_in)
    : mode(mode_in), old_value(old_value_in), new_value(new_value_in), merges(merges_in)
{
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
    // Runs for each command made, so a drag whose steps merge into one still logs an event for
    // each of its moves.
    if (TorvaneMain* main = mode->inq_main())
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->add_event(OrvixVisionLib::VString(event), OrvixVisionLib::VString("value"), old_value);
}

void CommandSkinValue::redo()
{
    apply(new_value);
}

void CommandSkinValue::undo()
{
    apply(old_value);
}

bool CommandSkinValue::mergeWith(const QUndoCommand* other)
{
    if (!merges || other->id() != id())
        return false;
    // The cast relies on equal ids meaning the same class, so a new subclass needs an id of its
    // own.
    const auto* later = static_cast<const CommandSkinValue*>(other);
    if (later->mode != mode || later->gesture != gesture)
        return false;
    // The old value stays: 10 to 12 followed by 12 to 15 becomes 10 to 15, and undo returns to 10.
    // Returning true lets the undo stack delete the later command.
    new_value = later->new_value;
    return true;
}
