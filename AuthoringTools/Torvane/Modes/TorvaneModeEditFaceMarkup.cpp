#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFaceMarkup.h"

TorvaneModeEditFaceMarkup::TorvaneModeEditFaceMarkup(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
    mute_colours = true;
}
