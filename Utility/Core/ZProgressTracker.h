#pragma once

// Scoped progress reporting through nested routines. Each tracker covers its own work as
// 0 ... 1 in steps: the current step runs from `start` to `end`, and the tracker made next
// on the same thread (an inner routine) reports fractions of that step. Every report goes
// up the chain of enclosing trackers, each mapping it into its own current step, and to
// each tracker's listener in that tracker's own scale. Trackers nest per thread: a tracker
// made on a worker thread does not report into the trackers of the thread that started it.
//
// A tracker is destroyed on the thread that made it, in the reverse order of construction.
// Listeners are called synchronously on the reporting thread and without a lock.
class ZProgressTracker
{
public:
    class IProgressListener
    {
    public:
        virtual ~IProgressListener() = default;
        virtual void on_progress(double value) = 0;
        virtual void on_completed(double value) = 0;
    };

    // The first step is [0, end].
    explicit ZProgressTracker(double end);
    // The same with a listener (not owned), told on_progress(0) at once.
    ZProgressTracker(double end, IProgressListener* listener);
    ZProgressTracker(const ZProgressTracker&) = delete;
    ZProgressTracker& operator=(const ZProgressTracker&) = delete;
    // Leaves the thread's chain and completes: a tracker whose end is not 1 reports its
    // final step's start through the completion path; the outermost tracker of its thread
    // then reports 1 through it.
    virtual ~ZProgressTracker();

    // Begins the next step, from the old end to x, and reports min(x, old end).
    void set_progress(double x);
    // Sets the end of the current step without reporting.
    void set_end(double x) { end = x; }
    // Like set_progress, but the report travels as a completion.
    void set_progress_completed(double x);
    // start + (end - start) f when the step is not empty, else end.
    double map_fraction(double f) const;

    double inq_start() const { return start; }
    double inq_end() const { return end; }

private:
    void report(double value, bool completed);
    void propagate(double child_fraction, bool completed);

    double start = 0.0;
    double end;
    ZProgressTracker* parent = nullptr;
    IProgressListener* listener = nullptr;
};

// A tracker for a loop of n equal steps: step() at the start of every step; the first call
// reports nothing, the k-th reports (k - 1) / n. Calls beyond n are ignored.
class ZProgressTrackerStepper : public ZProgressTracker
{
public:
    explicit ZProgressTrackerStepper(int steps);

    void step();

private:
    int steps;
    int done = 0;
};
