#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"

TorvaneModeEditPicture::TorvaneModeEditPicture(TorvaneMain* main_in) : TorvaneModeEditBase(main_in) {}
