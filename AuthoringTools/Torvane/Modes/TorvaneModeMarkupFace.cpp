#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupFace.h"

TorvaneModeMarkupFace::TorvaneModeMarkupFace(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    mute_colours = true;
}
