#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

// The plain left-canvas mode beside an editing mode: the photograph as it was, for the
// before/after comparison. It shows its canvas's display picture, draws no overlays and
// ignores the mouse; the zoom keys and the end are the framework's.
class TorvaneModeEditView : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditView(TorvaneMain* main_in);

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::edit_view); }
    // Shows the display picture, becomes active and repaints.
    void add_draws(TorvaneCanvasController* controller) override;
    // Becomes inactive.
    void remove_draws() override;
    void mouse_move_event(QMouseEvent*) override {}
    void mouse_press_event(QMouseEvent*) override {}
    void mouse_double_click_event(QMouseEvent*) override {}
    void mouse_release_event(QMouseEvent*) override {}

    // While active: the canvas repainted.
    void refresh_overlays();
};
