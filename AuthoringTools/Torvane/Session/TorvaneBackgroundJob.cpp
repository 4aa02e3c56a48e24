#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <omp.h>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <iterator>
#include <utility>

namespace {

// Thrown by throw_if_cancelled; caught by the runner only.
struct JobCancelled
{
};

// What a failure is told as: its own text, or the memory message.
QString failure_reason(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QCoreApplication::translate("TorvaneBackgroundJob", "There is not enough memory.");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QCoreApplication::translate("TorvaneBackgroundJob", "The work stopped on an unknown error.");
    }
}

} // namespace

// What the worker and the GUI thread share. The worker addresses the runner only with
// queued calls; the runner's destructor waits for the worker before the runner goes, and
// Qt drops calls still queued for it. Work that was abandoned addresses it no more: its
// runner is taken from it under the lock through which the worker posts.
struct TorvaneBackgroundJob::Control::Shared
{
    std::atomic<bool> cancel_asked{false};
    // Progress in hundredths of a percent; -1 when none was reported yet.
    std::atomic<int> progress_hundredths{-1};
    // A queued progress call is on its way; later reports only update the value.
    std::atomic<bool> progress_posted{false};
    std::mutex runner_mutex;
    // Null once the work was abandoned.
    TorvaneBackgroundJob* runner = nullptr;
    // The worker has posted its outcome: there is nothing left to abandon.
    bool outcome_posted = false;
    // Held while a step that touches the owner's objects runs; abandoned is set under it.
    std::mutex owner_mutex;
    bool abandoned = false;
};

namespace {

std::atomic<int> abandoned_running{0};

} // namespace

void TorvaneBackgroundJob::Control::report_progress(double percent)
{
    if (std::isnan(percent))
        return;
    const int hundredths = static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * 100.0));
    shared->progress_hundredths.store(hundredths);
    if (shared->progress_posted.exchange(true))
        return;
    const std::lock_guard<std::mutex> lock(shared->runner_mutex);
    if (shared->runner != nullptr)
        QMetaObject::invokeMethod(shared->runner, &TorvaneBackgroundJob::deliver_progress, Qt::QueuedConnection);
}

bool TorvaneBackgroundJob::Control::is_cancelled() const
{
    return shared->cancel_asked.load();
}

void TorvaneBackgroundJob::Control::throw_if_cancelled() const
{
    if (is_cancelled())
        throw JobCancelled{};
}

bool TorvaneBackgroundJob::Control::run_unless_abandoned(const std::function<void()>& step) const
{
    const std::lock_guard<std::mutex> lock(shared->owner_mutex);
    if (shared->abandoned)
        return false;
    step();
    return true;
}

TorvaneBackgroundJob::TorvaneBackgroundJob(QObject* parent) : QObject(parent) {}

TorvaneBackgroundJob::~TorvaneBackgroundJob()
{
    if (shared)
        shared->cancel_asked.store(true);
    join();
}

void TorvaneBackgroundJob::join()
{
    if (worker.joinable())
        worker.join();
}

bool TorvaneBackgroundJob::start(const QString& title_in, std::function<void(Control&)> work,
                                 std::function<void(const Outcome&)> finish)
{
    if (state == State::Running || !work)
        return false;
    // The previous worker has ended (its outcome was delivered): only its thread is left.
    join();
    shared = std::make_shared<Control::Shared>();
    shared->runner = this;
    const uint64_t serial = ++run_serial;
    finish_function = std::move(finish);
    title = title_in;
    progress = 0.0;
    state = State::Running;
    emit started(title);
    emit progressChanged(title, progress);
    // The worker keeps the shared part alive by itself.
    worker = std::thread([shared_part = shared, serial, work = std::move(work)]() mutable {
        // The work's parallel loops leave one processor to the GUI thread, which goes on
        // repainting and answering meanwhile.
        omp_set_num_threads(std::max(1, omp_get_num_procs() - 1));
        Control control(shared_part);
        Outcome outcome;
        try {
            work(control);
            outcome.state = shared_part->cancel_asked.load() ? State::Cancelled : State::Done;
        } catch (const JobCancelled&) {
            outcome.state = State::Cancelled;
        } catch (...) {
            outcome.state = State::Failed;
            outcome.reason = failure_reason(std::current_exception());
        }
        // The work's own objects go before the outcome is told (what abandoned work made
        // goes here, on its own thread).
        work = nullptr;
        const std::lock_guard<std::mutex> lock(shared_part->runner_mutex);
        TorvaneBackgroundJob* runner = shared_part->runner;
        if (runner == nullptr) {
            abandoned_running.fetch_sub(1);
            return;
        }
        shared_part->outcome_posted = true;
        QMetaObject::invokeMethod(
            runner, [runner, serial, outcome]() { runner->deliver_outcome(serial, outcome); }, Qt::QueuedConnection);
    });
    return true;
}

void TorvaneBackgroundJob::cancel()
{
    if (state == State::Running && shared)
        shared->cancel_asked.store(true);
}

bool TorvaneBackgroundJob::is_cancel_asked() const
{
    return shared && shared->cancel_asked.load();
}

void TorvaneBackgroundJob::abandon()
{
    if (state != State::Running || !shared)
        return;
    shared->cancel_asked.store(true);
    {
        // Waits while the work touches what its owner may free next.
        const std::lock_guard<std::mutex> lock(shared->owner_mutex);
        shared->abandoned = true;
    }
    {
        const std::lock_guard<std::mutex> lock(shared->runner_mutex);
        // Work that already ended has its outcome on its way, and its thread ends at once.
        if (shared->outcome_posted || shared->runner == nullptr)
            return;
        shared->runner = nullptr;
        abandoned_running.fetch_add(1);
    }
    if (worker.joinable())
        worker.detach();
    Outcome outcome;
    outcome.state = State::Cancelled;
    const uint64_t serial = run_serial;
    QMetaObject::invokeMethod(
        this, [this, serial, outcome]() { deliver_outcome(serial, outcome); }, Qt::QueuedConnection);
}

int TorvaneBackgroundJob::inq_abandoned_running()
{
    return abandoned_running.load();
}

void TorvaneBackgroundJob::wait()
{
    join();
}

void TorvaneBackgroundJob::deliver_progress()
{
    if (!shared || state != State::Running)
        return;
    // Cleared before reading, so a report made meanwhile posts again.
    shared->progress_posted.store(false);
    const int hundredths = shared->progress_hundredths.load();
    if (hundredths < 0)
        return;
    progress = hundredths / 100.0;
    emit progressChanged(title, progress);
}

void TorvaneBackgroundJob::deliver_outcome(uint64_t serial, Outcome outcome)
{
    if (serial != run_serial || state != State::Running)
        return;
    // The worker posted this as its last act: its thread ends at once (an abandoned
    // worker's thread is not this object's any more).
    join();
    // Given up after the work ended but before its outcome came here: the work's end is
    // not told, the abandon is (a Cancel pressed while the outcome was on its way).
    if (shared && shared->abandoned) {
        outcome.state = State::Cancelled;
        outcome.reason.clear();
    }
    if (outcome.state == State::Done && progress < 100.0) {
        progress = 100.0;
        emit progressChanged(title, progress);
    }
    state = outcome.state;
    std::function<void(const Outcome&)> finish = std::move(finish_function);
    finish_function = nullptr;
    finishing = true;
    pieces.clear();
    if (finish)
        outcome = run_finish(finish, std::move(outcome));
    finished_outcome = std::move(outcome);
    if (pieces.empty()) {
        end_finishing();
        return;
    }
    // The finish goes on in pieces, each in an event of its own: the job runs until the last.
    // Its display is told again, as the work can no longer be given up (is_finishing).
    state = State::Running;
    emit progressChanged(title, progress);
    schedule_next_piece();
}

namespace {

// The longest wait between two pieces: a piece held up by a busy machine does not hold up
// the rest for as long again.
constexpr qint64 longest_piece_gap_ms = 50;

} // namespace

void TorvaneBackgroundJob::schedule_next_piece()
{
    // On a timer, not a posted call: the event loop runs the timers' calls only once the
    // posted ones are done, so that pieces posted one after another would hold back the
    // window's frames and timers until the last; on a timer each piece waits its turn.
    QTimer::singleShot(1, Qt::PreciseTimer, this, &TorvaneBackgroundJob::run_next_piece);
}

void TorvaneBackgroundJob::continue_with(std::function<void()> piece)
{
    if (!finishing || !piece) {
        OrvixVisionLib::report_diagnostic("TorvaneBackgroundJob -- %s: a piece outside the finish is not run\n",
                                          title.toUtf8().constData());
        return;
    }
    if (running_piece_followers != nullptr)
        running_piece_followers->push_back(std::move(piece));
    else
        pieces.push_back(std::move(piece));
}

void TorvaneBackgroundJob::run_next_piece()
{
    if (!finishing || pieces.empty())
        return;
    std::function<void()> piece = std::move(pieces.front());
    pieces.pop_front();
    QElapsedTimer held;
    held.start();
    std::deque<std::function<void()>> followers;
    running_piece_followers = &followers;
    try {
        piece();
        running_piece_followers = nullptr;
        pieces.insert(pieces.begin(), std::make_move_iterator(followers.begin()),
                      std::make_move_iterator(followers.end()));
    } catch (...) {
        running_piece_followers = nullptr;
        const QString reason = failure_reason(std::current_exception());
        OrvixVisionLib::report_diagnostic("TorvaneBackgroundJob -- %s: finishing failed: %s\n",
                                          title.toUtf8().constData(), reason.toUtf8().constData());
        pieces.clear();
        finished_outcome.state = State::Failed;
        finished_outcome.reason = reason;
    }
    if (!pieces.empty()) {
        // The window has at least as long as the piece held its thread before the next
        // piece runs: pieces that followed each other a millisecond apart filled whole
        // frames between them, the window's drawing and input squeezed into the gaps.
        const qint64 gap = std::max<qint64>(1, held.elapsed());
        QTimer::singleShot(int(std::min<qint64>(gap, longest_piece_gap_ms)), Qt::PreciseTimer, this,
                           &TorvaneBackgroundJob::run_next_piece);
        return;
    }
    state = finished_outcome.state;
    end_finishing();
}

void TorvaneBackgroundJob::end_finishing()
{
    finishing = false;
    const Outcome outcome = std::exchange(finished_outcome, Outcome{});
    emit finished(static_cast<int>(outcome.state), outcome.reason);
}

TorvaneBackgroundJob::Outcome TorvaneBackgroundJob::run_finish(const std::function<void(const Outcome&)>& finish,
                                                               Outcome outcome)
{
    // What the GUI thread's half throws (taking the work's result, preparing the window
    // for it) ends here: out of the event loop it would end the program. The finish hears
    // of it as the job's failure, which it tells under the job's title and after which it
    // undoes what it began, as for work that failed on its thread.
    try {
        finish(outcome);
        return outcome;
    } catch (...) {
        const QString reason = failure_reason(std::current_exception());
        OrvixVisionLib::report_diagnostic("TorvaneBackgroundJob -- %s: finishing failed: %s\n",
                                          title.toUtf8().constData(), reason.toUtf8().constData());
        // The pieces it continued with go with what it began.
        pieces.clear();
        // A failure's own finish that throws is not asked again.
        const bool told_before = outcome.state == State::Failed;
        outcome.state = State::Failed;
        outcome.reason = reason;
        state = State::Failed;
        if (told_before)
            return outcome;
    }
    try {
        finish(outcome);
    } catch (...) {
        OrvixVisionLib::report_diagnostic("TorvaneBackgroundJob -- %s: finishing the failure failed: %s\n",
                                          title.toUtf8().constData(),
                                          failure_reason(std::current_exception()).toUtf8().constData());
    }
    return outcome;
}
