// Curve drags in the shape section, in the real window: a plain drag fits the curve through
// the pointer and re-warps the photograph near it only, one undo step that undoes and
// redoes pixel for pixel; a drag with Shift held moves the curve only within the local
// radius; tiny drags and presses away from the curves change nothing; the local radius
// from the tools mode's table.
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/VQCanvas.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawCurveSpline.h"
#include "AuthoringTools/Torvane/Modes/CommandShapeConstrainCurve.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/tests/MainWindowTestSupport.h"
#include "AuthoringTools/Torvane/tests/PersonPhotographTestSupport.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <vector>

using BodySculpting::apply_shape_sliders;
using BodySculpting::BodyCurve;
using BodySculpting::BodyModel;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VString;

namespace {

// The torso set and its first curve, which runs beside the spine on its left.
constexpr unsigned torso_set = 2;
constexpr unsigned torso_curve = 0;

double max_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = a.size() == b.size() ? 0.0 : 1e30;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The curve's nearest approach to a point, over a dense sampling of its spline.
double distance_to_curve(const BodyCurve& curve, const VPoint2D& p)
{
    const int n = curve.inq_no_splines();
    double nearest = 1e30;
    for (int i = 0; i <= 200 * n; ++i)
        nearest = std::min(nearest, curve.inq_spline_position(i / 200.0).inq_dist(p));
    return nearest;
}

const BodyCurve& torso_curve_of(const BodyModel& model)
{
    return *model.inq_curve(torso_set)->inq_curve(torso_curve);
}

// The number of the torso curve among the person's curves, as the drawers count them.
int torso_curve_number(const BodyModel& model)
{
    int n = 0;
    for (unsigned s = 0; s < torso_set; ++s)
        n += model.inq_curve(s)->inq_no_curves();
    return n + static_cast<int>(torso_curve);
}

// One person on the photograph, the shape mode current in the real window, the whole
// picture shown.
class ShapeCurveDragTest : public SessionFixture
{
protected:
    static void SetUpTestSuite() { prepare_main_window_types(); }

    void SetUp() override
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        window = open_main_window(*engine, main.get(), qml_warnings);
        ASSERT_NE(window, nullptr) << qml_warnings.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(squares_photograph().save(path("squares.png")));
        ASSERT_TRUE(session->open(url("squares.png")));
        session->inq_project()->replace_body_models(*fitted_model());
        session->inq_project()->reset_target_body_models(true);
        session->set_current_person(0);
        main->init_modes_for_project();
        ASSERT_TRUE(main->set_mode(QStringLiteral("EDIT_SHAPE"), true));
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode_by_name(QStringLiteral("EDIT_SHAPE")));
        ASSERT_NE(shape, nullptr);
        main->inq_undo_stack()->clear();
        main->inq_view_manager()->show_picture();
        settle();
    }
    void TearDown() override { engine.reset(); }

    const BodyModel& original() const { return *session->inq_project()->inq_body_model(0); }
    const BodyModel& target() const { return *session->inq_project()->inq_target_body_model(0); }
    QUndoStack* undo_stack() const { return main->inq_undo_stack(); }

    // Lets the views settle and a waiting re-warp run and paint.
    void settle() { wait_for_window_at_rest(window, main.get()); }

    QImage right_canvas_picture() const { return ::right_canvas_picture(window); }
    QRect canvas_rect_of(const QRectF& image_rect) const { return right_canvas_rect_of(window, *main, image_rect); }

    void send(QEvent::Type type, const VPoint2D& p, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers)
    {
        send_to_right_canvas(window, *main, type, p, button, buttons, modifiers);
    }

    // Shows or hides the curves ('C').
    void toggle_curves()
    {
        main->passKeyStrokeFromQML(Qt::Key_C, true);
        main->passKeyStrokeFromQML(Qt::Key_C, false);
        settle();
    }

    // A left-button drag from one image point to another, the modifiers held throughout.
    void drag(const VPoint2D& from, const VPoint2D& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        drag_on_right_canvas(window, *main, from, to, Qt::LeftButton, modifiers);
    }

    // The last usage record of the event, or null.
    const TorvaneSessionInfoRecord* last_event(const char* name, int* index = nullptr) const
    {
        const TorvaneSessionInfo* info = main->inq_session_info();
        for (int i = info->inq_event_count() - 1; i >= 0; --i)
            if (info->inq_event_names()[static_cast<std::size_t>(info->inq_events()[static_cast<std::size_t>(i)].kind)] ==
                VString(name)) {
                if (index != nullptr)
                    *index = i;
                return &info->inq_events()[static_cast<std::size_t>(i)];
            }
        return nullptr;
    }

    // A point on the torso curve at its middle knot, and the point the given distance
    // further from the spine.
    VPoint2D torso_point() const { return torso_curve_of(target()).inq_spline_position(12.0); }
    VPoint2D outward(const VPoint2D& p, double by) const { return VPoint2D(p.x + (p.x < 200 ? -by : by), p.y); }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QStringList qml_warnings;
    TorvaneModeEditShape* shape = nullptr;
};

} // namespace

// A plain drag fits the curve through the pointer as one undo step, re-warping the picture
// near the curve and not at the far border; undo and redo give the pictures back pixel
// for pixel; the usage log has both the steps and the command; a slider afterwards
// applies on top of the dragged body; a markup change drops the drag.
TEST_F(ShapeCurveDragTest, GlobalDragPutsTheCurveUnderThePointer)
{
    const QImage before = right_canvas_picture();
    const VPoint2D from = torso_point();
    const VPoint2D to = outward(from, 20.0);
    const std::vector<double> original_vector = vector_of(original());
    toggle_curves();
    ASSERT_TRUE(shape->inq_curve_draws()[static_cast<std::size_t>(torso_curve_number(target()))]->visible);
    save_test_picture(right_canvas_picture(), "curve_drag_curves_shown");
    drag(from, to);
    EXPECT_FALSE(shape->is_dragging_curve());
    ASSERT_EQ(undo_stack()->count(), 1);
    const auto* command = dynamic_cast<const CommandShapeConstrainCurve*>(undo_stack()->command(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->inq_curve(), torso_curve_number(target()));
    const VPoint2D pointer = command->inq_position();
    EXPECT_LT(pointer.inq_dist(to), 0.01);
    settle();
    save_test_picture(right_canvas_picture(), "curve_drag_global_with_curves");

    // The curve passes under the pointer; the snapshot holds the body before the drag.
    EXPECT_LT(distance_to_curve(torso_curve_of(target()), pointer), 1.0);
    EXPECT_GT(distance_to_curve(torso_curve_of(original()), pointer), 18.0);
    EXPECT_LT(max_difference(vector_of(*shape->inq_body_model_snapshot().inq(0)), original_vector), 1e-9);

    int index = -1;
    ASSERT_NE(last_event("CurveSet"), nullptr);
    ASSERT_NE(last_event("ConstrainCurve", &index), nullptr);
    const TorvaneSessionInfo* info = main->inq_session_info();
    EXPECT_EQ(info->inq_event_value(index, VString("CurveNo")), torso_curve_number(target()));
    EXPECT_NEAR(info->inq_event_value(index, VString("x")), pointer.x, 1e-3);
    EXPECT_NEAR(info->inq_event_value(index, VString("y")), pointer.y, 1e-3);
    EXPECT_EQ(last_event("LocalCurveSet"), nullptr);

    toggle_curves();
    const QImage after = right_canvas_picture();
    save_test_picture(before, "curve_drag_before");
    save_test_picture(after, "curve_drag_global");
    const QRect near_curve = canvas_rect_of(QRectF(std::min(from.x, to.x) - 5, from.y - 15, 30, 30));
    const QRect around = canvas_rect_of(QRectF(from.x - 80, from.y - 80, 160, 160));
    save_test_picture(before.copy(around).scaled(around.size() * 3), "curve_drag_before_zoomed");
    save_test_picture(after.copy(around).scaled(around.size() * 3), "curve_drag_global_zoomed");
    const QRect border = canvas_rect_of(QRectF(1170, 0, 30, 700));
    EXPECT_GT(changed_fraction(before, after, near_curve), 0.2);
    // A global drag moves the whole side of the outline along (20 units at the pointer):
    // at the far border the warp's pull has faded, though the sharp block edges of the
    // photograph still show a trace of it.
    EXPECT_LT(changed_fraction(before, after, border), 0.06);

    main->undo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), before), 0);
    EXPECT_LT(max_difference(vector_of(target()), original_vector), 1e-9);
    main->redo();
    settle();
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), after), 0);

    // A slider reshapes the dragged body: the curve keeps the drag's displacement beside
    // what the slider alone makes of the undragged body.
    shape->move_slider(QStringLiteral("waist"), 0.5);
    settle();
    EXPECT_EQ(undo_stack()->count(), 2);
    BodyModel slid(original());
    apply_shape_sliders(original(), slid, shape->inq_slider_values());
    const VPoint2D slid_point = torso_curve_of(slid).inq_spline_position(12.0);
    EXPECT_GT(slid_point.inq_dist(from), 3.0) << "the waist slider moves the curve";
    EXPECT_GT(torso_curve_of(target()).inq_spline_position(12.0).inq_dist(slid_point), 10.0);
    // The waist widens: the dragged knot now stands beyond the pointer, away from the spine.
    const double spine_x = original().inq_skeleton().inq_vertex_position(9u).x;
    EXPECT_GT(std::abs(torso_curve_of(target()).inq_spline_position(12.0).x - spine_x), std::abs(pointer.x - spine_x) + 2.0);
    EXPECT_GT(max_channel_difference(right_canvas_picture(), after), 0);

    // A markup change keeps the drag, carried onto the corrected markup (unchanged here)
    // as the change it made to the body.
    const VPoint2D dragged_knot = torso_curve_of(*shape->inq_shape_base(0)).inq_spline_position(12.0);
    shape->update_for_markup_changes(false, false, false, true, false);
    ASSERT_NE(shape->inq_shape_base(0), &original());
    EXPECT_LT(torso_curve_of(*shape->inq_shape_base(0)).inq_spline_position(12.0).inq_dist(dragged_knot), 0.5);
}

// A drag with Shift held moves the set's curves only within the local radius of the
// grabbed point: every knot beyond it keeps its place exactly, the rest of the curve
// beyond it stays within a fraction of a pixel, the knots next to the grab follow the
// pointer most of the way, and the other curve sets do not move.
TEST_F(ShapeCurveDragTest, LocalDragMovesTheCurveOnlyWithinTheRadius)
{
    const auto* tools = qobject_cast<const TorvaneModeEditTools*>(main->inq_mode_by_name(QStringLiteral("EDIT_TOOLS")));
    ASSERT_NE(tools, nullptr);
    const double radius = tools->inq_local_curve_radius();
    ASSERT_NEAR(radius, 25.0, 1e-9);
    const VPoint2D from = torso_point();
    const VPoint2D to = outward(from, 12.0);
    toggle_curves();
    drag(from, to, Qt::ShiftModifier);
    ASSERT_EQ(undo_stack()->count(), 1);
    settle();
    save_test_picture(right_canvas_picture(), "curve_drag_local_with_curves");

    int index = -1;
    ASSERT_NE(last_event("LocalCurveSet", &index), nullptr);
    EXPECT_EQ(main->inq_session_info()->inq_event_value(index, VString("radius")), radius);
    EXPECT_EQ(main->inq_session_info()->inq_event_value(index, VString("CurveNo")), torso_curve_number(target()));
    EXPECT_EQ(last_event("CurveSet"), nullptr);

    int inside = 0;
    for (unsigned s = 0; s < static_cast<unsigned>(original().inq_no_curves()); ++s)
        for (unsigned c = 0; c < static_cast<unsigned>(original().inq_curve(s)->inq_no_curves()); ++c) {
            const BodyCurve& was = *original().inq_curve(s)->inq_curve(c);
            const BodyCurve& now = *target().inq_curve(s)->inq_curve(c);
            for (int k = 0; k <= was.inq_no_splines(); ++k) {
                const VPoint2D p = was.inq_spline_position(k);
                const double moved = now.inq_spline_position(k).inq_dist(p);
                if (s != torso_set || p.inq_dist(from) >= radius)
                    EXPECT_LT(moved, 1e-6) << "set " << s << " curve " << c << " knot " << k;
                else
                    inside += moved > 0.5 ? 1 : 0;
            }
            // Between the knots, one knot spacing (8 units) beyond the radius.
            for (int i = 0; i <= 20 * was.inq_no_splines(); ++i) {
                const VPoint2D p = was.inq_spline_position(i / 20.0);
                if (s != torso_set || p.inq_dist(from) >= radius + 8.0)
                    EXPECT_LT(now.inq_spline_position(i / 20.0).inq_dist(p), 0.25)
                        << "set " << s << " curve " << c << " at " << i / 20.0;
            }
        }
    // The knots within the radius on both sides of the grab moved.
    EXPECT_GE(inside, 3);
    // The knot at the grab comes most of the way to the pointer.
    EXPECT_GT(torso_curve_of(target()).inq_spline_position(12.0).inq_dist(from), 0.8 * to.inq_dist(from));
    EXPECT_LT(distance_to_curve(torso_curve_of(target()), to), 0.2 * to.inq_dist(from));

    main->undo();
    settle();
    EXPECT_LT(max_difference(vector_of(target()), vector_of(original())), 1e-9);
}

// On a body the waist slider has widened, a plain and a Shift drag alike leave the curve
// under the pointer: the drag reshapes the body the slider widens, by what the pointer
// asks after the widening.
TEST_F(ShapeCurveDragTest, DragOverASliderFollowsThePointer)
{
    shape->move_slider(QStringLiteral("waist"), 0.6);
    settle();
    const VPoint2D from = torso_point();
    ASSERT_GT(from.inq_dist(torso_curve_of(original()).inq_spline_position(12.0)), 5.0) << "the slider widens the waist";
    toggle_curves();
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        const VPoint2D to = outward(torso_point(), 10.0);
        const int steps = undo_stack()->count();
        drag(torso_point(), to, modifiers);
        ASSERT_EQ(undo_stack()->count(), steps + 1);
        settle();
        EXPECT_LT(distance_to_curve(torso_curve_of(target()), to), 1.0) << "Shift: " << (modifiers != Qt::NoModifier);
    }
    save_test_picture(right_canvas_picture(), "curve_drag_over_slider");
}

// A press on the curve released where it was or less than an image unit away, and a drag
// that begins away from every curve, push nothing and leave the body as it was.
TEST_F(ShapeCurveDragTest, TinyDragsPushNothing)
{
    const VPoint2D on_curve = torso_point();
    toggle_curves();
    struct Case
    {
        VPoint2D press;
        VPoint2D release;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {{on_curve, on_curve, Qt::NoModifier},
                          {on_curve, VPoint2D(on_curve.x + 0.6, on_curve.y), Qt::NoModifier},
                          {on_curve, VPoint2D(on_curve.x, on_curve.y + 0.6), Qt::ShiftModifier},
                          {VPoint2D(700, 300), VPoint2D(760, 330), Qt::NoModifier}};
    const std::vector<double> unchanged = vector_of(original());
    for (const Case& c : cases) {
        drag(c.press, c.release, c.modifiers);
        settle();
        EXPECT_FALSE(shape->is_dragging_curve());
        EXPECT_EQ(undo_stack()->count(), 0);
        EXPECT_LT(max_difference(vector_of(target()), unchanged), 1e-9);
    }
}

// Escape during a curve or a joint drag puts the body back as it was at the press; moves
// with the button still held do not take the drag up again, and the release that follows
// makes no undo step.
TEST_F(ShapeCurveDragTest, EscapeGivesUpADragUnderWay)
{
    toggle_curves();
    main->passKeyStrokeFromQML(Qt::Key_S, true);
    main->passKeyStrokeFromQML(Qt::Key_S, false);
    settle();
    const VPoint2D elbow = target().inq_skeleton().inq_vertex_position(4u);
    const VPoint2D curve_point = torso_point();
    const struct
    {
        VPoint2D from;
        VPoint2D to;
        bool joint;
    } cases[] = {{curve_point, outward(curve_point, 20.0), false}, {elbow, VPoint2D(elbow.x + 30, elbow.y + 5), true}};
    const std::vector<double> unchanged = vector_of(original());
    for (const auto& c : cases) {
        send(QEvent::MouseMove, c.from, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        send(QEvent::MouseButtonPress, c.from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        send(QEvent::MouseMove, c.to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        settle();
        EXPECT_EQ(shape->is_dragging_joint(), c.joint);
        EXPECT_EQ(shape->is_dragging_curve(), !c.joint);
        EXPECT_GT(max_difference(vector_of(target()), unchanged), 0.05) << "the drag reshapes the body while it runs";
        // The key as the workspace hands it on, past the canvas controller.
        main->passKeyStrokeFromQML(Qt::Key_Escape, true);
        main->passKeyStrokeFromQML(Qt::Key_Escape, false);
        EXPECT_FALSE(shape->is_dragging_joint());
        EXPECT_FALSE(shape->is_dragging_curve());
        const VPoint2D further(c.to.x + 15, c.to.y + 10);
        send(QEvent::MouseMove, further, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        settle();
        EXPECT_FALSE(shape->is_dragging_joint());
        EXPECT_FALSE(shape->is_dragging_curve());
        EXPECT_LT(max_difference(vector_of(target()), unchanged), 1e-9) << "joint: " << c.joint;
        send(QEvent::MouseButtonRelease, further, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        settle();
        EXPECT_EQ(undo_stack()->count(), 0);
        EXPECT_LT(max_difference(vector_of(target()), unchanged), 1e-9) << "joint: " << c.joint;
    }
}

// The local curve radius: 50 without a project or a person; otherwise the relative size of
// "edit body local" (0.5 at construction) times the width of the current person's face
// box, which the skeleton spans from forehead to chin (50 units for this person).
TEST_F(ShapeCurveDragTest, LocalCurveRadiusFollowsTheFaceWidth)
{
    auto* tools = qobject_cast<TorvaneModeEditTools*>(main->inq_mode_by_name(QStringLiteral("EDIT_TOOLS")));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->inq_current_tool(), TorvaneModeEditTools::edit_body_tool);
    EXPECT_DOUBLE_EQ(tools->inq_tool_relative_radius(), 0.5);
    const VPoint2D forehead = original().inq_skeleton().inq_vertex_position(0u);
    const VPoint2D chin = original().inq_skeleton().inq_vertex_position(1u);
    EXPECT_NEAR(tools->inq_local_curve_radius(), 0.5 * forehead.inq_dist(chin), 1e-9);

    session->inq_project()->inq_body_models()->clear();
    EXPECT_EQ(tools->inq_local_curve_radius(), 50.0);
    session->close();
    EXPECT_EQ(tools->inq_local_curve_radius(), 50.0);
}
