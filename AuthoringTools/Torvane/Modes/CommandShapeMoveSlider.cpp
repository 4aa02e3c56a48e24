/*
 * Sets a shape slider, found by its name, to the value after or before a move. Usage logging
 * happens at construction, while redo, undo and merging only deal with values.
 */
#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSlider.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

CommandShapeMoveSlider::CommandShapeMoveSlider(TorvaneModeEditShape* mode_in, const QString& name_in,
                                               double old_value_in, double new_value_in)
    : mode(mode_in), name(name_in), old_value(old_value_in), new_value(new_value_in)
{
    setText(QObject::tr("move slider %1").arg(name));
    // Logged before any merge can happen, so each move of a drag leaves its own event even though
    // the drag ends as one undo step.
    if (TorvaneMain* main = mode->inq_main())
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->add_event(OrvixVisionLib::VString(QStringLiteral("Slider") + name),
                            OrvixVisionLib::VString("SliderVal"), new_value);
}

void CommandShapeMoveSlider::redo()
{
    mode->set_slider_value(name, new_value);
}

void CommandShapeMoveSlider::undo()
{
    mode->set_slider_value(name, old_value);
}

bool CommandShapeMoveSlider::mergeWith(const QUndoCommand* other)
{
    if (other->id() != command_id)
        return false;
    const auto* move = static_cast<const CommandShapeMoveSlider*>(other);
    if (move->mode != mode || move->name != name || move->gesture != gesture)
        return false;
    // The old value stays that of the first move: 0 to 3 merged with 3 to 5 becomes 0 to 5.
    new_value = move->new_value;
    return true;
}
