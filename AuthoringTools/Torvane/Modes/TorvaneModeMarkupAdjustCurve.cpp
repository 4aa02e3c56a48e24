#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupAdjustCurve.h"

TorvaneModeMarkupAdjustCurve::TorvaneModeMarkupAdjustCurve(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

void TorvaneModeMarkupAdjustCurve::nextCurveSet()
{
    ++curve_set;
}

void TorvaneModeMarkupAdjustCurve::prevCurveSet()
{
    if (curve_set > 0)
        --curve_set;
}
