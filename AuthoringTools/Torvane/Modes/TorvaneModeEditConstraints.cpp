#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraintsMarkup.h"

TorvaneModeEditConstraints::TorvaneModeEditConstraints(TorvaneMain* main_in) : TorvaneModeEditBase(main_in) {}

void TorvaneModeEditConstraints::create_companion()
{
    if (!companion)
        companion = new TorvaneModeEditConstraintsMarkup(main);
}
