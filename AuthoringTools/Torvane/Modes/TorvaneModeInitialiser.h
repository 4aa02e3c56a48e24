#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QString>
#include <QThread>

#include <functional>

class TorvaneModeBase;

// Runs a mode's start either directly on the calling thread or, for a threaded
// initialiser, on its own worker thread while the GUI thread waits in a local event
// loop that excludes user input and shows a progress message whose pace is learned
// from earlier runs (an exponential moving average of the durations, stored per mode
// in the settings).
class TorvaneModeInitialiser : public QThread
{
    Q_OBJECT

public:
    // Seconds on a monotonic clock; only differences are used.
    using Clock = std::function<double()>;

    TorvaneModeInitialiser(TorvaneModeBase* mode_in, bool threaded_in);
    ~TorvaneModeInitialiser() override;

    // Runs the mode's start_mode with the argument; returns when it has finished.
    // Not threaded, the start runs on the calling thread and what it throws reaches the
    // caller. Threaded, what the start throws on the worker is caught there and reported
    // on the GUI thread once the local loop has returned: the answer is then false and
    // inq_failure() says why; the caller decides what the mode does next.
    bool initialise(const OrvixVisionLib::VString& argument_in);
    bool inq_threaded() const { return threaded; }
    // Why the last threaded start failed; empty after a start that finished.
    const QString& inq_failure() const { return failure; }
    int inq_ticks() const { return ticks; }
    // The clock a threaded run measures its duration with; the steady clock when unset.
    void set_clock(Clock clock_in) { clock = std::move(clock_in); }

    // The progress percent after `ticks` ticks of `interval` ms when the start is expected
    // to take `expected` ms: 100 (1 - 0.5^(interval ticks / (expected log10 2))), which is
    // 90 when the run takes as long as expected and never reaches 100.
    static double progress_percent(int ticks, int interval, double expected);
    // The duration in ms to expect next time: three quarters of the previous expectation
    // plus a quarter of the last duration, truncated, within
    // [0, TorvaneSettings::longest_mode_initialisation_time_ms].
    static int learned_time(int old_expected, double elapsed_seconds);

    static constexpr int default_expected_time = 6000;

protected:
    void run() override;

private slots:
    void update_progress();

private:
    TorvaneModeBase* mode = nullptr;
    OrvixVisionLib::VString argument;
    bool threaded = false;
    double expected_time = default_expected_time;
    int tick_interval = 250;
    int ticks = 0;
    QString failure;
    Clock clock;
    // Set while the GUI thread waits for the worker.
    bool waiting = false;
};
