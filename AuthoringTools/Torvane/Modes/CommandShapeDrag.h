#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QUndoCommand>

#include <memory>

class QString;
class TorvaneModeEditShape;

namespace BodySculpting {
class BodyModel;
} // namespace BodySculpting

// One drag of the shape mode (a joint or a curve) as an undo step: the body the sliders
// reshape (the current person's shape base) before the drag and after it. Redo puts the
// later body back, undo the earlier; the sliders apply on top of either. Made at the
// release of the drag and recorded in the session's usage log under the given event name,
// with the dragged item's number under the given field name and where the pointer left it.
class CommandShapeDrag : public QUndoCommand
{
public:
    ~CommandShapeDrag() override;

    void redo() override;
    void undo() override;

    const OrvixVisionLib::VPoint2D& inq_position() const { return position; }

protected:
    CommandShapeDrag(TorvaneModeEditShape* mode_in, int person_in, int item_in,
                     const OrvixVisionLib::VPoint2D& position_in, const BodySculpting::BodyModel& before_in,
                     const BodySculpting::BodyModel& after_in, const QString& text, const char* event_name,
                     const char* item_field);

    // The dragged joint or curve.
    int item = -1;

private:
    TorvaneModeEditShape* mode = nullptr;
    int person = -1;
    OrvixVisionLib::VPoint2D position;
    std::unique_ptr<BodySculpting::BodyModel> before;
    std::unique_ptr<BodySculpting::BodyModel> after;
};
