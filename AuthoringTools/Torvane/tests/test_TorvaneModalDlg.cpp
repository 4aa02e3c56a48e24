#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>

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
