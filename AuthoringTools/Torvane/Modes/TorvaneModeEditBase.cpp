#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditView.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

TorvaneModeEditBase::TorvaneModeEditBase(TorvaneMain* main_in) : TorvaneModeBase(main_in) {}

TorvaneModeEditBase::~TorvaneModeEditBase() = default;

void TorvaneModeEditBase::create_companion()
{
    if (!companion)
        companion = new TorvaneModeEditView(main);
}

// The before/after state as QML shows it; the frames themselves come from the editing
// modes' animation drawer.
void TorvaneModeEditBase::start_animation()
{
    animating = true;
    if (main && main->inq_signals())
        emit main->inq_signals()->setAnimating(true);
}

void TorvaneModeEditBase::stop_animation()
{
    animating = false;
    if (main && main->inq_signals())
        emit main->inq_signals()->setAnimating(false);
}

void TorvaneModeEditBase::update_curve_display() {}

void TorvaneModeEditBase::after_start()
{
    if (session != nullptr)
        session->autosave_if_due();
}
