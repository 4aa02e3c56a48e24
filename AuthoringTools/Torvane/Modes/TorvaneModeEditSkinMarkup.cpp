#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"

#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"

TorvaneModeEditSkinMarkup::TorvaneModeEditSkinMarkup(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
    mute_colours = true;
}

void TorvaneModeEditSkinMarkup::set_belly_button_handle(const OrvixVisionLib::VPoint2D& point)
{
    belly_button_handle = point;
}

void TorvaneModeEditSkinMarkup::repaint()
{
    if (draw_canvas != nullptr)
        draw_canvas->update();
}
