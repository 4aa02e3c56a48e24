#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QUndoCommand>

#include <memory>

class TorvaneModeEditTools;

namespace BodySculpting {
class BodyModels;
class ImageWarper;
} // namespace BodySculpting

// One step of a free-hand warp stroke (drag, drag rigid, expand, contract, repair,
// revert): made, it applies the current tool's mesh brush at the circle cursor (its size
// and the tool's strength) to the image warper's brush offsets and the target body models,
// and keeps both states. Repair and revert also lower the body contours' warp proportions
// near the cursor. The following steps of the same stroke merge into the first, so one
// stroke is one undo entry holding the state before its first step and after its last.
// A step that moves nothing (a press of the drag tool, a brush over a still part of the
// mesh) is taken back at once and tells so; the mode does not push it.
// redo and undo switch the tools and shape sections on; undo puts them back as they were.
class CommandToolsWarp : public QUndoCommand
{
public:
    static constexpr int command_id = 17;

    // previous: the point the drag brushes move from.
    CommandToolsWarp(TorvaneModeEditTools* mode_in, bool new_stroke_in, const OrvixVisionLib::VPoint2D& previous);
    ~CommandToolsWarp() override;

    void undo() override;
    void redo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    bool is_new_stroke() const { return new_stroke; }
    // The step moved no point of the picture's mesh, changed no bulge correction and
    // switched no section on: it was taken back when made and is no edit.
    bool changes_nothing() const { return unchanged; }
    int inq_tool() const { return tool; }
    const OrvixVisionLib::VPoint2DVec& inq_offsets_before() const { return offsets_before; }
    const OrvixVisionLib::VPoint2DVec& inq_offsets_after() const { return offsets_after; }
    const BodySculpting::BodyModels& inq_models_before() const { return *models_before; }
    const BodySculpting::BodyModels& inq_models_after() const { return *models_after; }

private:
    void apply(const BodySculpting::BodyModels& models, const OrvixVisionLib::VPoint2DVec& offsets,
               const OrvixVisionLib::VPoint2DVec& mesh);

    TorvaneModeEditTools* mode = nullptr;
    bool new_stroke = false;
    // The mode's stroke the step belongs to: only steps of one stroke merge.
    int stroke = 0;
    bool unchanged = false;
    int tool = -1;
    bool section_was_on = true;
    // The shape section's switch before the step (the step turns it on; the undo puts it back).
    bool shape_section_was_on = true;
    OrvixVisionLib::VPoint2DVec offsets_before;
    OrvixVisionLib::VPoint2DVec mesh_before;
    OrvixVisionLib::VPoint2DVec offsets_after;
    OrvixVisionLib::VPoint2DVec mesh_after;
    std::unique_ptr<BodySculpting::BodyModels> models_before;
    std::unique_ptr<BodySculpting::BodyModels> models_after;
    BodySculpting::ImageWarper* warper = nullptr;
    // The shape section's bases and carried edits before the stroke and after its last step.
    TorvaneModeEditShape::CarriedStep carried;
};
