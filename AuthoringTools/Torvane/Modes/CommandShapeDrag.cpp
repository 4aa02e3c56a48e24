/*
 * Holds the bodies before and after a drag and hands one of them to the shape mode as the person's
 * shape base. Nothing is recomputed, so redo and undo are plain replacements.
 */
#include "AuthoringTools/Torvane/Modes/CommandShapeDrag.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

// Both bodies are copied, so the command does not depend on the caller's objects afterwards. The
// usage event is logged here and not in redo, so a drag undone and redone is still logged once.
CommandShapeDrag::CommandShapeDrag(TorvaneModeEditShape* mode_in, int person_in, int item_in,
                                   const OrvixVisionLib::VPoint2D& position_in,
                                   const BodySculpting::BodyModel& before_in,
                                   const BodySculpting::BodyModel& after_in, const QString& text,
                                   const char* event_name, const char* item_field)
    : item(item_in), mode(mode_in), person(person_in), position(position_in),
      before(std::make_unique<BodySculpting::BodyModel>(before_in)),
      after(std::make_unique<BodySculpting::BodyModel>(after_in))
{
    setText(text);
    if (TorvaneMain* main = mode->inq_main())
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->add_event(OrvixVisionLib::VString(event_name), OrvixVisionLib::VString(item_field),
                            static_cast<double>(item), OrvixVisionLib::VString("x"), position.x,
                            OrvixVisionLib::VString("y"), position.y);
}

// Defined here because deleting the two bodies needs the complete BodyModel type, which the header
// only declares.
CommandShapeDrag::~CommandShapeDrag() = default;

void CommandShapeDrag::redo()
{
    mode->set_shape_base(person, *after);
}

void CommandShapeDrag::undo()
{
    mode->set_shape_base(person, *before);
}
