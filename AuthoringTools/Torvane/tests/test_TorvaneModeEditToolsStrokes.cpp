// Strokes of the warp tools mode in the real window on one person: a held expand brush is
// one undo entry that undoes and redoes the brush offsets exactly, drag rigid repairs only
// after resting, a revert stroke's undo brings back the bulge corrections it lowered,
// curve drags are one CommandToolsMoveCurve whose undo gives back the body the test copied,
// and joint drags of a pixel or less push nothing.
#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCircleCursor.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsMoveCurve.h"
#include "AuthoringTools/Torvane/Modes/CommandToolsWarp.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "AuthoringTools/Torvane/tests/ToolsWindowTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimeLine>
#include <QTransform>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <vector>

using BodySculpting::BodyModel;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using T = TorvaneModeEditTools;

namespace {

constexpr unsigned torso_set = 2;

bool same_points(const VPoint2DVec& a, const VPoint2DVec& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

class ToolsStrokeTest : public ToolsWindowFixture
{
protected:
    void SetUp() override
    {
        open_tools_window();
        if (HasFatalFailure())
            return;
        main->inq_undo_stack()->clear();
        main->inq_view_manager()->show_picture();
        wait_for_window_at_rest(window, main.get());
        tools->enter_event();
    }

    BodySculpting::BodyModelProject* project() const { return session->inq_project(); }
    const BodyModel& target() const { return *project()->inq_target_body_model(0); }
    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }
    VPoint2DVec offsets() const
    {
        return main->inq_image_manipulator()->inq_image_warper()->inq_image_meshes()->inq_brush_offsets();
    }
    VPoint2D torso_point() const
    {
        return target().inq_curve(torso_set)->inq_curve(0)->inq_spline_position(12.0);
    }
    // A bulge correction of eleven points along the body through the point, all of it
    // applied; its proportions.
    OrvixVisionLib::VArray add_full_correction(const VPoint2D& at) const
    {
        OrvixVisionLib::VContour line(false);
        OrvixVisionLib::VContour markup(false);
        for (int i = 0; i < 11; ++i) {
            line.append_point(VPoint2D(at.x, at.y - 50 + 10 * i));
            markup.append_point(VPoint2D(at.x - 4, at.y - 50 + 10 * i));
        }
        BodySculpting::BodyContours& record = project()->inq_target_body_model(0)->inq_contours();
        record.set_bulges(OrvixVisionLib::VContourVec(line), OrvixVisionLib::VContourVec(markup), {}, {});
        record.set_proportions(0, OrvixVisionLib::VArray::ones_array(1, 11, 1));
        return record.inq_proportions(0);
    }
    int torso_curve_number() const
    {
        int n = 0;
        for (unsigned s = 0; s < torso_set; ++s)
            n += target().inq_curve(s)->inq_no_curves();
        return n;
    }

    void send(QEvent::Type type, const VPoint2D& p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        send_to_right_canvas(window, *main, type, p, button, buttons);
    }
    // The pointer comes to rest over the point (the window takes the first move of all as
    // the pointer's arrival).
    void hover(const VPoint2D& p)
    {
        send(QEvent::MouseMove, VPoint2D(p.x + 1, p.y), Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    }
    void drag(const VPoint2D& from, const VPoint2D& to, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseMove, VPoint2D(from.x + 1, from.y), Qt::NoButton, Qt::NoButton);
        drag_on_right_canvas(window, *main, from, to, button);
    }
    // The right canvas once the window is at rest.
    QImage picture() const
    {
        wait_for_window_at_rest(window, main.get());
        return right_canvas_picture(window);
    }
    // Holds the button down where it was pressed until the held brush, stepping at every
    // tick of its time line however slow the run, has lowered the proportion its stroke
    // stands on (at the middle of the first outline) below `below`.
    void hold_until_lowered(double below)
    {
        const auto lowered = [this, below] {
            const BodySculpting::BodyContours& now = project()->inq_target_body_model(0)->inq_contours();
            return now.inq_no_contours() > 0 && now.inq_proportions(0).inq_no_elements() == 11 &&
                   now.inq_proportions(0)(5) < below;
        };
        EXPECT_TRUE(QTest::qWaitFor(lowered, 60000)) << "the held brush never lowered the proportion";
    }
};

} // namespace

// Holding expand still for a second steps at every tick of the time line, all in one undo
// entry; undo gives back the brush offsets of before the press exactly, redo those after
// the last step; the picture changes around the brush only while the stroke stands.
TEST_F(ToolsStrokeTest, HeldExpandIsOneUndoEntry)
{
    tools->set_expand_tool();
    const VPoint2D at = torso_point();
    const VPoint2DVec before = offsets();
    const QImage before_picture = picture();
    hover(at);
    ASSERT_TRUE(tools->inq_circle_cursor()->inq_centre().valid);
    EXPECT_NEAR(tools->inq_circle_cursor()->inq_centre().x, at.x, 2.0) << "within a widget pixel";
    save_test_picture(picture(), "tools_expand_cursor");
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Held until the brush has stepped, and stepped again while still held, however slow
    // the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !same_points(offsets(), before); }, 60000)) << "no step while held";
    const VPoint2DVec first_step = offsets();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !same_points(offsets(), first_step); }, 60000))
        << "no second step while held";
    // And until the picture around the brush shows it.
    const QRect near = right_canvas_rect_of(window, *main, QRectF(at.x - 15, at.y - 15, 30, 30));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return changed_fraction(before_picture, right_canvas_picture(window), near) > 0.2; }, 60000))
        << "the held brush never changed the picture around it";
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tools->inq_hold_time_line()->state(), QTimeLine::NotRunning);
    EXPECT_EQ(tools->inq_hold_time_line()->duration(), T::hold_milliseconds + 1);

    ASSERT_EQ(undo_stack()->count(), 1);
    const auto* stroke = dynamic_cast<const CommandToolsWarp*>(undo_stack()->command(0));
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->id(), 17);
    EXPECT_EQ(stroke->inq_tool(), T::expand_tool);
    const VPoint2DVec after = offsets();
    EXPECT_FALSE(same_points(before, after));
    EXPECT_TRUE(same_points(stroke->inq_offsets_before(), before));
    EXPECT_TRUE(same_points(stroke->inq_offsets_after(), after));
    const QImage after_picture = picture();
    save_test_picture(after_picture, "tools_expand_held");
    const QRect border = right_canvas_rect_of(window, *main, QRectF(1150, 0, 50, 700));
    EXPECT_GT(changed_fraction(before_picture, after_picture, near), 0.2);
    EXPECT_LT(changed_fraction(before_picture, after_picture, border), 0.005);

    main->undo();
    EXPECT_TRUE(same_points(offsets(), before));
    main->redo();
    EXPECT_TRUE(same_points(offsets(), after));
}

// Drag rigid moves with the pointer, then waits: a tick at 200 ms of rest or sooner does
// nothing, a later one repairs (the brush offsets change without a move).
TEST_F(ToolsStrokeTest, DragRigidRepairsOnlyAfterResting)
{
    tools->set_drag_rigid_tool();
    tools->set_brush_size_from_qml(std::log10(0.8));
    const VPoint2D from = torso_point();
    const VPoint2D to(from.x + 30, from.y);
    hover(from);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QTimeLine* hold = tools->inq_hold_time_line();
    hold->setPaused(true);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    // The move restarted the wait.
    ASSERT_EQ(hold->state(), QTimeLine::Running);
    hold->setPaused(true);
    const VPoint2DVec moved = offsets();
    for (int ms : {20, 100, 200}) {
        hold->setCurrentTime(ms);
        EXPECT_TRUE(same_points(offsets(), moved)) << ms << " ms";
    }
    hold->setCurrentTime(240);
    EXPECT_FALSE(same_points(offsets(), moved)) << "the rigid repair after resting";
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(undo_stack()->count(), 1);
}

// A revert stroke over a bulge correction lowers its proportions; its undo brings them
// back, its redo lowers them again.
TEST_F(ToolsStrokeTest, UndoingARevertStrokeBringsBackTheProportions)
{
    const VPoint2D at = torso_point();
    const OrvixVisionLib::VArray full = add_full_correction(at);

    tools->set_revert_tool();
    hover(at);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    hold_until_lowered(0.96);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(undo_stack()->count(), 1);
    const auto lowered = [this] { return project()->inq_target_body_model(0)->inq_contours().inq_proportions(0); };
    ASSERT_EQ(lowered().inq_no_elements(), 11);
    EXPECT_LT(lowered()(5), 0.96) << "lowered where the brush stood";
    const OrvixVisionLib::VArray after = lowered();
    main->undo();
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(lowered()(i), full(i)) << i;
    main->redo();
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(lowered()(i), after(i)) << i;
}

// The same stroke made with the shape section off: its step switches the shape section on
// before putting its body in place (switching rebuilds the body from the sliders), so the
// lowered proportions hold through redo; undo switches it back off and gives back the full
// proportions.
TEST_F(ToolsStrokeTest, RevertStrokeWithTheShapeSectionOffKeepsItsBody)
{
    tools->set_shape_section_on(false);
    ASSERT_FALSE(tools->inq_shape_mode()->inq_section_on());
    const VPoint2D at = torso_point();
    add_full_correction(at);

    tools->set_revert_tool();
    hover(at);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    hold_until_lowered(0.96);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(undo_stack()->count(), 1);
    const auto proportion = [this] {
        const BodySculpting::BodyContours& now = project()->inq_target_body_model(0)->inq_contours();
        return now.inq_no_contours() > 0 && now.inq_proportions(0).inq_no_elements() == 11 ? now.inq_proportions(0)(5)
                                                                                           : -1.0;
    };
    EXPECT_TRUE(tools->inq_shape_mode()->inq_section_on());
    const double lowered = proportion();
    EXPECT_GE(lowered, 0.0);
    EXPECT_LT(lowered, 0.96);
    main->undo();
    EXPECT_FALSE(tools->inq_shape_mode()->inq_section_on());
    EXPECT_EQ(proportion(), 1.0);
    main->redo();
    EXPECT_TRUE(tools->inq_shape_mode()->inq_section_on());
    EXPECT_EQ(proportion(), lowered);
}

// A left-button curve drag with "edit body" is one CommandToolsMoveCurve and tells the
// interface curveMoved; its undo gives back the body the test copied. A right-button drag
// (the partner's local fit) pushes its own command but tells nothing.
TEST_F(ToolsStrokeTest, CurveDragIsOneCommandAndUndoes)
{
    tools->set_curves_tool();
    tools->enter_event();
    const std::size_t n = static_cast<std::size_t>(torso_curve_number());
    ASSERT_LT(n, tools->inq_curve_draws().size());
    ASSERT_TRUE(tools->inq_curve_draws()[n]->visible);
    save_test_picture(picture(), "tools_curves_shown");
    const std::vector<double> copy = vector_of(target());
    const VPoint2D from = torso_point();
    const VPoint2D to(from.x + (from.x < 600 ? -20 : 20), from.y);
    QSignalSpy moved(tools, &TorvaneModeEditTools::curveMoved);
    drag(from, to);
    ASSERT_EQ(undo_stack()->count(), 1);
    const auto* command = dynamic_cast<const CommandToolsMoveCurve*>(undo_stack()->command(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->id(), 38);
    EXPECT_EQ(moved.count(), 1);
    const std::vector<double> dragged = vector_of(target());
    double change = 0.0;
    for (std::size_t i = 0; i < copy.size(); ++i)
        change = std::max(change, std::abs(dragged[i] - copy[i]));
    EXPECT_GT(change, 1.0) << "the body followed the drag";
    save_test_picture(picture(), "tools_curve_dragged");

    main->undo();
    EXPECT_EQ(vector_of(target()), copy);
    main->redo();
    EXPECT_EQ(vector_of(target()), dragged);

    // The right button: the drag happens, the interface hears nothing.
    drag(from, to, Qt::RightButton);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(tools->inq_current_tool(), T::edit_body_tool);
}

// A joint dragged by a pixel or less leaves the body alone and pushes nothing.
TEST_F(ToolsStrokeTest, TinyJointDragPushesNothing)
{
    tools->set_curves_tool();
    tools->enter_event();
    const std::vector<double> copy = vector_of(target());
    const VPoint2D elbow = target().inq_skeleton().inq_vertex_position(OrvixVisionLib::VString("left_elbow"));
    ASSERT_TRUE(elbow.valid);
    drag(elbow, VPoint2D(elbow.x + 0.6, elbow.y));
    EXPECT_EQ(undo_stack()->count(), 0);
    EXPECT_EQ(vector_of(target()), copy);

    // A real drag is one step.
    drag(elbow, VPoint2D(elbow.x + 25, elbow.y - 10));
    EXPECT_EQ(undo_stack()->count(), 1);
    EXPECT_NE(vector_of(target()), copy);
    main->undo();
    EXPECT_EQ(vector_of(target()), copy);
}

// A drag press moves nothing (the drag has not gone anywhere yet) but is a step: it
// switches the section on, and its undo switches it back off, telling the interface.
TEST_F(ToolsStrokeTest, WarpStepSwitchesTheSectionOnAndUndoRestoresIt)
{
    tools->set_section_on(false);
    ASSERT_FALSE(tools->inq_section_on());
    QSignalSpy told(main->inq_signals(), &TorvaneSignals::setSectionOn);
    tools->set_drag_tool();
    const VPoint2D at = torso_point();
    hover(at);
    BodySculpting::ImageWarper* warper = main->inq_image_manipulator()->inq_image_warper();
    warper->update_warp();
    const VPoint2DVec before = warper->inq_image_meshes()->inq_final_vertices();
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(undo_stack()->count(), 1);
    // A drag from the cursor to itself: the picture's mesh stays where it was, but for the
    // rounding of the bodies and offsets the dab leaves as the project file keeps them (in
    // single precision: a few millionths of a pixel here).
    const VPoint2DVec after = warper->inq_image_meshes()->inq_final_vertices();
    ASSERT_EQ(after.size(), before.size());
    ASSERT_GT(before.size(), 0);
    double moved = 0.0;
    for (int i = 0; i < before.size(); ++i)
        moved = std::max(moved, before[i].inq_dist(after[i]));
    EXPECT_LT(moved, 1e-4);
    EXPECT_TRUE(tools->inq_section_on());
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.last().at(0).toString(), QStringLiteral("shape tools"));
    EXPECT_TRUE(told.last().at(1).toBool());
    main->undo();
    EXPECT_FALSE(tools->inq_section_on());
    EXPECT_FALSE(told.last().at(1).toBool());
    main->redo();
    EXPECT_TRUE(tools->inq_section_on());
}

// Over a busy photograph (small squares of light and dark) the curves the C key shows with
// a brush stand out: along every shown curve the picture differs from the same view
// without curves by far more than a half-transparent line could (it would move a pixel at
// most half way to the curve's colour).
TEST_F(ToolsStrokeTest, CurvesStandOutOverABusyPhotograph)
{
    tools->set_expand_tool();
    tools->enter_event();
    const QImage without = picture();
    QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    tools->key_press_event(&c);
    const QImage with = picture();
    ASSERT_EQ(with.size(), without.size());

    const QTransform view = main->inq_right_canvas()->inq_canvas()->inq_transform();
    const BodyModel& body = target();
    std::vector<int> contrasts;
    int shown = 0;
    std::size_t i = 0;
    for (const BodySculpting::BodyCurveSet* set : body.inq_curve_sets())
        for (const BodySculpting::BodyCurve* curve : set->inq_curves()) {
            ASSERT_LT(i, tools->inq_curve_draws().size());
            const TorvaneDrawCurveSpline* draw = tools->inq_curve_draws()[i++];
            if (!draw->visible)
                continue;
            ++shown;
            for (double t = 0.25; t < curve->inq_no_splines() - 0.25; t += 0.25) {
                if (!draw->partition.inq_value(t))
                    continue;
                const VPoint2D p = curve->inq_spline_position(t);
                const QPointF at = view.map(QPointF(p.x, p.y));
                const int x0 = int(std::lround(at.x())), y0 = int(std::lround(at.y()));
                if (x0 < 2 || y0 < 2 || x0 >= with.width() - 2 || y0 >= with.height() - 2)
                    continue;
                // The strongest change in the pixels the line's pens cover.
                int most = 0;
                for (int y = y0 - 1; y <= y0 + 1; ++y)
                    for (int x = x0 - 1; x <= x0 + 1; ++x) {
                        const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
                        most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                         std::abs(qBlue(a) - qBlue(b))});
                    }
                contrasts.push_back(most);
            }
        }
    ASSERT_GT(shown, 0) << "C shows the curves";
    ASSERT_GT(contrasts.size(), 50u);
    std::sort(contrasts.begin(), contrasts.end());
    const int median = contrasts[contrasts.size() / 2];
    const int low = contrasts[contrasts.size() / 10];
    // Measured: half-transparent curves give a median of about 100 and a tenth of about 50.
    EXPECT_GT(median, 130);
    EXPECT_GT(low, 70);

    // Enlarged, a stretch of the torso's curves.
    const QPointF torso = view.map(QPointF(torso_point().x, torso_point().y));
    const QRect crop = QRect(int(torso.x()) - 60, int(torso.y()) - 45, 120, 90).intersected(with.rect());
    save_test_picture(with.copy(crop).scaled(crop.size() * 4), "tools_curves_busy_photograph");
}
