/*
 * Gives the shared drag command what is particular to a curve: the undo text, the logged event
 * name and the field that holds the curve number; snapshots, redo and undo are inherited.
 */
#include "AuthoringTools/Torvane/Modes/CommandShapeConstrainCurve.h"

#include <QObject>

CommandShapeConstrainCurve::CommandShapeConstrainCurve(TorvaneModeEditShape* mode_in, int person_in, int curve_in,
                                                       const OrvixVisionLib::VPoint2D& position_in,
                                                       const BodySculpting::BodyModel& before_in,
                                                       const BodySculpting::BodyModel& after_in)
    : CommandShapeDrag(mode_in, person_in, curve_in, position_in, before_in, after_in, QObject::tr("move curve"),
                       "ConstrainCurve", "CurveNo")
{
}
