/*
 * Tests how a mode's start is run and timed, and how wait cursors nest. The pace tests call the
 * two static formulas directly; the fixture tests build a real main object with one recording
 * mode, start it through an initialiser, and watch the modal message, the mode's log and the
 * stored time. The settings store is shared by these tests, so the fixture clears it before and
 * after each one. Stored times are written on another thread, so a flush has to come before each
 * read or removal.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneGuiThread.h"
#include "AuthoringTools/Torvane/Shell/ScopedWaitCursor.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/tests/TorvaneRecordingMode.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Written out from the learned-pace rule: 100 (1 - 10^(-t / E)) with t = 250 ticks ms.
double expected_percent(int ticks, double expected_ms)
{
    return 100.0 * (1.0 - std::pow(10.0, -250.0 * ticks / expected_ms));
}

// What the modal message was asked to show (text, percent) and how often it was closed.
struct ModalRecord
{
    explicit ModalRecord(TorvaneModalDlg* modal)
    {
        // No receiver object is given, so Qt calls the lambda directly in the emitting thread, and
        // the lists are up to date when the emit returns.
        QObject::connect(modal, &TorvaneModalDlg::showModalMessage,
                         [this](const QString& text, double, double, double percent) {
                             texts << text;
                             percents.push_back(percent);
                         });
        QObject::connect(modal, &TorvaneModalDlg::close, [this] { ++closed; });
    }
    QStringList texts;
    std::vector<double> percents;
    int closed = 0;
};

class ModeInitialiserTest : public ::testing::Test
{
protected:
    ModeInitialiserTest()
    {
        // Cleared before the main object is built, so that a time learned by an earlier test
        // cannot change the expected percentages.
        QSettings().clear();
        main = std::make_unique<TorvaneMain>(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false);
        mode = new RecordingMode(main.get(), QStringLiteral("MARKUP_VIEW_MAYBE_ADJUST"), TorvaneModeBase::right_role,
                                 &log, QString(), true);
        main->set_modes({mode});
    }
    ~ModeInitialiserTest() override { QSettings().clear(); }

    // Returns -1 if no time is stored. The key ends in the name given to the mode in the
    // constructor, so the two must change together.
    int stored_time() const
    {
        // Written by the settings writer on its own thread.
        EXPECT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
        return QSettings().value(QStringLiteral("ModeInitialisationTimeMARKUP_VIEW_MAYBE_ADJUST"), -1).toInt();
    }

    // Declared first so that it is built before the other members and destroyed after them. The
    // log likewise outlives the main object, because the mode holds its address.
    TestApplicationMember app;
    QStringList log;
    std::unique_ptr<TorvaneMain> main;
    RecordingMode* mode = nullptr;
};

} // namespace

TEST(ModeInitialiserPace, PercentAndLearnedTime)
{
    struct Case
    {
        int ticks;
        int expected_ms;
    };
    for (const Case c : {Case{1, 6000}, Case{24, 6000}, Case{48, 6000}, Case{3, 1000}, Case{100, 6000}}) {
        const double p = TorvaneModeInitialiser::progress_percent(c.ticks, 250, c.expected_ms);
        EXPECT_NEAR(p, expected_percent(c.ticks, c.expected_ms), 1e-9) << c.ticks;
        // The curve nears 100 without reaching it, however late the start is: 100 ticks are 25 s
        // against an expected 6 s, and give about 99.993.
        EXPECT_LT(p, 100.0);
    }
    EXPECT_NEAR(TorvaneModeInitialiser::progress_percent(1, 250, 6000), 9.15, 0.005);
    EXPECT_NEAR(TorvaneModeInitialiser::progress_percent(24, 250, 6000), 90.0, 1e-9);

    struct Learned
    {
        int old_ms;
        double seconds;
        int stored;
    };
    // The new time is three quarters of the old plus a quarter of the measured one, cut to whole
    // milliseconds. For 6000 and 2 s that is 4500 + 500 = 5000; for 1001 and 0 s, 750.75 becomes
    // 750.
    for (const Learned l : {Learned{6000, 2.0, 5000}, Learned{6000, 6.0, 6000}, Learned{1001, 0.0, 750},
                            Learned{5000, 0.0039, 3750}, Learned{0, 10.0, 2500}})
        EXPECT_EQ(TorvaneModeInitialiser::learned_time(l.old_ms, l.seconds), l.stored) << l.old_ms << " " << l.seconds;
}

TEST_F(ModeInitialiserTest, ThreadedStartRunsOnTheWorkerAndPostsInOrder)
{
    std::vector<int> effects;
    // Starts as true, so the later check for false also proves that the callback ran.
    std::atomic<bool> on_gui{true};
    mode->on_start = [&] {
        on_gui = is_gui_thread();
        for (int i = 1; i <= 50; ++i)
            post_to_gui_thread([&effects, i] {
                // The vector has no lock, so only the GUI thread may touch it. A call run on
                // another thread adds nothing and shows up as a gap in the compared sequence.
                if (is_gui_thread())
                    effects.push_back(i);
            });
    };
    std::atomic<int> clock_calls{0};
    ModalRecord modal(main->inq_modal());

    ASSERT_EQ(stored_time(), -1);
    // The checks below do not wait for anything, so this call must not return until the worker has
    // finished and all 50 posted calls have run.
    mode->run_initialiser(OrvixVisionLib::VString("MARKUP_VIEW_MAYBE_ADJUST"));
    TorvaneModeInitialiser* initialiser = mode->inq_initialiser();
    ASSERT_NE(initialiser, nullptr);
    ASSERT_TRUE(initialiser->inq_threaded());
    EXPECT_FALSE(on_gui);
    EXPECT_TRUE(initialiser->inq_failure().isEmpty());
    std::vector<int> in_order(50);
    for (int i = 0; i < 50; ++i)
        in_order[i] = i + 1;
    EXPECT_EQ(effects, in_order);

    // The first tick shows the message at once, at 9.15 % of the default 6 s; the
    // message is hidden when the start is done.
    ASSERT_GE(modal.texts.size(), 1);
    EXPECT_EQ(modal.texts[0], QStringLiteral("analyzing image"));
    EXPECT_NEAR(modal.percents[0], expected_percent(1, 6000), 1e-9);
    EXPECT_GE(modal.closed, 1);
    EXPECT_FALSE(main->inq_modal()->inq_wait_cursor_set());

    // A run of 2 s on the injected clock with no stored time stores 5000; the next run
    // starts from that.
    ASSERT_TRUE(TorvaneSettingsWriter::instance().flush(60000));
    // The flush comes first because a write still queued from the first run could put the key back
    // after the removal. Without the key the next run expects the default 6000 again.
    QSettings().remove(QStringLiteral("ModeInitialisationTimeMARKUP_VIEW_MAYBE_ADJUST"));
    // The first reading gives 100 and later ones 102, so the run measures exactly 2 s whatever it
    // really takes.
    initialiser->set_clock([&clock_calls] { return clock_calls++ == 0 ? 100.0 : 102.0; });
    mode->on_start = nullptr;
    modal.texts.clear();
    modal.percents.clear();
    EXPECT_TRUE(initialiser->initialise(OrvixVisionLib::VString()));
    EXPECT_EQ(stored_time(), 5000);
    EXPECT_EQ(clock_calls, 2);
    ASSERT_GE(modal.percents.size(), 1u);
    EXPECT_NEAR(modal.percents[0], expected_percent(1, 6000), 1e-9);
    modal.texts.clear();
    modal.percents.clear();
    // Makes the next run read 100 first again; otherwise both readings would be 102 and the
    // measured time 0.
    clock_calls = 0;
    EXPECT_TRUE(initialiser->initialise(OrvixVisionLib::VString()));
    ASSERT_GE(modal.percents.size(), 1u);
    EXPECT_NEAR(modal.percents[0], expected_percent(1, 5000), 1e-9);
    // 5000 x 3/4 + 2000 / 4 = 3750 + 500.
    EXPECT_EQ(stored_time(), 4250);
}

TEST_F(ModeInitialiserTest, ThreadedStartThatThrowsIsReportedAndTheProcessLives)
{
    std::vector<int> effects;
    mode->on_start = [&effects] {
        // Posted before the throw, so it must still be delivered although the start fails.
        post_to_gui_thread([&effects] { effects.push_back(1); });
        throw std::runtime_error("no body found");
    };
    ModalRecord modal(main->inq_modal());
    TorvaneModeInitialiser initialiser(mode, true);
    // An exception that left a thread's function would end the process, so it has to be caught on
    // the worker and come back as false plus a failure text.
    EXPECT_FALSE(initialiser.initialise(OrvixVisionLib::VString("x")));
    EXPECT_EQ(initialiser.inq_failure(), QStringLiteral("no body found"));
    EXPECT_EQ(effects, std::vector<int>({1}));
    EXPECT_GE(modal.closed, 1);
    // No time is learned from a failed start.
    EXPECT_EQ(stored_time(), -1);

    // An int is not a std::exception and has no message, hence the fixed text.
    mode->on_start = [] { throw 42; };
    EXPECT_FALSE(initialiser.initialise(OrvixVisionLib::VString()));
    EXPECT_EQ(initialiser.inq_failure(), QStringLiteral("unknown error"));

    // The same initialiser starts the mode again once the start succeeds.
    mode->on_start = nullptr;
    // Drops whatever the failed starts logged, so that the comparison sees the successful one
    // alone.
    log.clear();
    EXPECT_TRUE(initialiser.initialise(OrvixVisionLib::VString("again")));
    EXPECT_TRUE(initialiser.inq_failure().isEmpty());
    EXPECT_EQ(log, QStringList({"start MARKUP_VIEW_MAYBE_ADJUST(again)"}));
}

TEST_F(ModeInitialiserTest, UnthreadedStartRunsOnTheCallingThread)
{
    // Starts as false here, the reverse of the threaded test, so true can only come from the
    // callback.
    bool on_gui = false;
    mode->on_start = [&on_gui] { on_gui = is_gui_thread(); };
    ModalRecord modal(main->inq_modal());
    TorvaneModeInitialiser initialiser(mode, false);
    EXPECT_TRUE(initialiser.initialise(OrvixVisionLib::VString("arg")));
    EXPECT_TRUE(on_gui);
    // An unthreaded start shows no progress message at all.
    EXPECT_TRUE(modal.percents.empty());
    EXPECT_EQ(log, QStringList({"start MARKUP_VIEW_MAYBE_ADJUST(arg)"}));
    // Posting from the GUI thread runs at once.
    int ran = 0;
    post_to_gui_thread([&ran] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(ScopedWaitCursor, NestedGuardsRestoreInReverseOrder)
{
    // Qt's override cursors need an application object, and this test has no fixture to create
    // one.
    test_application();
    // Whatever cursor is on top now (a main object's base cursor stays) must be back.
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    {
        ScopedWaitCursor outer;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Pushed by hand between the guards, to show that the inner one removes its own cursor and
        // nothing below it.
        QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
        {
            ScopedWaitCursor inner;
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
        // Qt's restore removes whatever is on top, so the cross must come off before the outer
        // guard ends.
        QGuiApplication::restoreOverrideCursor();
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    // Removes this test's own cursor, leaving the stack as it was found for later tests.
    QGuiApplication::restoreOverrideCursor();
}
