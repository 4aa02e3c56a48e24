#include "AuthoringTools/Torvane/Modes/TorvaneModeMarkupView.h"

TorvaneModeMarkupView::TorvaneModeMarkupView(TorvaneMain* main_in) : TorvaneModeBase(main_in) {}

void TorvaneModeMarkupView::prepare_return_to_edit(int duration_ms, const QString& mode_name)
{
    transition_duration = duration_ms;
    return_to_edit = true;
    return_mode_name = mode_name;
}
