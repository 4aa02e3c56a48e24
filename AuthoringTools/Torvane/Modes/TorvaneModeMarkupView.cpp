#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"

TorvaneModeMarkupView::TorvaneModeMarkupView(TorvaneMain* main_in) : TorvaneModeBase(main_in) {}
