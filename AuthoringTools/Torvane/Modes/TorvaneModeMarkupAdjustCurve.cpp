#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"

TorvaneModeMarkupAdjustCurve::TorvaneModeMarkupAdjustCurve(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}
