#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"

TorvaneModeEditBase::TorvaneModeEditBase(TorvaneMain* main_in) : TorvaneModeBase(main_in) {}

TorvaneModeEditBase::~TorvaneModeEditBase() = default;

void TorvaneModeEditBase::create_companion()
{
    if (!companion)
        companion = new TorvaneModeEditView(main);
}

// The editing modes that animate bring their animation with them; until one runs,
// there is nothing to start or stop.
void TorvaneModeEditBase::start_animation() {}

void TorvaneModeEditBase::stop_animation()
{
    animating = false;
}

void TorvaneModeEditBase::update_curve_display() {}
