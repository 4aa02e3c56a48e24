/*
 * Changes one face slider for one person and can put the whole set of slider values back. The
 * constructor reads the state before the move, the first redo makes the move and records its
 * outcome, and later calls restore the recorded maps through apply(). Moves within one gesture are
 * folded together by mergeWith().
 */
#include "AuthoringTools/Torvane/Modes/CommandFaceMoveSlider.h"

#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

// The old value, section state and slider map must be read here, because pushing the command runs
// redo() and changes them.
CommandFaceMoveSlider::CommandFaceMoveSlider(TorvaneModeEditFace* mode_in, int control_in, double position)
    : mode(mode_in), person(mode_in->inq_current_person()), control(control_in)
{
    setText(QObject::tr("move face slider"));
    old_value = mode->inq_control_value(control);
    new_value = mode->inq_control_value_for(control, position);
    was_on = mode->inq_section_on();
    if (BodySculpting::FaceManipulator* faces = mode->inq_face_manipulator())
        before = faces->inq_slider_values(person);
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
    if (TorvaneMain* main = mode->inq_main())
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->add_event(OrvixVisionLib::VString("FaceSlider"), OrvixVisionLib::VString("slider_id"),
                            static_cast<double>(control), OrvixVisionLib::VString("value"), position);
}

// With an empty map only this control is set to the value; otherwise the map decides everything
// and the value is not used.
void CommandFaceMoveSlider::apply(int value, bool on, const std::map<int, int>& values)
{
    if (values.empty())
        mode->set_control_value(person, control, value);
    else
        mode->restore_slider_values(person, values);
    mode->render_and_display_person(person);
    mode->set_section_on(on);
}

void CommandFaceMoveSlider::redo()
{
    // The move itself the first time (the push); its outcome from then on.
    const bool first = after.empty();
    apply(new_value, true, after);
    // When nothing was listed before the move, the outcome stays empty too, and every redo sets
    // the single control again.
    if (first && !before.empty())
        if (BodySculpting::FaceManipulator* faces = mode->inq_face_manipulator())
            after = faces->inq_slider_values(person);
}

void CommandFaceMoveSlider::undo()
{
    apply(old_value, was_on, before);
}

// The earlier step keeps its own old value, map and section state and takes over the later
// outcome: 10 to 20 followed by 20 to 35 becomes 10 to 35.
bool CommandFaceMoveSlider::mergeWith(const QUndoCommand* other)
{
    if (other->id() != command_id)
        return false;
    const auto* move = static_cast<const CommandFaceMoveSlider*>(other);
    if (move->mode != mode || move->person != person || move->control != control || move->gesture != gesture)
        return false;
    new_value = move->new_value;
    // QUndoStack runs redo() on the new command before it tries to merge, so its outcome is
    // already recorded here.
    after = move->after;
    return true;
}
