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

// Forwards to a parent panel (not owned; may be null) with progress mapped onto the
// parent's sub-range [start, end]: a routine that runs a sub-step hands this to it, and
// the sub-step's 0 ... 1 lands where it belongs in the whole. Without a parent nothing is
// cancelled and progress is swallowed.
class ZStatusPanelSubRange : public ZStatusPanel
{
public:
    ZStatusPanelSubRange(ZStatusPanel* parent, double start, double end) : parent(parent), start(start), end(end) {}

    bool cancel_requested() override { return parent != nullptr && parent->cancel_requested(); }
    void set_progress(double fraction) override
    {
        if (parent != nullptr)
            parent->set_progress(start + (end - start) * fraction);
    }

    // The next sub-range: from the old end to x.
    void next_range(double x)
    {
        start = end;
        end = x;
    }
    void set_start(double x) { start = x; }
    void set_end(double x) { end = x; }
    void set_range(double from, double to)
    {
        start = from;
        end = to;
    }

private:
    ZStatusPanel* parent;
    double start;
    double end;
};
