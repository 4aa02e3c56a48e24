#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

// The empty mode: current on a canvas place that has nothing to do (no project open),
// and the default left-canvas companion of right-canvas modes. It has no zoom keys;
// everything else is the base's, so a null mode of the right canvas still gets a
// left-canvas null mode as companion.
class TorvaneModeNull : public TorvaneModeBase
{
    Q_OBJECT

public:
    // role: 0 navigator, 1 left, 2 right.
    TorvaneModeNull(TorvaneMain* main_in, int role);

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::null_mode); }
    void key_press_event(QKeyEvent* event) override;
};
