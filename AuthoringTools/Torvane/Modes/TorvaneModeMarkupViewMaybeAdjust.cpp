#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupViewMaybeAdjust.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"

TorvaneModeMarkupViewMaybeAdjust::TorvaneModeMarkupViewMaybeAdjust(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}

TorvaneModeInitialiser* TorvaneModeMarkupViewMaybeAdjust::create_initialiser()
{
    return new TorvaneModeInitialiser(this, true);
}
