#include "AuthoringTools/Torvane/Modes/TorvaneModeInitialiser.h"

#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "Utility/Core/ZTimer.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr double log10_of_2 = 0.30102999566398114;

} // namespace

TorvaneModeInitialiser::TorvaneModeInitialiser(TorvaneModeBase* mode_in, bool threaded_in)
    : QThread(nullptr), mode(mode_in), threaded(threaded_in)
{
}

TorvaneModeInitialiser::~TorvaneModeInitialiser()
{
    wait();
}

double TorvaneModeInitialiser::progress_percent(int ticks_in, int interval, double expected)
{
    const double scale = expected * log10_of_2;
    const double fraction = std::pow(0.5, double(interval) * double(ticks_in) / scale);
    return (1.0 - fraction) * 100.0;
}

int TorvaneModeInitialiser::learned_time(int old_expected, double elapsed_seconds)
{
    // In double, and bounded before it becomes an int again: the old time comes from the
    // settings and the elapsed time from a clock.
    const double learned = std::trunc(3.0 * double(old_expected) * 0.25 + elapsed_seconds * 250.0);
    if (!(learned > 0.0))
        return 0;
    return int(std::min(learned, double(TorvaneSettings::longest_mode_initialisation_time_ms)));
}

bool TorvaneModeInitialiser::initialise(const OrvixVisionLib::VString& argument_in)
{
    // A start asked for from within the wait for the running one is refused.
    if (waiting) {
        OrvixVisionLib::report_diagnostic("TorvaneModeInitialiser::initialise -- %s is already starting\n",
                                          mode->inq_name().toUtf8().constData());
        return false;
    }
    argument = argument_in;
    failure.clear();
    if (!threaded) {
        mode->start_mode(argument);
        return true;
    }

    // Read on the GUI thread before the worker starts; the worker writes the key at its
    // end through its own settings object.
    {
        TorvaneSettings settings;
        expected_time = settings.inq_mode_initialisation_time(mode, default_expected_time);
    }
    ticks = 0;

    QTimer timer;
    QEventLoop loop;
    timer.start(tick_interval);
    connect(&timer, &QTimer::timeout, this, &TorvaneModeInitialiser::update_progress);
    connect(this, &QThread::finished, &loop, &QEventLoop::quit);
    start(QThread::InheritPriority);
    // The window keeps repainting, the timer ticks and the worker's posted calls run, but
    // the user cannot interact until the start is done. The loop quits on the queued
    // finished(), which comes after everything the worker posted. What else the loop
    // runs meanwhile cannot switch modes or undo: the main object refuses both while a
    // switch is under way, and the worker never writes what painting reads.
    waiting = true;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiting = false;
    timer.stop();
    wait();

    if (TorvaneModalDlg* modal = mode->inq_modal())
        modal->hide_message();
    if (!failure.isEmpty()) {
        OrvixVisionLib::report_diagnostic("TorvaneModeInitialiser::initialise -- the start of %s failed: %s\n",
                                          mode->inq_name().toUtf8().constData(), failure.toUtf8().constData());
        return false;
    }
    return true;
}

void TorvaneModeInitialiser::run()
{
    // The first tick shows the message at once; like every GUI effect it runs on the GUI
    // thread, in the order the worker posted it.
    post_to_gui_thread([this] { update_progress(); });

    ZTimer stopwatch(true);
    const double started = clock ? clock() : 0.0;
    try {
        mode->start_mode(argument);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty())
        return;
    const double elapsed = clock ? clock() - started : stopwatch.inq_elapsed();

    TorvaneSettings settings;
    const int old_expected = settings.inq_mode_initialisation_time(mode, default_expected_time);
    settings.set_mode_initialisation_time(mode, learned_time(old_expected, elapsed));
}

void TorvaneModeInitialiser::update_progress()
{
    ++ticks;
    const double percent = progress_percent(ticks, tick_interval, expected_time);
    TorvaneModalDlg* modal = mode->inq_modal();
    if (modal)
        modal->display_message(
            OrvixVisionLib::VString(QCoreApplication::translate("TorvaneModeInitialiser", "analyzing image")), percent);
}
