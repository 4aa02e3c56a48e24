/*
 * Writes one slider's position into the picture mode, addressing the parameter by its index, and
 * switches the section on with the move if it was off. The section state seen at construction
 * decides whether redo and undo touch the switch at all.
 */
#include "AuthoringTools/Torvane/Modes/CommandPictureMoveSlider.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

CommandPictureMoveSlider::CommandPictureMoveSlider(TorvaneModeEditPicture* mode_in, int index_in,
                                                   double old_position_in, double new_position_in)
    : mode(mode_in), index(index_in), old_position(old_position_in), new_position(new_position_in)
{
    setText(QObject::tr("move picture slider"));
    // Read before the first redo switches the section on; read afterwards, it would be true and
    // undo would leave the section on.
    was_on = mode->inq_section_on();
    if (TorvaneSession* session = mode->inq_session())
        session->set_modified(true);
}

void CommandPictureMoveSlider::redo()
{
    mode->set_parameter_position(index, new_position);
    if (!was_on)
        mode->set_section_on(true);
}

void CommandPictureMoveSlider::undo()
{
    mode->set_parameter_position(index, old_position);
    if (!was_on)
        mode->set_section_on(false);
}

bool CommandPictureMoveSlider::mergeWith(const QUndoCommand* other)
{
    if (other->id() != command_id)
        return false;
    const auto* move = static_cast<const CommandPictureMoveSlider*>(other);
    if (move->mode != mode || move->index != index || move->gesture != gesture)
        return false;
    // Only the end moves: 0.2 to 0.3 merged with 0.3 to 0.5 gives 0.2 to 0.5. The first move's
    // section state is kept too.
    new_position = move->new_position;
    return true;
}
