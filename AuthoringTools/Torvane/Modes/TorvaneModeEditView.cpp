#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"

TorvaneModeEditView::TorvaneModeEditView(TorvaneMain* main_in) : TorvaneModeBase(main_in)
{
    canvas_role = left_role;
}
