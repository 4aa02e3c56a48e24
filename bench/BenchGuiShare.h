#pragma once

// The GUI thread's share of a step of the window's long work: "gui_gap_ms", the longest
// time between two ticks of a timer on the GUI thread during the step (what the user sees
// as the window not answering), "gui_busy_ms", the longest processor time the GUI thread
// itself ran between two ticks (the gap without the time it waited for a processor, which
// other work on a busy machine takes), and "gui_call_ms", the time the beginning call takes.
// With a window to watch, two more split the GUI thread's time between the window's frames
// and the rest: "gui_frame_ms", the longest processor time one frame took (Qt Quick
// handling the window's update request: polishing, synchronising and drawing the scene), and
// "gui_busy_beside_frames_ms", the longest processor time between two ticks less the frames
// drawn between them.
//
// With TORVANE_BENCH_TICKS set, each step's beginning ("BEGIN"), every tick ("TICK") and its
// end ("END") are written to standard error with the CLOCK_MONOTONIC time in seconds, so
// that a profile taken beside it (`perf record -k CLOCK_MONOTONIC`) can be cut into the
// stretches between two ticks.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QQuickWindow>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

// The processor time the calling thread has used, in milliseconds.
inline double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Writes the mark and the monotonic time when TORVANE_BENCH_TICKS is set.
inline void mark_gui_tick(const char* mark)
{
    static const bool marking = qEnvironmentVariableIsSet("TORVANE_BENCH_TICKS");
    if (!marking)
        return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::fprintf(stderr, "%s %lld.%09ld\n", mark, static_cast<long long>(t.tv_sec), t.tv_nsec);
}

// Runs begin() and then the event loop until ended() holds, with a 16 ms timer ticking on
// the GUI thread; the longest gap between ticks, the longest processor time the GUI thread
// ran between ticks and the time of begin() itself go into the running maxima.
struct GuiShare
{
    double longest_gap_ms = 0;
    double longest_busy_ms = 0;
    double longest_call_ms = 0;
    double longest_frame_ms = 0;
    double longest_busy_beside_frames_ms = 0;
    // Called at every tick after it was measured (a window asked to draw itself again, say).
    std::function<void()> on_tick;
    // The window whose frames are told apart; none when null.
    QQuickWindow* frames_of = nullptr;

    // Times each frame of a window: from its update request to the frame's end.
    struct FrameWatch : QObject
    {
        double started = -1;
        double in_stretch = 0;
        double longest = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::UpdateRequest && started < 0)
                started = thread_cpu_ms();
            return false;
        }
        void ended()
        {
            if (started < 0)
                return;
            const double took = thread_cpu_ms() - started;
            started = -1;
            in_stretch += took;
            longest = std::max(longest, took);
        }
    };

    void run(const std::function<bool()>& begin, const std::function<bool()>& ended)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 gap = 0;
        double last_busy = thread_cpu_ms();
        double busy = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(16);
        QEventLoop loop;
        FrameWatch frames;
        double busy_beside_frames = 0;
        QMetaObject::Connection frame_ends;
        if (frames_of != nullptr) {
            frames_of->installEventFilter(&frames);
            frame_ends = QObject::connect(frames_of, &QQuickWindow::afterRendering, &frames, [&frames] { frames.ended(); },
                                          Qt::DirectConnection);
        }
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            gap = std::max(gap, now - last);
            last = now;
            const double cpu = thread_cpu_ms();
            busy = std::max(busy, cpu - last_busy);
            busy_beside_frames = std::max(busy_beside_frames, cpu - last_busy - frames.in_stretch);
            frames.in_stretch = 0;
            last_busy = cpu;
            mark_gui_tick("TICK");
            if (on_tick)
                on_tick();
            if (ended())
                loop.quit();
        });
        ticks.start();
        mark_gui_tick("BEGIN");
        const auto t0 = std::chrono::steady_clock::now();
        const bool begun = begin();
        longest_call_ms = std::max(
            longest_call_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (begun && !ended())
            loop.exec();
        ticks.stop();
        mark_gui_tick("END");
        const double cpu = thread_cpu_ms();
        longest_gap_ms = std::max(longest_gap_ms, double(std::max(gap, clock.elapsed() - last)));
        longest_busy_ms = std::max(longest_busy_ms, std::max(busy, cpu - last_busy));
        if (frames_of != nullptr) {
            QObject::disconnect(frame_ends);
            frames_of->removeEventFilter(&frames);
            longest_frame_ms = std::max(longest_frame_ms, frames.longest);
            longest_busy_beside_frames_ms = std::max(
                longest_busy_beside_frames_ms, std::max(busy_beside_frames, cpu - last_busy - frames.in_stretch));
        }
    }
    void report(benchmark::State& state) const
    {
        state.counters["gui_gap_ms"] = longest_gap_ms;
        state.counters["gui_busy_ms"] = longest_busy_ms;
        state.counters["gui_call_ms"] = longest_call_ms;
        if (frames_of != nullptr) {
            state.counters["gui_frame_ms"] = longest_frame_ms;
            state.counters["gui_busy_beside_frames_ms"] = longest_busy_beside_frames_ms;
        }
    }
};
