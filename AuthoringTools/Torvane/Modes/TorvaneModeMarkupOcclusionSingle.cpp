#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionSingle.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupOcclusionLeft.h"

TorvaneModeMarkupOcclusionSingle::TorvaneModeMarkupOcclusionSingle(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

void TorvaneModeMarkupOcclusionSingle::create_companion()
{
    if (!companion)
        companion = new TorvaneModeMarkupOcclusionLeft(main);
}
