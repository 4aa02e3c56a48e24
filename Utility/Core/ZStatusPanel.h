#pragma once

// The listener a long computation is handed explicitly, as a pointer that is null when
// nobody listens: the computation asks it whether the user wants to stop and tells it the
// fraction of the work done. The base class answers that nothing was cancelled and
// ignores progress, so an implementation overrides only what it needs.
//
// Both operations are called synchronously on the computing thread and take no lock: an
// implementation that drives a user interface hands the values over to that interface's
// thread itself.
class ZStatusPanel
{
public:
    ZStatusPanel() = default;
    ZStatusPanel(const ZStatusPanel&) = default;
    ZStatusPanel& operator=(const ZStatusPanel&) = default;
    virtual ~ZStatusPanel() = default;

    // True once the user has asked to stop; the computation then returns early, leaving its
    // outputs as they were.
    virtual bool cancel_requested() { return false; }
    // The fraction of the work done, from 0 to 1.
    virtual void set_progress(double fraction) { static_cast<void>(fraction); }
};
