#pragma once

#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterface.h"

class TorvaneModeEditConstraints;

// The constrained-warping interface of the constraint editing mode: the regions are those
// of the image warper of the open project, the steps go on the main object's undo stack
// (and mark the document changed), and the mode redraws after every edit. Editing is
// possible while the section is on and the project has a person to reshape.
class TorvaneConstrainedWarpingInterface : public ConstrainedWarpingInterface
{
    Q_OBJECT

public:
    explicit TorvaneConstrainedWarpingInterface(TorvaneModeEditConstraints* mode_in);

    BodySculpting::ImageWarpConstraintManagerInterface* inq_constraint_manager_interface() override;
    void push_command(QUndoCommand* command) override;
    bool inq_editing_enabled() const override;
    void regions_edited() override;
    void line_regions_changed() override;

private:
    TorvaneModeEditConstraints* mode = nullptr;
};
