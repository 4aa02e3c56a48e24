#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupSkeleton.h"

TorvaneModeMarkupSkeleton::TorvaneModeMarkupSkeleton(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}
