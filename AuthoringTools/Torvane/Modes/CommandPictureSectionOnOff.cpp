/*
 * Swaps whole parameter sets in the picture mode when its section is switched. Both sets are fixed
 * at construction, so redo and undo only write them back and can be repeated.
 */
#include "AuthoringTools/Torvane/Modes/CommandPictureSectionOnOff.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

CommandPictureSectionOnOff::CommandPictureSectionOnOff(TorvaneModeEditPicture* mode_in, bool on_in)
    : mode(mode_in), on(on_in)
{
    setText(on ? QObject::tr("picture section on") : QObject::tr("picture section off"));
    old_parameters = mode->inq_parameters();
    if (on) {
        new_parameters = mode->inq_saved_parameters();
    } else {
        new_parameters = BodySculpting::make_picture_adjustment_parameters();
        // Only switching off overwrites the mode's kept parameters, so only that direction needs a
        // backup for undo.
        saved_backup = mode->inq_saved_parameters();
    }
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
}

void CommandPictureSectionOnOff::redo()
{
    mode->set_parameters(new_parameters);
    mode->set_section_on(on);
    if (!on)
        mode->set_saved_parameters(old_parameters);
}

void CommandPictureSectionOnOff::undo()
{
    mode->set_parameters(old_parameters);
    mode->set_section_on(!on);
    if (!on)
        mode->set_saved_parameters(saved_backup);
}
