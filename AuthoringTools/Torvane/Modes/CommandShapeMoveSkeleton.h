#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QUndoCommand>

#include <memory>

class TorvaneModeEditShape;

namespace BodySculpting {
class BodyModel;
} // namespace BodySculpting

// One joint drag of the shape mode as an undo step: the body the sliders reshape (the
// current person's shape base) before the drag and after it. Redo puts the later body
// back, undo the earlier; the sliders apply on top of either. Made at the release of the
// drag and recorded in the session's usage log as "MoveSkeleton" with the joint and where
// it went.
class CommandShapeMoveSkeleton : public QUndoCommand
{
public:
    static constexpr int command_id = 72;

    CommandShapeMoveSkeleton(TorvaneModeEditShape* mode_in, int person_in, int joint_in,
                             const OrvixVisionLib::VPoint2D& position_in, const BodySculpting::BodyModel& before_in,
                             const BodySculpting::BodyModel& after_in);
    ~CommandShapeMoveSkeleton() override;

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    int inq_joint() const { return joint; }
    const OrvixVisionLib::VPoint2D& inq_position() const { return position; }

private:
    TorvaneModeEditShape* mode = nullptr;
    int person = -1;
    int joint = -1;
    OrvixVisionLib::VPoint2D position;
    std::unique_ptr<BodySculpting::BodyModel> before;
    std::unique_ptr<BodySculpting::BodyModel> after;
};
