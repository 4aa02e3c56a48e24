#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkinMarkup.h"

TorvaneModeEditSkin::TorvaneModeEditSkin(TorvaneMain* main_in) : TorvaneModeEditBase(main_in) {}

void TorvaneModeEditSkin::create_companion()
{
    if (!companion)
        companion = new TorvaneModeEditSkinMarkup(main);
}
