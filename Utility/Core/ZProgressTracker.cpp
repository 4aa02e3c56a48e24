/*
 * Maps the progress of nested work onto the work around it. The live trackers of a thread form a
 * stack, and a new one takes the innermost as its parent. A report climbs the parent chain,
 * rescaled at each level into that tracker's current range, and listeners are told on the way.
 * Trackers must end in reverse order of creation, on the thread that made them.
 */
#include "Utility/Core/ZProgressTracker.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace {

// The live trackers of this thread, innermost last; exists while one of them lives.
thread_local std::unique_ptr<std::deque<ZProgressTracker*>> thread_trackers;

}  // namespace

ZProgressTracker::ZProgressTracker(double end) : ZProgressTracker(end, nullptr)
{
}

ZProgressTracker::ZProgressTracker(double end, IProgressListener* listener) : end(end), listener(listener)
{
    if (!thread_trackers)
        thread_trackers = std::make_unique<std::deque<ZProgressTracker*>>();
    if (!thread_trackers->empty())
        parent = thread_trackers->back();
    if (listener != nullptr)
        listener->on_progress(0.0);
    thread_trackers->push_back(this);
}

ZProgressTracker::~ZProgressTracker()
{
    if (thread_trackers && !thread_trackers->empty() && thread_trackers->back() == this)
        thread_trackers->pop_back();
    if (end != 1.0) {
        start = end;
        end = 1.0;
        report(std::min(start, 1.0), true);
    }
    // Only the outermost tracker gets here with an empty stack; it sends the final 1.0 and frees
    // the list.
    if (thread_trackers && thread_trackers->empty()) {
        report(1.0, true);
        thread_trackers.reset();
    }
}

void ZProgressTracker::set_progress(double x)
{
    // x is where the coming stage ends, not what is done: with end at 0.25, set_progress(0.5)
    // reports 0.25, and nested trackers then fill 0.25 to 0.5.
    start = end;
    end = x;
    report(std::min(x, start), false);
}

void ZProgressTracker::set_progress_completed(double x)
{
    start = end;
    end = x;
    report(std::min(x, start), true);
}

double ZProgressTracker::map_fraction(double f) const
{
    // In the range 0.25 to 0.5, a child's 0.5 becomes 0.375; an empty or reversed range gives its
    // end.
    return end > start ? start + (end - start) * f : end;
}

void ZProgressTracker::report(double value, bool completed)
{
    if (parent != nullptr)
        parent->propagate(value, completed);
    if (listener != nullptr) {
        if (completed)
            listener->on_completed(value);
        else
            listener->on_progress(value);
    }
}

void ZProgressTracker::propagate(double child_fraction, bool completed)
{
    report(map_fraction(child_fraction), completed);
}

ZProgressTrackerStepper::ZProgressTrackerStepper(int steps)
    : ZProgressTracker(steps > 0 ? 1.0 / steps : 1.0), steps(steps)
{
}

void ZProgressTrackerStepper::step()
{
    if (done >= steps)
        return;
    // Call before each part. The constructor already set the first range, so the first call only
    // counts; with 4 steps the second moves to 0.25 to 0.5.
    ++done;
    if (done > 1)
        set_progress(double(done) / steps);
}
