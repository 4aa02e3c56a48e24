#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraintsMarkup.h"

TorvaneModeEditConstraintsMarkup::TorvaneModeEditConstraintsMarkup(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
    mute_colours = true;
}
