#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <QUndoCommand>

class TorvaneModeEditSkinMarkup;

namespace BodySculpting {
class BodyModel;
} // namespace BodySculpting

// One drag of the belly-button handle on the left canvas: the person's belly-button point
// before the drag and where the handle was released. Redo and undo each move the point,
// the handle and the belly-button treatment of the torso together.
class CommandSkinMarkupMoveBellyButton : public QUndoCommand
{
public:
    static constexpr int command_id = 34;

    // The old point is the model's own.
    CommandSkinMarkupMoveBellyButton(TorvaneModeEditSkinMarkup* mode_in, BodySculpting::BodyModel* model_in,
                                     const OrvixVisionLib::VPoint2D& new_point_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }

    const OrvixVisionLib::VPoint2D& inq_old_point() const { return old_point; }
    const OrvixVisionLib::VPoint2D& inq_new_point() const { return new_point; }

private:
    void move_to(const OrvixVisionLib::VPoint2D& point);

    TorvaneModeEditSkinMarkup* mode = nullptr;
    BodySculpting::BodyModel* model = nullptr;
    OrvixVisionLib::VPoint2D old_point;
    OrvixVisionLib::VPoint2D new_point;
};
