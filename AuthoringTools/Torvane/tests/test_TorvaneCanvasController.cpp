#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasController.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/VQCircleDraw.h"
#include "AuthoringTools/Torvane/Draw/VQColorDraw.h"
#include "AuthoringTools/Torvane/Draw/VQDraw.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneCursorStack.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/tests/TorvaneTestSupport.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <gtest/gtest.h>
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QCursor>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTouchEvent>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;

namespace {

// A main object with no project and no modes, and a controller on a 200 x 100 canvas.
class CanvasControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.resize(200, 100);
        controller.attach(&canvas);
    }
    void TearDown() override { controller.detach(); }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods)
    {
        QMouseEvent e(type, QPointF(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), mods);
        QApplication::sendEvent(&canvas, &e);
    }
    bool key(QEvent::Type type, int k)
    {
        QKeyEvent e(type, k, type == QEvent::KeyPress && k == Qt::Key_Control ? Qt::ControlModifier : Qt::NoModifier);
        QApplication::sendEvent(&canvas, &e);
        return e.isAccepted();
    }

    TestApplicationMember application;
    std::unique_ptr<TorvaneMain> main{new TorvaneMain(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false)};
    VQCanvas canvas;
    TorvaneCanvasController controller{main.get(), nullptr};
};

} // namespace

TEST_F(CanvasControllerTest, WithoutProjectTheCanvasIsFilledGrey)
{
    controller.attach_mode_draws();
    ASSERT_EQ(canvas.inq_draws().size(), 1u);
    auto* grey = dynamic_cast<VQColorDraw*>(canvas.inq_draws()[0]);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->colour, QColor(45, 45, 45, 255));
    // Re-attaching deletes the old drawers first, so there is still exactly one.
    controller.reattach();
    EXPECT_EQ(canvas.inq_draws().size(), 1u);
    controller.detach_all();
    EXPECT_TRUE(canvas.inq_draws().empty());
}

TEST_F(CanvasControllerTest, WithoutModeViewAndTouchChangeNothing)
{
    VQCanvasView view;
    view.scale = 3.0;
    view.centre = QPointF(10, 20);
    canvas.set_view(view);
    controller.view_changed();
    controller.touch_pan(VPoint2D(5, 5));
    controller.touch_zoom(VPoint2D(100, 50), 2.0);
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, 3.0);
    EXPECT_EQ(canvas.inq_view().centre, QPointF(10, 20));
    EXPECT_TRUE(canvas.inq_draws().empty());
}

TEST_F(CanvasControllerTest, ShownRectanglesAreWidenedAndFitted)
{
    // A rectangle narrower than the 2:1 widget is kept: its height fills the widget.
    controller.show_rect(VRect(VPoint2D(25, 25), 50, 50, 0));
    EXPECT_EQ(canvas.inq_view_rect(), QRectF(0, 0, 50, 50));
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, 2.0);
    EXPECT_NEAR(canvas.inq_view().centre.x(), 25, 1e-9);
    EXPECT_NEAR(canvas.inq_view().centre.y(), 25, 1e-9);
    // A wider one grows in height to the widget's aspect: 100 x 10 becomes 100 x 50 about
    // its centre, so its width fills the widget.
    controller.show_rect(VRect(VPoint2D(50, 20), 100, 10, 0));
    EXPECT_EQ(canvas.inq_view_rect(), QRectF(0, -5, 100, 50));
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, 2.0);
    // Zoom 4 about the view's centre: a 50 x 25 rectangle.
    controller.set_zoom(4.0);
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, 4.0);
    EXPECT_NEAR(canvas.inq_view_rect().center().x(), 50, 1e-9);
    EXPECT_NEAR(canvas.inq_view_rect().center().y(), 20, 1e-9);
    EXPECT_NEAR(canvas.inq_view_rect().height(), 25, 1e-9);
    // Shown as given (no widening) before re-attaching.
    controller.show_rect_and_reattach(VRect(VPoint2D(10, 10), 20, 20, 0));
    EXPECT_EQ(canvas.inq_view_rect(), QRectF(0, 0, 20, 20));
    EXPECT_DOUBLE_EQ(canvas.inq_view().scale, 5.0);
    EXPECT_EQ(canvas.inq_draws().size(), 1u);
}

TEST_F(CanvasControllerTest, CtrlPushesTheHandOnlyWhereCtrlPanIsEnabled)
{
    TorvaneCursorStack* stack = main->inq_cursor_stack();
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(controller.inq_ctrl_pan_enabled());
    key(QEvent::KeyPress, Qt::Key_Control);
    EXPECT_EQ(stack->inq_count(), 1);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
    // A Ctrl-press pushes the closed hand even without a mode, and no pan starts.
    mouse(QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(stack->inq_count(), 2);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    EXPECT_FALSE(controller.inq_panning());
    key(QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(stack->inq_count(), 0);

    controller.set_ctrl_pan_enabled(false);
    key(QEvent::KeyPress, Qt::Key_Control);
    mouse(QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(stack->inq_count(), 0);
    key(QEvent::KeyRelease, Qt::Key_Control);
    // Other keys propagate.
    EXPECT_FALSE(key(QEvent::KeyPress, Qt::Key_A));
}

namespace {

// A mode that logs, as "NAME:call", every input call that reaches it; the zoom keys and
// the wheel then do what every mode does. A right-canvas one has a logging companion
// "NAME_LEFT" on the left canvas.
class InputLogMode : public TorvaneModeBase
{
public:
    InputLogMode(TorvaneMain* main_in, const QString& name_in, int role, QStringList* log_in)
        : TorvaneModeBase(main_in), name(name_in), log(log_in)
    {
        canvas_role = role;
    }
    QString inq_name() const override { return name; }
    void create_companion() override
    {
        if (canvas_role == right_role && !companion)
            companion = new InputLogMode(main, name + QStringLiteral("_LEFT"), left_role, log);
    }
    void add_draws(TorvaneCanvasController*) override { add(active ? "add-draws" : "add-draws(inactive)"); }
    void remove_draws() override { add("remove-draws"); }
    void mouse_move_event(QMouseEvent*) override { add("move"); }
    void mouse_press_event(QMouseEvent*) override { add("press"); }
    void mouse_alt_press_event(QMouseEvent*) override { add("alt-press"); }
    void mouse_release_event(QMouseEvent*) override { add("release"); }
    void mouse_right_release_event(QMouseEvent*) override { add("right-release"); }
    void mouse_double_click_event(QMouseEvent*) override { add("double-click"); }
    void enter_event() override { add("enter"); }
    void leave_event() override { add("leave"); }
    void key_press_event(QKeyEvent* e) override
    {
        add(QStringLiteral("key-press"));
        TorvaneModeBase::key_press_event(e);
    }
    void key_release_event(QKeyEvent*) override { add("key-release"); }
    void wheel_event(QWheelEvent* e) override
    {
        add("wheel");
        TorvaneModeBase::wheel_event(e);
    }

private:
    void add(const QString& call) { log->append(name + QLatin1Char(':') + call); }

    QString name;
    QStringList* log;
};

// A round drawer of radius 6 about an image point that logs its notifications ("d:enter",
// "d:leave", "d:start", "d:to", "d:end", "d:cancel").
class LoggingDot : public VQDraw
{
public:
    LoggingDot(QPointF centre_in, QStringList* log_in) : centre(centre_in), log(log_in) {}
    void paint(QPainter&, const QTransform&) override {}
    double inq_pick_distance(const QPointF& p) override
    {
        return std::max(0.0, std::hypot(p.x() - centre.x(), p.y() - centre.y()) - 6.0);
    }
    void update_area(const QTransform&) override {}
    int inq_type() const override { return 0; }
    void hover_enter(const QTransform&) override { log->append("d:enter"); }
    void hover_leave(const QTransform&) override { log->append("d:leave"); }
    void drag_start(const QTransform&) override { log->append("d:start"); }
    void drag_to(const QTransform&, const QPointF& p, bool) override
    {
        last_point = p;
        log->append("d:to");
    }
    void drag_end(const QTransform&) override { log->append("d:end"); }
    void drag_cancel(const QTransform&) override { log->append("d:cancel"); }

    QPointF centre;
    QStringList* log;
    QPointF last_point;
};

// The three canvas places as items made in C++ (right and left 300 x 150, navigator
// 80 x 60), connected to a real main object whose modes log their input, and a 600 x 300
// photograph opened by the session: the right canvas then shows the whole photograph at
// scale 0.5, so widget point (x, y) is image point (2x, 2y).
class ControllerPlacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        previous_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (folder.path() + QStringLiteral("/data")).toUtf8());
        right = add_place("right", 300, 150);
        left = add_place("left", 300, 150);
        navigator = add_place("navigator", 80, 60);
        main->connect_qml(&root);
        for (TorvaneCanvas* canvas : {right, left, navigator})
            canvas->sync_size_from_qml();
        main->set_modes({new InputLogMode(main.get(), QStringLiteral("MARKUP_FACE"), TorvaneModeBase::right_role, &log),
                         new InputLogMode(main.get(), QStringLiteral("NULL"), TorvaneModeBase::left_role, &log),
                         new InputLogMode(main.get(), QStringLiteral("NAVIGATOR"), TorvaneModeBase::navigator_role,
                                          &log)});

        QImage photo(600, 300, QImage::Format_RGB32);
        photo.fill(qRgb(120, 90, 60));
        const QString path = folder.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(photo.save(path, "JPEG", 90));
        ASSERT_TRUE(main->inq_session()->open(QUrl::fromLocalFile(path).toString()))
            << quiet.inq_messages().join(QLatin1Char('\n')).toStdString();
        ASSERT_NE(main->inq_main_mode(), nullptr);
        ASSERT_EQ(main->inq_left_mode()->inq_name(), QStringLiteral("NULL"));
        ASSERT_EQ(main->inq_navigator_mode()->inq_name(), QStringLiteral("NAVIGATOR"));
        expect_rect(visible(right), VRect(VPoint2D(300, 150), 600, 300, 0));
        log.clear();
    }
    void TearDown() override
    {
        main.reset();
        qputenv("XDG_DATA_HOME", previous_data_home);
    }

    TorvaneCanvas* add_place(const char* place, double w, double h)
    {
        auto* image = new TorvaneImageCanvas(&root);
        image->setObjectName(QString::fromLatin1(place) + QStringLiteral("_image_canvas"));
        image->setSize(QSizeF(w, h));
        auto* overlay = new TorvaneCanvas(&root);
        overlay->setObjectName(QString::fromLatin1(place) + QStringLiteral("_canvas"));
        overlay->setSize(QSizeF(w, h));
        return overlay;
    }

    static VRect visible(TorvaneCanvas* canvas) { return canvas->inq_canvas()->inq_visible_image_rect(); }
    static void expect_rect(const VRect& r, const VRect& expected, double tolerance = 1e-6)
    {
        EXPECT_NEAR(r.centre.x, expected.centre.x, tolerance);
        EXPECT_NEAR(r.centre.y, expected.centre.y, tolerance);
        EXPECT_NEAR(r.width, expected.width, tolerance);
        EXPECT_NEAR(r.height, expected.height, tolerance);
    }

    void mouse(TorvaneCanvas* item, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers mods = Qt::NoModifier, bool* accepted = nullptr)
    {
        QMouseEvent e(type, at, button, held, mods);
        QCoreApplication::sendEvent(item, &e);
        if (accepted)
            *accepted = e.isAccepted();
    }
    void hover(TorvaneCanvas* item, QEvent::Type type, QPointF at)
    {
        QHoverEvent e(type, at, at);
        QCoreApplication::sendEvent(item, &e);
    }
    void key(TorvaneCanvas* item, QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(type, k, mods);
        QCoreApplication::sendEvent(item, &e);
    }
    int cursors() const { return main->inq_cursor_stack()->inq_count(); }
    Qt::CursorShape shown_cursor() const
    {
        return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
    }

    TestApplicationMember application;
    ReportCapture quiet;
    QTemporaryDir folder;
    QByteArray previous_data_home;
    QStringList log;
    QQuickItem root;
    std::unique_ptr<TorvaneMain> main{new TorvaneMain(new TorvaneSettings(), nullptr, OrvixVisionLib::VString(), false, false)};
    TorvaneCanvas* right = nullptr;
    TorvaneCanvas* left = nullptr;
    TorvaneCanvas* navigator = nullptr;
};

} // namespace

TEST_F(ControllerPlacesTest, EachPlaceHandsItsInputToItsOwnMode)
{
    EXPECT_TRUE(right->inq_controller()->inq_ctrl_pan_enabled());
    EXPECT_TRUE(left->inq_controller()->inq_ctrl_pan_enabled());
    EXPECT_FALSE(navigator->inq_controller()->inq_ctrl_pan_enabled());

    const QPointF at(30, 30);
    bool accepted = true;
    mouse(right, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(right, QEvent::MouseMove, at + QPointF(5, 0), Qt::NoButton, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    mouse(right, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    mouse(right, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton, Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);
    mouse(right, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonDblClick, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);
    // A move with Ctrl held outside a pan reaches only the overlay.
    mouse(right, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    mouse(left, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    mouse(left, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    // The navigator never pans: a Ctrl-press goes to its mode and pushes no cursor.
    mouse(navigator, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(navigator, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(navigator, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(cursors(), 0);
    EXPECT_FALSE(navigator->inq_controller()->inq_panning());
    EXPECT_EQ(log, QStringList({"MARKUP_FACE:press", "MARKUP_FACE:move", "MARKUP_FACE:release",
                                "MARKUP_FACE:alt-press", "MARKUP_FACE:right-release", "MARKUP_FACE:double-click",
                                "NULL:press", "NULL:right-release", "NAVIGATOR:press", "NAVIGATOR:release"}));

    // Entering reaches an active mode only, and gives the item the focus; leaving takes it.
    log.clear();
    hover(right, QEvent::HoverEnter, at);
    main->inq_main_mode()->set_active(false);
    hover(right, QEvent::HoverEnter, at);
    hover(right, QEvent::HoverLeave, at);
    main->inq_main_mode()->set_active(true);
    hover(right, QEvent::HoverLeave, at);
    EXPECT_EQ(log, QStringList({"MARKUP_FACE:enter", "MARKUP_FACE:leave"}));
}

// The drawers on a place's canvas are hovered and dragged through the controller before
// the mode sees each event; a drag ends after the mode has seen its release.
TEST_F(ControllerPlacesTest, OverlayHoverAndDragsThroughTheItem)
{
    // Image point (60, 40) is widget point (30, 20).
    auto* dot = new LoggingDot(QPointF(60, 40), &log);
    right->inq_canvas()->add_draw(dot);
    const QPointF on(30, 20);
    const QPointF off(150, 80);

    hover(right, QEvent::HoverMove, on);
    hover(right, QEvent::HoverMove, on + QPointF(1, 0));
    hover(right, QEvent::HoverMove, off);
    hover(right, QEvent::HoverMove, off + QPointF(1, 0));
    EXPECT_EQ(log, QStringList({"d:enter", "MARKUP_FACE:move", "MARKUP_FACE:move", "d:leave", "MARKUP_FACE:move",
                                "MARKUP_FACE:move"}));

    // The middle button drags without reaching the mode's press or release; moves with it
    // alone held do not move the drawer; its release ends the drag with a last position.
    log.clear();
    bool accepted = true;
    mouse(right, QEvent::MouseButtonPress, on, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier, &accepted);
    EXPECT_FALSE(accepted);
    mouse(right, QEvent::MouseMove, on + QPointF(10, 0), Qt::NoButton, Qt::MiddleButton);
    mouse(right, QEvent::MouseButtonRelease, on + QPointF(2, 3), Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(log, QStringList({"d:enter", "d:start", "MARKUP_FACE:move", "d:to", "d:end"}));
    EXPECT_EQ(dot->last_point, QPointF(64, 46));

    // Escape cancels a left-button drag: no end, and the next move hovers again.
    hover(right, QEvent::HoverMove, off);
    log.clear();
    mouse(right, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    mouse(right, QEvent::MouseMove, on + QPointF(4, 0), Qt::NoButton, Qt::LeftButton);
    key(right, QEvent::KeyPress, Qt::Key_Escape);
    mouse(right, QEvent::MouseButtonRelease, on + QPointF(4, 0), Qt::LeftButton, Qt::NoButton);
    hover(right, QEvent::HoverMove, on);
    EXPECT_EQ(log, QStringList({"d:enter", "d:start", "MARKUP_FACE:press", "d:to", "MARKUP_FACE:move",
                                "MARKUP_FACE:key-press", "d:cancel", "MARKUP_FACE:release", "d:enter",
                                "MARKUP_FACE:move"}));
    EXPECT_FALSE(right->inq_controller()->inq_dragging());

    // A left-button drag: the drawer takes each point before the mode, and the mode's
    // release still finds it grabbed; the drag ends after that.
    hover(right, QEvent::HoverMove, off);
    log.clear();
    mouse(right, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(right->inq_controller()->inq_grabbed_draw(), dot);
    mouse(right, QEvent::MouseMove, on + QPointF(4, 0), Qt::NoButton, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonRelease, on + QPointF(5, 1), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log, QStringList({"d:enter", "d:start", "MARKUP_FACE:press", "d:to", "MARKUP_FACE:move", "d:to",
                                "MARKUP_FACE:release", "d:end"}));
    EXPECT_EQ(dot->last_point, QPointF(70, 42));
    EXPECT_EQ(right->inq_controller()->inq_grabbed_draw(), nullptr);
}

// Ctrl-drag on the right canvas moves the picture with the pointer on every canvas; the
// hand cursors follow the order in which the button and Ctrl are let go.
TEST_F(ControllerPlacesTest, CtrlDragPansAllCanvasesWithTheHandCursors)
{
    const VRect start = visible(right);
    key(right, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(cursors(), 1);
    EXPECT_EQ(shown_cursor(), Qt::OpenHandCursor);
    mouse(right, QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(right->inq_controller()->inq_panning());
    EXPECT_EQ(cursors(), 2);
    EXPECT_EQ(shown_cursor(), Qt::ClosedHandCursor);
    mouse(right, QEvent::MouseMove, QPointF(120, 70), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    // 20 x 20 widget pixels at scale 0.5: the picture moves 40 x 40 image units with the
    // pointer, so the view moves the other way.
    const VRect moved(VPoint2D(start.centre.x - 40, start.centre.y - 40), start.width, start.height, 0);
    expect_rect(visible(right), moved);
    expect_rect(visible(left), moved);
    EXPECT_NEAR(visible(navigator).centre.x, moved.centre.x, 1e-6);
    EXPECT_NEAR(visible(navigator).centre.y, moved.centre.y, 1e-6);
    EXPECT_NEAR(visible(navigator).height, moved.height, 1e-6);
    // A right-button release does not end the pan.
    mouse(right, QEvent::MouseButtonRelease, QPointF(120, 70), Qt::RightButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(right->inq_controller()->inq_panning());
    mouse(right, QEvent::MouseButtonRelease, QPointF(120, 70), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_FALSE(right->inq_controller()->inq_panning());
    EXPECT_EQ(cursors(), 1);
    EXPECT_EQ(shown_cursor(), Qt::OpenHandCursor);
    key(right, QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(cursors(), 0);
    // Only the right-button release reached the mode.
    EXPECT_EQ(log.filter(QStringLiteral("MARKUP_FACE:")),
              QStringList({"MARKUP_FACE:key-press", "MARKUP_FACE:right-release", "MARKUP_FACE:key-release"}));

    // Ctrl let go first: the pan goes on, and the button's release restores the cursor.
    key(right, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    mouse(right, QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    key(right, QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_EQ(cursors(), 2);
    mouse(right, QEvent::MouseMove, QPointF(90, 50), Qt::NoButton, Qt::LeftButton);
    expect_rect(visible(right), VRect(VPoint2D(moved.centre.x + 20, moved.centre.y), start.width, start.height, 0));
    mouse(right, QEvent::MouseButtonRelease, QPointF(90, 50), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(cursors(), 0);
    EXPECT_FALSE(right->inq_controller()->inq_panning());
}

namespace {

QTouchEvent::TouchPoint touch_point(int id, QPointF start, QPointF now)
{
    QTouchEvent::TouchPoint p(id);
    p.setStartPos(start);
    p.setPos(now);
    p.setState(start == now ? Qt::TouchPointStationary : Qt::TouchPointMoved);
    return p;
}

void send_touch(QQuickItem* item, QEvent::Type type, const QList<QTouchEvent::TouchPoint>& points)
{
    QTouchEvent e(type, nullptr, Qt::NoModifier, Qt::TouchPointMoved, points);
    QCoreApplication::sendEvent(item, &e);
}

} // namespace

// Two fingers zoom about their midpoint (the image point under it stays put), three pan
// with their centroid; the first two-finger event and an unchanged spread do nothing.
TEST_F(ControllerPlacesTest, PinchZoomsAboutTheFingersAndThreeFingersPan)
{
    const VRect start = visible(right);
    const QPointF a(20, 30), b(60, 30);
    send_touch(right, QEvent::TouchBegin, {touch_point(0, a, a), touch_point(1, b, b)});
    send_touch(right, QEvent::TouchUpdate, {touch_point(0, a, a), touch_point(1, b, b)});
    expect_rect(visible(right), start);
    // The spread doubles about the same midpoint (40, 30).
    send_touch(right, QEvent::TouchUpdate, {touch_point(0, a, QPointF(0, 30)), touch_point(1, b, QPointF(80, 30))});
    send_touch(right, QEvent::TouchEnd, {touch_point(0, a, QPointF(0, 30)), touch_point(1, b, QPointF(80, 30))});
    // The image point under widget (40, 30) before the pinch, found by proportion.
    const double ux = start.inq_leftmost() + 40.0 / 300.0 * start.width;
    const double uy = start.inq_topmost() + 30.0 / 150.0 * start.height;
    const VRect zoomed = visible(right);
    EXPECT_NEAR(zoomed.width, start.width / 2, 1e-6);
    EXPECT_NEAR(zoomed.height, start.height / 2, 1e-6);
    EXPECT_NEAR(zoomed.inq_leftmost() + 40.0 / 300.0 * zoomed.width, ux, 1e-6);
    EXPECT_NEAR(zoomed.inq_topmost() + 30.0 / 150.0 * zoomed.height, uy, 1e-6);
    expect_rect(visible(left), zoomed);

    // Three fingers moving 10 right and 20 down drag the picture with them: at scale 1
    // now, the view moves 10 left and 20 up.
    const QPointF c(100, 60);
    send_touch(right, QEvent::TouchBegin, {touch_point(0, a, a), touch_point(1, b, b), touch_point(2, c, c)});
    const QPointF d(10, 20);
    send_touch(right, QEvent::TouchUpdate,
               {touch_point(0, a, a + d), touch_point(1, b, b + d), touch_point(2, c, c + d)});
    expect_rect(visible(right), VRect(VPoint2D(zoomed.centre.x - 10, zoomed.centre.y - 20), zoomed.width,
                                      zoomed.height, 0));
    expect_rect(visible(left), visible(right));
}

// With a project open, re-attaching asks the mode for its drawers again while it is
// inactive, after the canvas dropped the old ones; no grey fill is added. The only drawer
// listed again is the mode's ring round a fold, hidden while nothing folds.
TEST_F(ControllerPlacesTest, ReattachAsksTheModeForItsDrawersAgain)
{
    TorvaneCanvasController* controller = right->inq_controller();
    TorvaneModeBase* mode = main->inq_main_mode();
    right->inq_canvas()->add_draw(new LoggingDot(QPointF(10, 10), &log));
    controller->reattach();
    EXPECT_EQ(log, QStringList({"MARKUP_FACE:remove-draws", "MARKUP_FACE:add-draws(inactive)"}));
    EXPECT_TRUE(mode->inq_active());
    const std::vector<VQDraw*>& draws = right->inq_canvas()->inq_draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(dynamic_cast<VQCircleDraw*>(draws.front()), nullptr);
    EXPECT_FALSE(draws.front()->visible);

    log.clear();
    right->inq_canvas()->add_draw(new LoggingDot(QPointF(10, 10), &log));
    right->clear_overlay();
    EXPECT_EQ(log, QStringList({"MARKUP_FACE:remove-draws"}));
    EXPECT_TRUE(right->inq_canvas()->inq_draws().empty());

    // The rectangle is shown as given (its height fills the canvas), then re-attached.
    log.clear();
    controller->show_rect_and_reattach(VRect(VPoint2D(100, 100), 60, 40, 0));
    expect_rect(visible(right), VRect(VPoint2D(100, 100), 80, 40, 0));
    EXPECT_EQ(log, QStringList({"MARKUP_FACE:remove-draws", "MARKUP_FACE:add-draws(inactive)"}));
}

namespace {

// An editing mode whose before/after animation is a flag, counting the stops.
class AnimatedEditMode : public TorvaneModeEditBase
{
public:
    AnimatedEditMode(TorvaneMain* main_in, const QString& name_in) : TorvaneModeEditBase(main_in), name(name_in) {}
    QString inq_name() const override { return name; }
    void start_animation() override { animating = true; }
    void stop_animation() override
    {
        ++stops;
        TorvaneModeEditBase::stop_animation();
    }
    int stops = 0;

private:
    QString name;
};

} // namespace

// A press that reaches the image item (one the overlay ignores) stops the running
// before/after animation of an editing mode, and only then.
TEST_F(ControllerPlacesTest, PressOnTheImageItemStopsAnEditModesAnimation)
{
    struct Case
    {
        const char* mode;
        bool animating;
        bool receive;
        int stops;
    };
    const Case cases[] = {
        {"EDIT_SHAPE", true, true, 1},
        {"EDIT_SHAPE", false, true, 0},
        {"EDIT_SHAPE", true, false, 0},
        {"MARKUP_SHAPE", true, true, 0},
    };
    TorvaneImageCanvas* image = main->inq_right_image_canvas();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto* mode = new AnimatedEditMode(main.get(), QString::fromLatin1(c.mode));
        main->set_modes({mode});
        ASSERT_TRUE(main->set_mode(mode->inq_name(), true));
        if (c.animating)
            mode->start_animation();
        image->set_receive_mouse_events(c.receive);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
        QCoreApplication::sendEvent(image, &press);
        EXPECT_FALSE(press.isAccepted());
        EXPECT_EQ(mode->stops, c.stops);
        EXPECT_EQ(mode->inq_animating(), c.animating && c.stops == 0);
    }
}

// The view settings offered to modes, on the right canvas (300 x 150) showing the whole
// 600 x 300 photograph.
TEST_F(ControllerPlacesTest, FurtherViewSettings)
{
    TorvaneCanvasController* controller = right->inq_controller();
    VQCanvas* canvas = right->inq_canvas();
    const TorvaneImageCanvas* companion = main->inq_right_image_canvas();
    const ZGeneralPixelMap picture(240, 120, ZGeneralPixelMap::BGRA8);
    right->set_image(&picture, 1.0);
    ASSERT_EQ(companion->inq_pixmap().size(), QSize(240, 120));

    controller->show_companion_rect();
    expect_rect(visible(right), VRect(VPoint2D(120, 60), 240, 120, 0));
    controller->zoom_canvas(2.0);
    expect_rect(visible(right), VRect(VPoint2D(120, 60), 120, 60, 0));
    controller->show_image_rect();
    expect_rect(visible(right), VRect(VPoint2D(300, 150), 600, 300, 0));
    // The companion's picture may have been rendered anew for the view by now.
    const QSize shown = companion->inq_pixmap().size();
    controller->set_zoom_to_companion(4.0);
    expect_rect(visible(right), VRect(VPoint2D(300, 150), shown.width() / 4.0, shown.height() / 4.0, 0));
    controller->set_zoom(1.0);
    expect_rect(visible(right), VRect(VPoint2D(300, 150), 300, 150, 0));

    // An animated change runs towards the fitted view and leaves the current one for now.
    controller->animate_to_rect(VRect(VPoint2D(100, 50), 150, 75, 0));
    EXPECT_TRUE(canvas->is_view_animating());
    EXPECT_DOUBLE_EQ(canvas->inq_view_target().scale, 2.0);
    EXPECT_EQ(canvas->inq_view_target().centre, QPointF(100, 50));
    EXPECT_DOUBLE_EQ(canvas->inq_view().scale, 1.0);
    canvas->stop_view_animation();
}
