// The background job runs its work on a thread of its own: the GUI thread's timer keeps
// ticking meanwhile, progress and the outcome arrive on the GUI thread, a cancel stops the
// work at its next check, failures carry their reason, a runner destroyed under
// running work waits for it without telling an outcome, and abandoned work is given up at
// once.
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Job = TorvaneBackgroundJob;

bool wait_finished(const Job& job)
{
    return QTest::qWaitFor([&job] { return !job.is_running(); }, 120000);
}

TEST(TorvaneBackgroundJob, GuiThreadTicksWhileWorkRunsAndOutcomeArrivesOnIt)
{
    test_application();
    Job job;
    std::atomic<bool> ran_on_gui{true};
    std::atomic<bool> release{false};
    QThread* gui = QThread::currentThread();
    QThread* finish_thread = nullptr;
    Job::Outcome told;
    ASSERT_TRUE(job.start(
        QStringLiteral("work"),
        [&](Job::Control& control) {
            ran_on_gui = QThread::currentThread() == gui;
            // Busy as a decoder would be, until the GUI thread has ticked for a while.
            while (!release.load()) {
                volatile double x = 0.0;
                for (int i = 0; i < 200000; ++i)
                    x = x + i * 0.5;
                control.report_progress(50.0);
            }
        },
        [&](const Job::Outcome& outcome) {
            finish_thread = QThread::currentThread();
            told = outcome;
        }));
    EXPECT_TRUE(job.is_running());

    // A 16 ms timer on the GUI thread: the work goes on until the GUI thread has served
    // thirty of its calls, which it can only do while the work runs beside it.
    QTimer timer;
    timer.setInterval(16);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 30)
            release = true;
    });
    timer.start();
    ASSERT_TRUE(wait_finished(job));
    timer.stop();

    EXPECT_FALSE(ran_on_gui.load());
    EXPECT_EQ(finish_thread, gui);
    EXPECT_EQ(told.state, Job::State::Done);
    EXPECT_TRUE(told.reason.isEmpty());
    EXPECT_EQ(job.inq_state(), Job::State::Done);
    EXPECT_TRUE(release.load()) << "the GUI thread served the timer while the work ran";
}

TEST(TorvaneBackgroundJob, ProgressArrivesInOrderCoalescedAndEndsAtHundred)
{
    test_application();
    Job job;
    std::vector<double> seen;
    QObject::connect(&job, &Job::progressChanged, [&](const QString& title, double percent) {
        EXPECT_EQ(title, QStringLiteral("reading"));
        seen.push_back(percent);
    });
    constexpr int reports = 200000;
    ASSERT_TRUE(job.start(
        QStringLiteral("reading"),
        [](Job::Control& control) {
            for (int i = 0; i <= reports; ++i)
                control.report_progress(100.0 * i / reports);
            // Out of range and not numbers: clamped or ignored.
            control.report_progress(-5.0);
            control.report_progress(std::numeric_limits<double>::quiet_NaN());
            control.report_progress(250.0);
        },
        nullptr));
    ASSERT_TRUE(wait_finished(job));
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 100.0);
    EXPECT_EQ(job.inq_progress(), 100.0);
    for (double p : seen) {
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 100.0);
    }
    // One queued call at a time: the reports do not each become an event.
    EXPECT_LT(seen.size(), static_cast<std::size_t>(reports / 10));
}

TEST(TorvaneBackgroundJob, CancelStopsWorkThatChecksAndMarksWorkThatReturns)
{
    test_application();
    struct Case
    {
        const char* name;
        bool throws;
    };
    for (const Case c : {Case{"checks and throws", true}, Case{"checks and returns", false}}) {
        SCOPED_TRACE(c.name);
        Job job;
        std::atomic<bool> running{false};
        std::atomic<long> rounds{0};
        bool finished_told = false;
        Job::Outcome told;
        QObject::connect(&job, &Job::finished, [&](int, const QString&) { finished_told = true; });
        ASSERT_TRUE(job.start(
            QStringLiteral("long"),
            [&, throws = c.throws](Job::Control& control) {
                running = true;
                // Would run for minutes without the cancel.
                for (long i = 0; i < 600000; ++i) {
                    if (throws)
                        control.throw_if_cancelled();
                    else if (control.is_cancelled())
                        return;
                    ++rounds;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            },
            [&](const Job::Outcome& outcome) { told = outcome; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.load(); }, 10000));
        job.cancel();
        ASSERT_TRUE(wait_finished(job));
        EXPECT_EQ(told.state, Job::State::Cancelled);
        EXPECT_EQ(job.inq_state(), Job::State::Cancelled);
        EXPECT_TRUE(finished_told);
        EXPECT_LT(rounds.load(), 600000);
        // Cancelled work does not count as done.
        EXPECT_LT(job.inq_progress(), 100.0);
    }
}

TEST(TorvaneBackgroundJob, FailuresCarryTheirReason)
{
    test_application();
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"runtime error", [] { throw std::runtime_error("disk full"); }, QStringLiteral("disk full")},
        {"out of memory", [] { throw std::bad_alloc(); }, QStringLiteral("There is not enough memory.")},
        {"unknown", [] { throw 7; }, QStringLiteral("The work stopped on an unknown error.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        Job::Outcome told;
        int state_signalled = -1;
        QString reason_signalled;
        QObject::connect(&job, &Job::finished, [&](int state, const QString& reason) {
            state_signalled = state;
            reason_signalled = reason;
        });
        ASSERT_TRUE(job.start(
            QStringLiteral("failing"), [&c](Job::Control&) { c.fail(); },
            [&](const Job::Outcome& outcome) { told = outcome; }));
        ASSERT_TRUE(wait_finished(job));
        EXPECT_EQ(told.state, Job::State::Failed);
        EXPECT_EQ(told.reason, c.reason);
        EXPECT_EQ(state_signalled, static_cast<int>(Job::State::Failed));
        EXPECT_EQ(reason_signalled, c.reason);
    }
}

// What the finish throws on the GUI thread does not leave the runner (out of the event
// loop it would end the program): the finish is told the failure once, with what it threw,
// to undo what it began; a failure's finish that throws again is not asked again.
TEST(TorvaneBackgroundJob, WhatTheFinishThrowsIsToldToItAsTheJobsFailure)
{
    test_application();
    struct Case
    {
        const char* name;
        bool work_fails;
        std::function<void()> fail;
        QString reason;
        std::vector<Job::State> told;
    };
    const std::vector<Case> cases = {
        {"memory", false, [] { throw std::bad_alloc(); }, QStringLiteral("There is not enough memory."),
         {Job::State::Done, Job::State::Failed}},
        {"runtime error", false, [] { throw std::runtime_error("no canvas"); }, QStringLiteral("no canvas"),
         {Job::State::Done, Job::State::Failed}},
        {"unknown", false, [] { throw 7; }, QStringLiteral("The work stopped on an unknown error."),
         {Job::State::Done, Job::State::Failed}},
        {"failure's finish", true, [] { throw std::runtime_error("again"); }, QStringLiteral("again"),
         {Job::State::Failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        std::vector<Job::State> told;
        QString last_reason;
        int state_signalled = -1;
        QString reason_signalled;
        QObject::connect(&job, &Job::finished, [&](int state, const QString& reason) {
            state_signalled = state;
            reason_signalled = reason;
        });
        ASSERT_TRUE(job.start(
            QStringLiteral("finishing"),
            [&c](Job::Control&) {
                if (c.work_fails)
                    throw std::runtime_error("work failed");
            },
            [&](const Job::Outcome& outcome) {
                told.push_back(outcome.state);
                last_reason = outcome.reason;
                if (told.size() == 1)
                    c.fail();
            }));
        ASSERT_TRUE(wait_finished(job));
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(job.inq_state(), Job::State::Failed);
        EXPECT_EQ(state_signalled, static_cast<int>(Job::State::Failed));
        EXPECT_EQ(reason_signalled, c.reason);
        if (!c.work_fails) {
            EXPECT_EQ(last_reason, c.reason);
        }
        // The runner takes the next job.
        bool next_done = false;
        ASSERT_TRUE(job.start(
            QStringLiteral("next"), [](Job::Control&) {},
            [&](const Job::Outcome& outcome) { next_done = outcome.state == Job::State::Done; }));
        ASSERT_TRUE(wait_finished(job));
        EXPECT_TRUE(next_done);
    }
}

// A finish that continues in pieces runs each in an event of its own, a piece's own pieces
// right after it, the job running (start refused) until the last has run and finished told
// after it; a piece that throws drops the pieces after it and ends the job as failed.
TEST(TorvaneBackgroundJob, FinishContinuesInPiecesOneEventEach)
{
    test_application();
    struct Case
    {
        const char* name;
        bool second_throws;
        std::vector<QString> ran;
        Job::State end;
    };
    const std::vector<Case> cases = {
        {"whole", false, {"1", "2", "2a", "2b", "3"}, Job::State::Done},
        {"second throws", true, {"1", "2"}, Job::State::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        std::vector<QString> ran;
        std::vector<bool> running_then;
        // Calls posted by each piece: each is served before the next piece runs.
        int served = 0;
        std::vector<int> served_before;
        int finished_state = -1;
        std::vector<QString> ran_at_finished;
        QObject::connect(&job, &Job::finished, [&](int state, const QString&) {
            finished_state = state;
            ran_at_finished = ran;
        });
        const auto piece = [&](const QString& name, std::function<void()> more = {}) {
            return [&, name, more] {
                ran.push_back(name);
                running_then.push_back(job.is_running() && job.is_finishing());
                served_before.push_back(served);
                QMetaObject::invokeMethod(&job, [&served] { ++served; }, Qt::QueuedConnection);
                if (more)
                    more();
            };
        };
        ASSERT_TRUE(job.start(
            QStringLiteral("pieces"), [](Job::Control&) {},
            [&](const Job::Outcome&) {
                job.continue_with(piece(QStringLiteral("1")));
                job.continue_with(piece(QStringLiteral("2"), [&] {
                    job.continue_with(piece(QStringLiteral("2a")));
                    job.continue_with(piece(QStringLiteral("2b")));
                    if (c.second_throws)
                        throw std::runtime_error("piece failed");
                }));
                job.continue_with(piece(QStringLiteral("3")));
            }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 120000));
        // Between pieces the job still runs: nothing else starts on it.
        if (job.is_running())
            EXPECT_FALSE(job.start(QStringLiteral("other"), [](Job::Control&) {}, {}));
        ASSERT_TRUE(wait_finished(job));
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(ran_at_finished, c.ran);
        EXPECT_EQ(finished_state, static_cast<int>(c.end));
        EXPECT_EQ(job.inq_state(), c.end);
        EXPECT_FALSE(job.is_finishing());
        for (std::size_t k = 0; k < running_then.size(); ++k) {
            EXPECT_TRUE(running_then[k]) << k;
            // The call the piece before posted was served first: one event per piece.
            EXPECT_EQ(served_before[k], int(k)) << k;
        }
    }
}

// After a piece that held the thread a while, the window's own timers that come due
// within as long again run before the next piece (a frame asked for as the piece ends is
// drawn between the two): pieces do not follow one another a millisecond apart.
TEST(TorvaneBackgroundJob, WindowTimersRunBetweenLongPieces)
{
    test_application();
    Job job;
    bool frame_drawn = false;
    std::vector<bool> frame_before_piece;
    ASSERT_TRUE(job.start(
        QStringLiteral("pieces"), [](Job::Control&) {},
        [&](const Job::Outcome&) {
            job.continue_with([&] {
                // The piece holds the thread a while (at least 40 ms, longer on a busy
                // machine), then the window asks for a frame in 10 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                QTimer::singleShot(10, Qt::PreciseTimer, &job, [&frame_drawn] { frame_drawn = true; });
            });
            job.continue_with([&] { frame_before_piece.push_back(frame_drawn); });
        }));
    ASSERT_TRUE(wait_finished(job));
    ASSERT_EQ(frame_before_piece.size(), 1u);
    EXPECT_TRUE(frame_before_piece[0]);
    EXPECT_EQ(job.inq_state(), Job::State::Done);
}

TEST(TorvaneBackgroundJob, OneJobAtATimeAndTheNextAfterItsOutcome)
{
    test_application();
    Job job;
    std::atomic<bool> release{false};
    int finishes = 0;
    ASSERT_TRUE(job.start(
        QStringLiteral("first"),
        [&](Job::Control&) {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](const Job::Outcome&) { ++finishes; }));
    EXPECT_FALSE(job.start(QStringLiteral("second"), [](Job::Control&) {}, nullptr));
    EXPECT_EQ(job.inq_title(), QStringLiteral("first"));
    EXPECT_FALSE(job.start(QStringLiteral("no work"), nullptr, nullptr));
    release = true;
    ASSERT_TRUE(wait_finished(job));
    EXPECT_EQ(finishes, 1);

    // The finish function may start the next job itself.
    bool second_done = false;
    ASSERT_TRUE(job.start(
        QStringLiteral("again"), [](Job::Control&) {},
        [&](const Job::Outcome&) {
            ++finishes;
            EXPECT_TRUE(job.start(
                QStringLiteral("chained"), [](Job::Control&) {},
                [&](const Job::Outcome& outcome) { second_done = outcome.state == Job::State::Done; }));
        }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second_done; }, 20000));
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(job.inq_title(), QStringLiteral("chained"));
}

TEST(TorvaneBackgroundJob, RunnerDestroyedUnderRunningWorkWaitsWithoutTelling)
{
    test_application();
    auto job = std::make_unique<Job>();
    std::atomic<bool> running{false};
    std::atomic<bool> saw_cancel{false};
    bool finish_called = false;
    ASSERT_TRUE(job->start(
        QStringLiteral("closing"),
        [&](Job::Control& control) {
            running = true;
            while (!control.is_cancelled()) {
                control.report_progress(10.0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            saw_cancel = true;
        },
        [&](const Job::Outcome&) { finish_called = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.load(); }, 10000));
    job.reset();
    EXPECT_TRUE(saw_cancel.load());
    // Calls still queued for the runner went with it.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(finish_called);
}

// Work held where it cannot check for a cancel (a system call that does not return) is
// given up at once: the outcome says Cancelled on the GUI thread, the runner takes the next
// job, and when the work returns later nothing of it is told, its steps that touch the
// owner's objects are refused and what it made is freed on its own thread.
TEST(TorvaneBackgroundJob, AbandonedWorkIsGivenUpAtOnceAndWhatItReturnsIsDropped)
{
    test_application();
    Job job;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> step_ran{false};
    auto made = std::make_shared<int>(7);
    const std::weak_ptr<int> made_seen = made;
    std::vector<Job::State> told;
    ASSERT_TRUE(job.start(
        QStringLiteral("held"),
        [&, made = std::move(made)](Job::Control& control) {
            held = true;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            control.report_progress(60.0);
            control.run_unless_abandoned([&] { step_ran = true; });
            EXPECT_EQ(*made, 7);
        },
        [&](const Job::Outcome& outcome) { told.push_back(outcome.state); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 10000));
    job.abandon();
    ASSERT_TRUE(wait_finished(job));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], Job::State::Cancelled);
    EXPECT_EQ(job.inq_state(), Job::State::Cancelled);
    EXPECT_EQ(Job::inq_abandoned_running(), 1);

    bool next_done = false;
    ASSERT_TRUE(job.start(
        QStringLiteral("next"), [](Job::Control&) {},
        [&](const Job::Outcome& outcome) { next_done = outcome.state == Job::State::Done; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return next_done; }, 20000));

    release = true;
    ASSERT_TRUE(QTest::qWaitFor([] { return Job::inq_abandoned_running() == 0; }, 20000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(job.inq_state(), Job::State::Done);
    EXPECT_EQ(job.inq_progress(), 100.0);
    EXPECT_FALSE(step_ran.load());
    EXPECT_TRUE(made_seen.expired());
}

} // namespace
