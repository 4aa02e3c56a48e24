#include "AuthoringTools/Torvane/Modes/CommandShapeMoveSkeleton.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

CommandShapeMoveSkeleton::CommandShapeMoveSkeleton(TorvaneModeEditShape* mode_in, int person_in, int joint_in,
                                                   const OrvixVisionLib::VPoint2D& position_in,
                                                   const BodySculpting::BodyModel& before_in,
                                                   const BodySculpting::BodyModel& after_in)
    : mode(mode_in), person(person_in), joint(joint_in), position(position_in),
      before(std::make_unique<BodySculpting::BodyModel>(before_in)),
      after(std::make_unique<BodySculpting::BodyModel>(after_in))
{
    setText(QObject::tr("move joint"));
    if (TorvaneMain* main = mode->inq_main())
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->add_event(OrvixVisionLib::VString("MoveSkeleton"), OrvixVisionLib::VString("vertex"),
                            static_cast<double>(joint), OrvixVisionLib::VString("x"), position.x,
                            OrvixVisionLib::VString("y"), position.y);
}

CommandShapeMoveSkeleton::~CommandShapeMoveSkeleton() = default;

void CommandShapeMoveSkeleton::redo()
{
    mode->set_shape_base(person, *after);
}

void CommandShapeMoveSkeleton::undo()
{
    mode->set_shape_base(person, *before);
}
