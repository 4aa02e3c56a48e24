#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"

TorvaneModeEditSkinMarkup::TorvaneModeEditSkinMarkup(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
    mute_colours = true;
}
