#include "AuthoringTools/Torvane/Modes/CommandFaceSectionOnOff.h"

#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

CommandFaceSectionOnOff::CommandFaceSectionOnOff(TorvaneModeEditFace* mode_in, bool on_in)
    : mode(mode_in), person(mode_in->inq_current_person()), on(on_in)
{
    setText(on ? QObject::tr("face section on") : QObject::tr("face section off"));
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
    old_values = mode->inq_section_values(false);
    if (BodySculpting::FaceManipulator* faces = mode->inq_face_manipulator())
        before = faces->inq_slider_values(person);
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

void CommandFaceSectionOnOff::put_values(const std::vector<int>& values, std::map<int, int>& all)
{
    // Sliders that move each other (a group and its members) are set one after another,
    // so the last set would move the others: every slider's value is put back as it was
    // taken. The first redo (the push) takes the outcome.
    mode->apply_control_values(person, values);
    if (!all.empty())
        mode->restore_slider_values(person, all);
    else if (!before.empty())
        if (BodySculpting::FaceManipulator* faces = mode->inq_face_manipulator())
            all = faces->inq_slider_values(person);
}

void CommandFaceSectionOnOff::redo()
{
    put_values(new_values, after);
    mode->render_and_display_person(person);
    if (!on)
        mode->set_saved_values(person, old_values);
    mode->set_section_on(on);
}

void CommandFaceSectionOnOff::undo()
{
    put_values(old_values, before);
    mode->render_and_display_person(person);
    if (!on)
        mode->set_saved_values(person, saved_backup);
    mode->set_section_on(!on);
}
