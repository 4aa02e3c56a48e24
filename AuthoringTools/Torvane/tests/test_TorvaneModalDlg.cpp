#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// The shape on top of Qt's override-cursor stack; -1 when the stack is empty.
int top_cursor()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? static_cast<int>(cursor->shape()) : -1;
}

// Pops what is left and tells how many there were.
int drain_cursors()
{
    int n = 0;
    while (QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::restoreOverrideCursor();
        ++n;
    }
    return n;
}

class CursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test_application();
        drain_cursors();
    }
    void TearDown() override { drain_cursors(); }
};

} // namespace

TEST_F(CursorTest, ModalMessagePushesOneWaitCursor)
{
    TorvaneModalDlg modal;
    std::vector<std::tuple<QString, double, double, double>> shown;
    int closes = 0;
    QObject::connect(&modal, &TorvaneModalDlg::showModalMessage,
                     [&](QString text, double w, double h, double percent) { shown.emplace_back(text, w, h, percent); });
    QObject::connect(&modal, &TorvaneModalDlg::close, [&closes] { ++closes; });

    // Hiding before anything was shown pops nothing.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    modal.hide_message();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(top_cursor(), Qt::CrossCursor);

    modal.display_message(OrvixVisionLib::VString("loading project"), 10.0);
    modal.display_message(OrvixVisionLib::VString("applying changes"), 80.0);
    EXPECT_EQ(top_cursor(), Qt::WaitCursor);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_tuple(QStringLiteral("loading project"), 100.0, 40.0, 10.0));
    EXPECT_EQ(shown[1], std::make_tuple(QStringLiteral("applying changes"), 100.0, 40.0, 80.0));
    EXPECT_EQ(modal.inq_text(), OrvixVisionLib::VString("applying changes"));
    EXPECT_DOUBLE_EQ(modal.inq_progress(), 80.0);

    modal.hide_message();
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(modal.inq_wait_cursor_set());
    // Two messages, one hide: only the cursor pushed by someone else is left.
    EXPECT_EQ(top_cursor(), Qt::CrossCursor);
    EXPECT_EQ(drain_cursors(), 1);
}

TEST_F(CursorTest, CursorStackPopsOnlyWhatItPushed)
{
    TorvaneCursorStack stack(Qt::ArrowCursor);
    EXPECT_EQ(top_cursor(), Qt::ArrowCursor);
    EXPECT_EQ(stack.inq_count(), 0);

    // Nothing counted: the base cursor stays.
    stack.restore_override_cursor();
    stack.restore_override_cursors();
    EXPECT_EQ(top_cursor(), Qt::ArrowCursor);

    stack.set_override_cursor(Qt::OpenHandCursor);
    stack.set_override_cursor(Qt::ClosedHandCursor);
    EXPECT_EQ(stack.inq_count(), 2);
    EXPECT_EQ(top_cursor(), Qt::ClosedHandCursor);
    stack.restore_override_cursor();
    EXPECT_EQ(top_cursor(), Qt::OpenHandCursor);
    EXPECT_EQ(stack.inq_count(), 1);

    stack.set_override_cursor(Qt::ClosedHandCursor);
    stack.set_override_cursor(Qt::ClosedHandCursor);
    stack.restore_override_cursors();
    EXPECT_EQ(stack.inq_count(), 0);
    EXPECT_EQ(top_cursor(), Qt::ArrowCursor);

    // A cursor pushed by other code is not the stack's to pop.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    stack.restore_override_cursor();
    stack.restore_override_cursors();
    EXPECT_EQ(top_cursor(), Qt::CrossCursor);
    EXPECT_EQ(drain_cursors(), 2);
}

// Neither a pop nor a message runs the pending events: a press, release or undo that is
// waiting would otherwise run in the middle of the input handler or the undo command that
// popped the cursor or showed the message. They run when control is back in the loop.
TEST_F(CursorTest, PopAndMessageLeavePendingEventsForTheLoop)
{
    TorvaneCursorStack stack(Qt::ArrowCursor);
    TorvaneModalDlg modal;
    stack.set_override_cursor(Qt::SizeAllCursor);
    int ran = 0;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ++ran; }, Qt::QueuedConnection);
    stack.restore_override_cursor();
    EXPECT_EQ(ran, 0) << "the pop ran a pending event";
    modal.display_message(OrvixVisionLib::VString("saving project"), -1.0);
    EXPECT_EQ(ran, 0) << "the message ran a pending event";
    modal.hide_message();
    EXPECT_EQ(stack.inq_count(), 0);
    EXPECT_EQ(top_cursor(), Qt::ArrowCursor);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(drain_cursors(), 1);
}

// Jobs that run at the same time each keep a row of their own: the job that owns the
// window (blocking) stays in front whichever reported last, the others are listed under
// it, and the display goes only with the last job.
TEST(JobProgressDisplay, OverlappingJobsEachKeepTheirRowAndTheBlockingOneLeads)
{
    test_application();
    TorvaneModalDlg modal;
    struct Shown
    {
        QString title;
        bool blocking = false;
        bool cancellable = false;
        QStringList others;
    };
    std::vector<Shown> shown;
    int hidden = 0;
    QObject::connect(&modal, &TorvaneModalDlg::showJobProgress,
                     [&](QString title, double, bool blocking, bool cancellable, QVariantList others) {
                         QStringList titles;
                         for (const QVariant& other : others)
                             titles.append(other.toMap().value(QStringLiteral("title")).toString());
                         shown.push_back({title, blocking, cancellable, titles});
                     });
    QObject::connect(&modal, &TorvaneModalDlg::hideJobProgress, [&] { ++hidden; });
    const int autosave = 0, opening = 0, export_job = 0;

    modal.display_job(&autosave, QStringLiteral("autosaving project"), 10.0, false, false);
    modal.display_job(&opening, QStringLiteral("opening photograph"), 5.0, true, true);
    // The autosave reports after the opening: the opening stays in front.
    modal.display_job(&autosave, QStringLiteral("autosaving project"), 60.0, false, false);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, QStringLiteral("autosaving project"));
    EXPECT_TRUE(shown[0].others.isEmpty());
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].title, QStringLiteral("opening photograph"));
        EXPECT_TRUE(shown[i].blocking);
        EXPECT_TRUE(shown[i].cancellable);
        EXPECT_EQ(shown[i].others, QStringList{QStringLiteral("autosaving project")});
    }
    EXPECT_EQ(modal.inq_other_jobs().at(0).toMap().value(QStringLiteral("percent")).toDouble(), 60.0);

    // A third job is listed too; the first blocking one begun leads.
    modal.display_job(&export_job, QStringLiteral("exporting picture"), 1.0, true, true);
    EXPECT_EQ(modal.inq_lead_job_title(), QStringLiteral("opening photograph"));
    EXPECT_EQ(shown.back().others,
              (QStringList{QStringLiteral("autosaving project"), QStringLiteral("exporting picture")}));

    // Ending jobs: the next blocking one leads, then the autosave alone, at the foot.
    modal.hide_job(&opening);
    EXPECT_EQ(shown.back().title, QStringLiteral("exporting picture"));
    modal.hide_job(&export_job);
    EXPECT_EQ(shown.back().title, QStringLiteral("autosaving project"));
    EXPECT_FALSE(shown.back().blocking);
    EXPECT_TRUE(shown.back().others.isEmpty());
    EXPECT_EQ(hidden, 0);
    EXPECT_TRUE(modal.inq_job_shown());
    modal.hide_job(&opening);
    EXPECT_EQ(hidden, 0) << "a job not shown changes nothing";
    modal.hide_job(&autosave);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(modal.inq_job_shown());
    EXPECT_TRUE(modal.inq_lead_job_title().isEmpty());
}

// Work that carries on another's (a project's preparation after its reading) takes over its
// row: the box goes on under the same place, the first job's end hides nothing, and the
// second's end hides the box. A hand-over from a job without a row, or to one that has a
// row already, changes nothing.
TEST(JobProgressDisplay, WorkCarriedOnKeepsTheRowOfTheWorkBeforeIt)
{
    test_application();
    TorvaneModalDlg modal;
    QStringList titles;
    int rows = 0;
    int hidden = 0;
    QObject::connect(&modal, &TorvaneModalDlg::showJobProgress,
                     [&](QString title, double, bool, bool, QVariantList others) {
                         titles.append(title);
                         rows = std::max(rows, int(others.size()));
                     });
    QObject::connect(&modal, &TorvaneModalDlg::hideJobProgress, [&] { ++hidden; });
    const int reading = 0, preparing = 0, autosave = 0;

    modal.display_job(&reading, QStringLiteral("loading project"), 40.0, true, true);
    EXPECT_FALSE(modal.hand_over_job(&preparing, &reading)) << "no row to hand over";
    modal.display_job(&autosave, QStringLiteral("autosaving project"), 10.0, false, false);
    EXPECT_FALSE(modal.hand_over_job(&reading, &autosave)) << "the autosave has its row";
    ASSERT_TRUE(modal.hand_over_job(&reading, &preparing));
    modal.display_job(&preparing, QStringLiteral("loading project"), 0.0, true, false);
    modal.hide_job(&reading);
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(modal.inq_lead_job_title(), QStringLiteral("loading project"));
    EXPECT_EQ(rows, 1) << "the autosave's row only";
    modal.hide_job(&autosave);
    modal.hide_job(&preparing);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(modal.inq_job_shown());
    for (const QString& title : titles)
        EXPECT_EQ(title, QStringLiteral("loading project"));
}
