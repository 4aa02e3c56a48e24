#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"

#include <QUndoCommand>

#include <memory>

class TorvaneModeEditTools;

namespace BodySculpting {
class BodyModels;
} // namespace BodySculpting

// What a curve drag and a joint drag of the warp tools share: the target body models
// before the drag (the shape mode's snapshot, taken at the press) and after it (the
// targets when the command is made), and the tools section's state then. Never merges.
class CommandToolsModels : public QUndoCommand
{
public:
    ~CommandToolsModels() override;

    bool mergeWith(const QUndoCommand*) override { return false; }

    const BodySculpting::BodyModels& inq_models_before() const { return *models_before; }
    const BodySculpting::BodyModels& inq_models_after() const { return *models_after; }

protected:
    explicit CommandToolsModels(TorvaneModeEditTools* mode_in);

    // The project's targets become a copy of the models (a set that does not hold one
    // model per person is left out), the picture and overlays follow, and, when asked,
    // the curve drawers forget their drags; then both sections are set as given.
    void apply(const BodySculpting::BodyModels& models, bool reset_drags, bool sections_on);

    TorvaneModeEditTools* mode = nullptr;
    bool section_was_on = true;
    // The shape section's switch before the step (the step turns it on; the undo puts it back).
    bool shape_section_was_on = true;
    std::unique_ptr<BodySculpting::BodyModels> models_before;
    std::unique_ptr<BodySculpting::BodyModels> models_after;
    // The shape section's bases and carried edits before and after the step.
    TorvaneModeEditShape::CarriedStep carried;
};
