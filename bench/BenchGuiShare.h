#pragma once

// The GUI thread's share of a step of the window's long work: "gui_gap_ms", the longest
// time between two ticks of a timer on the GUI thread during the step (what the user sees
// as the window not answering), and "gui_call_ms", the time the beginning call takes.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

// Runs begin() and then the event loop until ended() holds, with a 16 ms timer ticking on
// the GUI thread; the longest gap between ticks and the time of begin() itself go into
// the running maxima.
struct GuiShare
{
    double longest_gap_ms = 0;
    double longest_call_ms = 0;

    void run(const std::function<bool()>& begin, const std::function<bool()>& ended)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 gap = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(16);
        QEventLoop loop;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            gap = std::max(gap, now - last);
            last = now;
            if (ended())
                loop.quit();
        });
        ticks.start();
        const auto t0 = std::chrono::steady_clock::now();
        const bool begun = begin();
        longest_call_ms = std::max(
            longest_call_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (begun && !ended())
            loop.exec();
        ticks.stop();
        longest_gap_ms = std::max(longest_gap_ms, double(std::max(gap, clock.elapsed() - last)));
    }
    void report(benchmark::State& state) const
    {
        state.counters["gui_gap_ms"] = longest_gap_ms;
        state.counters["gui_call_ms"] = longest_call_ms;
    }
};
