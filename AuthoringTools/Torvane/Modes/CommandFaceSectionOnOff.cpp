#include "AuthoringTools/Torvane/Modes/CommandFaceSectionOnOff.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

CommandFaceSectionOnOff::CommandFaceSectionOnOff(TorvaneModeEditFace* mode_in, bool on_in)
    : mode(mode_in), person(mode_in->inq_current_person()), on(on_in)
{
    setText(on ? QObject::tr("face section on") : QObject::tr("face section off"));
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
    old_values = mode->inq_section_values(false);
    if (on) {
        // A person whose values were never kept starts from the face as it is.
        new_values = mode->inq_saved_values();
        if (new_values.size() != old_values.size())
            new_values = mode->inq_section_values(true);
    } else {
        new_values = mode->inq_section_values(true);
        saved_backup = mode->inq_saved_values();
    }
}

void CommandFaceSectionOnOff::redo()
{
    mode->apply_control_values(person, new_values);
    mode->render_and_display_person(person);
    if (!on)
        mode->set_saved_values(person, old_values);
    mode->set_section_on(on);
}

void CommandFaceSectionOnOff::undo()
{
    mode->apply_control_values(person, old_values);
    mode->render_and_display_person(person);
    if (!on)
        mode->set_saved_values(person, saved_backup);
    mode->set_section_on(!on);
}
