#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QUndoCommand>

#include <memory>

class TorvaneModeEditShape;

namespace BodySculpting {
class BodyModel;
} // namespace BodySculpting

// One curve drag of the shape mode as an undo step: the body the sliders reshape (the
// current person's shape base) before the drag and after it. Redo puts the later body
// back, undo the earlier; the sliders apply on top of either. Made at the release of the
// drag and recorded in the session's usage log as "ConstrainCurve" with the curve's
// number among the person's curves and where the pointer left it.
class CommandShapeConstrainCurve : public QUndoCommand
{
public:
    static constexpr int command_id = 73;

    CommandShapeConstrainCurve(TorvaneModeEditShape* mode_in, int person_in, int curve_in,
                               const OrvixVisionLib::VPoint2D& position_in, const BodySculpting::BodyModel& before_in,
                               const BodySculpting::BodyModel& after_in);
    ~CommandShapeConstrainCurve() override;

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    int inq_curve() const { return curve; }
    const OrvixVisionLib::VPoint2D& inq_position() const { return position; }

private:
    TorvaneModeEditShape* mode = nullptr;
    int person = -1;
    int curve = -1;
    OrvixVisionLib::VPoint2D position;
    std::unique_ptr<BodySculpting::BodyModel> before;
    std::unique_ptr<BodySculpting::BodyModel> after;
};
