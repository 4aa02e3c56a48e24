/*
 * Holds the session's workflow flags: stages visited, kinds of markup changed, and whether
 * processing is going on. Only the processing flag announces its changes with a signal; the others
 * have to be read again.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"

TorvaneModeProgress::TorvaneModeProgress()
{
    reset_all();
}

TorvaneModeProgress::~TorvaneModeProgress() = default;

void TorvaneModeProgress::reset_changed_flags()
{
    face_changed = false;
    gender_changed = false;
    vertices_changed = false;
    curves_changed = false;
    occlusions_changed = false;
}

void TorvaneModeProgress::set_processing(bool b)
{
    if (b == processing)
        return;
    // Stored before the signal, so that slots calling inq_processing get the new value.
    processing = b;
    emit processing_changed();
}

void TorvaneModeProgress::reset_all()
{
    // The processing flag is left alone, so a reset emits no signal.
    been_in_editing_mode = false;
    been_in_gender_mode = false;
    been_in_curve_mode = false;
    been_in_skeleton_mode = false;
    been_in_occlusion_mode = false;
    reset_changed_flags();
}

void TorvaneModeProgress::set_been_in_markup_modes(bool b)
{
    been_in_gender_mode = b;
    been_in_skeleton_mode = b;
    been_in_curve_mode = b;
    been_in_occlusion_mode = b;
}

bool TorvaneModeProgress::inq_any_markup_changed() const
{
    return face_changed || gender_changed || vertices_changed || curves_changed || occlusions_changed;
}
