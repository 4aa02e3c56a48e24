/*
 * Sends synthetic Qt mouse and key events to a canvas and checks which notifications the attached
 * controller passes to the drawers, and in what order. Two round drawers and the controller append
 * to one shared log, so the order of calls across all three is part of what is compared. Reading
 * the log through take() empties it, so a check sees only the calls made since the previous read.
 * The last test also sets the hit drawer and starts a drag by direct calls, mixing them with
 * events.
 */
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvasController.h"
#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTransform>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A round drawer of a given radius about an image point that logs every notification
// it receives, as "name:call".
class DotDraw : public VQDraw
{
public:
    // The log is borrowed, so it must outlive the drawer, which writes to it on each hover or drag
    // notification.
    DotDraw(std::string name_in, QPointF centre_in, double radius_in, std::vector<std::string>* log_in)
        : name(std::move(name_in)), centre(centre_in), radius(radius_in), log(log_in)
    {
    }
    void paint(QPainter&, const QTransform&) override {}
    double inq_pick_distance(const QPointF& p) override
    {
        // Zero anywhere inside the disc, otherwise the gap to its edge in image units. For centre
        // (20, 20) and radius 3, the point (26.5, 20) gives 6.5 - 3 = 3.5.
        return std::max(0.0, std::hypot(p.x() - centre.x(), p.y() - centre.y()) - radius);
    }
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 0; }
    void hover_enter(const QTransform&) override { log->push_back(name + ":enter"); }
    void hover_leave(const QTransform&) override { log->push_back(name + ":leave"); }
    void drag_start(const QTransform&) override { log->push_back(name + ":start"); }
    void drag_to(const QTransform&, const QPointF& p, bool without_alt) override
    {
        // Kept apart from the log, whose text leaves out the position, so that a test can check
        // which image point the controller passed on.
        last_point = p;
        log->push_back(name + (without_alt ? ":to" : ":to-alt"));
    }
    void drag_end(const QTransform&) override { log->push_back(name + ":end"); }
    void drag_cancel(const QTransform&) override { log->push_back(name + ":cancel"); }

    std::string name;
    QPointF centre;
    double radius;
    std::vector<std::string>* log;
    QPointF last_point;
};

// Hands each event to the shared overlay behaviour, as the application's controller does,
// and logs the hover changes.
class OverlayController : public VQCanvasController
{
public:
    explicit OverlayController(std::vector<std::string>* log_in) : log(log_in) {}
    void mouse_move_event(QMouseEvent* e) override { handle_mouse_move(*e); }
    void mouse_press_event(QMouseEvent* e) override { handle_mouse_press(*e); }
    void mouse_release_event(QMouseEvent* e) override { handle_mouse_release(*e); }
    void mouse_double_click_event(QMouseEvent* e) override { handle_double_click(*e); }
    void key_press_event(QKeyEvent* e) override { handle_key_press(*e); }
    void hit_draw_changed(VQDraw* draw) override
    {
        // A null drawer means the pointer is over none. The cast holds because the fixture adds
        // only DotDraws to the canvas.
        log->push_back(std::string("changed:") + (draw ? static_cast<DotDraw*>(draw)->name : "none"));
    }
    std::vector<std::string>* log;
};

// View: scale 2 about image point (50, 25) on a 200 x 100 canvas, so an image point p is
// at widget (100 + 2 (p.x - 50), 50 + 2 (p.y - 25)).
QPoint widget_of(QPointF p)
{
    // At scale 2, image coordinates in steps of 0.5 fall on whole pixels, so the rounding loses
    // nothing: (26.5, 20) becomes (53, 40). That is why positions read back can be compared to
    // within 1e-9.
    return QPoint(int(std::lround(100 + 2 * (p.x() - 50))), int(std::lround(50 + 2 * (p.y() - 25))));
}

class ControllerOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.resize(200, 100);
        // Button-less moves reach a widget only while it tracks the mouse.
        canvas.setMouseTracking(true);
        VQCanvasView view;
        view.scale = 2.0;
        view.centre = QPointF(50, 25);
        canvas.set_view(view);
        // In widget pixels a lies at (40, 40) and b at (140, 60), each 6 pixels in radius, so no
        // point is within picking range of both. The fixture does not delete them itself.
        a = new DotDraw("a", QPointF(20, 20), 3, &log);
        b = new DotDraw("b", QPointF(70, 30), 3, &log);
        canvas.add_draw(a);
        canvas.add_draw(b);
        controller.attach(&canvas);
    }
    // Detaches while the canvas and the controller both still exist, since the members are
    // destroyed only after TearDown.
    void TearDown() override { controller.detach(); }

    void mouse(QEvent::Type type, QPointF image_point, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // For a press or release, button is the one that changed and held is what is down
        // afterwards, so a left release passes LeftButton with NoButton held. A move passes
        // NoButton as the changed button.
        QMouseEvent e(type, QPointF(widget_of(image_point)), button, held, mods);
        QApplication::sendEvent(&canvas, &e);
    }
    void move(QPointF p, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, p, Qt::NoButton, held, mods);
    }
    bool key(int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &e);
        return e.isAccepted();
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    using Log = std::vector<std::string>;

    // Declared before the canvas because members are built in this order and a QWidget needs an
    // existing QApplication.
    TestApplicationMember application;
    // Declared before the canvas and the controller, so it is destroyed after them and their
    // pointers to it stay valid to the end.
    std::vector<std::string> log;
    VQCanvas canvas;
    OverlayController controller{&log};
    DotDraw* a = nullptr;
    DotDraw* b = nullptr;
    // About 32 image units from the edge of a and 26 from that of b, far beyond the picking range
    // of 4.
    const QPointF empty{45, 45};
};

} // namespace

TEST_F(ControllerOverlayTest, HoverEntersOnceAndLeavesOnce)
{
    move(QPointF(21, 20));
    EXPECT_EQ(take(), (Log{"a:enter", "changed:a"}));
    move(QPointF(20, 21)); // still over a: no second enter
    EXPECT_TRUE(take().empty());
    move(QPointF(70, 31));
    // Going straight from one drawer to the other reports one change, after the leave and the
    // enter, with no "changed:none" between them.
    EXPECT_EQ(take(), (Log{"a:leave", "b:enter", "changed:b"}));
    move(empty);
    EXPECT_EQ(take(), (Log{"b:leave", "changed:none"}));
    move(empty + QPointF(1, 0));
    move(empty + QPointF(2, 1));
    EXPECT_TRUE(take().empty());
    // Within 8 widget pixels (4 image units at scale 2) of the edge still picks; beyond does not.
    move(QPointF(20 + 3 + 3.5, 20));
    EXPECT_EQ(take(), (Log{"a:enter", "changed:a"}));
    move(QPointF(20 + 3 + 4.5, 20));
    EXPECT_EQ(take(), (Log{"a:leave", "changed:none"}));
}

TEST_F(ControllerOverlayTest, LeftDragMovesWithThePointerAndEndsOnRelease)
{
    mouse(QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
    // No move came before the press, so the press itself has to find the drawer and enter it
    // before the drag starts.
    EXPECT_EQ(take(), (Log{"a:enter", "changed:a", "a:start"}));
    EXPECT_TRUE(controller.inq_dragging());
    // While a button is held, moving over b does not change the hover.
    move(QPointF(70, 30), Qt::LeftButton);
    EXPECT_EQ(take(), (Log{"a:to"}));
    EXPECT_NEAR(a->last_point.x(), 70, 1e-9);
    EXPECT_NEAR(a->last_point.y(), 30, 1e-9);
    // The drag goes on with the right button held, although the left one started it.
    move(QPointF(60, 10), Qt::RightButton, Qt::AltModifier);
    EXPECT_EQ(take(), (Log{"a:to-alt"}));
    EXPECT_NEAR(a->last_point.x(), 60, 1e-9);
    EXPECT_NEAR(a->last_point.y(), 10, 1e-9);
    mouse(QEvent::MouseButtonRelease, QPointF(55, 12), Qt::LeftButton, Qt::NoButton);
    // The release first sends a last move to its own position, so the drawer ends at (55, 12) and
    // not at the last move's (60, 10).
    EXPECT_EQ(take(), (Log{"a:to", "a:end"}));
    EXPECT_NEAR(a->last_point.x(), 55, 1e-9);
    EXPECT_FALSE(controller.inq_dragging());
    // A release without a drag does nothing.
    mouse(QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(take().empty());
}

TEST_F(ControllerOverlayTest, MiddleButtonDragStartsButMovesOnlyHover)
{
    mouse(QEvent::MouseButtonPress, QPointF(70, 30), Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_EQ(take(), (Log{"b:enter", "changed:b", "b:start"}));
    move(QPointF(71, 30), Qt::MiddleButton);
    // With the middle button held, a move reaches the drawer neither as a drag step nor as a new
    // hover; the position arrives only with the release.
    EXPECT_TRUE(take().empty());
    mouse(QEvent::MouseButtonRelease, QPointF(71, 31), Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(take(), (Log{"b:to", "b:end"}));
    EXPECT_NEAR(b->last_point.y(), 31, 1e-9);
}

TEST_F(ControllerOverlayTest, EscapeCancelsADragAndOtherKeysPropagate)
{
    EXPECT_FALSE(key(Qt::Key_A));
    mouse(QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
    take();
    EXPECT_FALSE(key(Qt::Key_Space));
    EXPECT_TRUE(controller.inq_dragging());
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(take(), (Log{"a:cancel"}));
    EXPECT_FALSE(controller.inq_dragging());
    mouse(QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(take().empty());
    move(QPointF(20, 20));
    // The cancel dropped the hit drawer without a leave, so coming back to a counts as a fresh
    // enter.
    EXPECT_EQ(take(), (Log{"a:enter", "changed:a"}));
}

TEST_F(ControllerOverlayTest, RemovedDrawerIsForgotten)
{
    mouse(QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
    take();
    // The test takes over the removed drawer and keeps it alive to the end, so a stray
    // notification would show up in the log.
    std::unique_ptr<VQDraw> removed(canvas.remove_draw(a));
    ASSERT_EQ(removed.get(), a);
    move(QPointF(30, 20), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPointF(30, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(controller.inq_dragging());
    EXPECT_EQ(controller.inq_hit_draw(), nullptr);
    // Hovered and then removed: the next move over empty space sends nothing.
    move(QPointF(70, 30));
    take();
    std::unique_ptr<VQDraw> removed_b(canvas.remove_draw(b));
    move(empty);
    EXPECT_TRUE(take().empty());
}

TEST_F(ControllerOverlayTest, DragsChosenByCode)
{
    ReportCapture reports;
    controller.set_hit_draw(a, false);
    // Setting the drawer from code sends the enter but no "changed:" entry, unlike a hover by
    // mouse.
    EXPECT_EQ(take(), (Log{"a:enter"}));
    controller.set_hit_draw(b, true);
    // Passing true marks a drag as running without sending "b:start".
    EXPECT_EQ(take(), (Log{"a:leave", "b:enter"}));
    EXPECT_TRUE(controller.inq_dragging());

    controller.start_drag(a);
    EXPECT_TRUE(reports.last().contains(QStringLiteral("VQCanvasController::m_hit_draw already set")));
    EXPECT_TRUE(take().empty());

    // Clears the hit drawer but leaves the drag mark set, so the next start_drag is refused for
    // the other reason.
    controller.set_hit_draw(nullptr, false);
    EXPECT_EQ(take(), (Log{"b:leave"}));
    controller.start_drag(a);
    EXPECT_TRUE(reports.last().contains(QStringLiteral("VQCanvasController::already dragging")));
    EXPECT_TRUE(take().empty());

    mouse(QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton); // ends the held-less drag
    EXPECT_FALSE(controller.inq_dragging());
    const int before = reports.count();
    controller.start_drag(a);
    EXPECT_EQ(reports.count(), before);
    // The release above sent nothing, as no drawer was hit. Once neither a hit drawer nor a drag
    // is left, start_drag goes straight to the start, with no enter.
    EXPECT_EQ(take(), (Log{"a:start"}));
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
    move(QPointF(40, 40), Qt::LeftButton);
    EXPECT_EQ(take(), (Log{"a:to"}));
    mouse(QEvent::MouseButtonRelease, QPointF(40, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(take(), (Log{"a:to", "a:end"}));
}
