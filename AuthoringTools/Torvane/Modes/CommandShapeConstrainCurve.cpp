#include "AuthoringTools/Torvane/Modes/CommandShapeConstrainCurve.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

CommandShapeConstrainCurve::CommandShapeConstrainCurve(TorvaneModeEditShape* mode_in, int person_in, int curve_in,
                                                       const OrvixVisionLib::VPoint2D& position_in,
                                                       const BodySculpting::BodyModel& before_in,
                                                       const BodySculpting::BodyModel& after_in)
    : mode(mode_in), person(person_in), curve(curve_in), position(position_in),
      before(std::make_unique<BodySculpting::BodyModel>(before_in)),
      after(std::make_unique<BodySculpting::BodyModel>(after_in))
{
    setText(QObject::tr("move curve"));
    if (TorvaneMain* main = mode->inq_main())
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->add_event(OrvixVisionLib::VString("ConstrainCurve"), OrvixVisionLib::VString("CurveNo"),
                            static_cast<double>(curve), OrvixVisionLib::VString("x"), position.x,
                            OrvixVisionLib::VString("y"), position.y);
}

CommandShapeConstrainCurve::~CommandShapeConstrainCurve() = default;

void CommandShapeConstrainCurve::redo()
{
    mode->set_shape_base(person, *after);
}

void CommandShapeConstrainCurve::undo()
{
    mode->set_shape_base(person, *before);
}
