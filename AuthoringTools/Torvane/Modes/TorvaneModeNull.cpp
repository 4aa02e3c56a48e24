/*
 * Fills a canvas role without reacting to keys; the rest is inherited.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeNull.h"

TorvaneModeNull::TorvaneModeNull(TorvaneMain* main_in, int role) : TorvaneModeBase(main_in)
{
    canvas_role = role;
}

void TorvaneModeNull::key_press_event(QKeyEvent*) {}
