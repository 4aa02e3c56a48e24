#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFaceMarkup.h"

TorvaneModeEditFace::TorvaneModeEditFace(TorvaneMain* main_in) : TorvaneModeEditBase(main_in) {}

void TorvaneModeEditFace::create_companion()
{
    if (!companion)
        companion = new TorvaneModeEditFaceMarkup(main);
}
