#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionLeft.h"

TorvaneModeMarkupOcclusionLeft::TorvaneModeMarkupOcclusionLeft(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
    mute_colours = true;
}
