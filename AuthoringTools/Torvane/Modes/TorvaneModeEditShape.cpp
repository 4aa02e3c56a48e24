#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"

TorvaneModeEditShape::TorvaneModeEditShape(TorvaneMain* main_in) : TorvaneModeEditBase(main_in) {}
