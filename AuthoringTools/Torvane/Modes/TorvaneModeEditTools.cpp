#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"

TorvaneModeEditTools::TorvaneModeEditTools(TorvaneMain* main_in) : TorvaneModeEditBase(main_in) {}
