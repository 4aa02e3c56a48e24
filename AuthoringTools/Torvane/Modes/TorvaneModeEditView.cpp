/*
 * Puts a display picture on the left canvas; add_draws makes the mode active before its last call,
 * because refresh_overlays does nothing for an inactive mode or a missing canvas.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"

#include <QRect>

TorvaneModeEditView::TorvaneModeEditView(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
}

void TorvaneModeEditView::add_draws(TorvaneCanvasController*)
{
    TorvaneModeBase::update_display_image();
    set_active(true);
    refresh_overlays();
}

void TorvaneModeEditView::remove_draws()
{
    set_active(false);
}

void TorvaneModeEditView::refresh_overlays()
{
    if (active && canvas)
        canvas->refresh(QRect());
}
