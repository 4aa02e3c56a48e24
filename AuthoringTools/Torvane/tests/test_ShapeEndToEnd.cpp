// The shape section reached the way a user reaches it: a drawn photograph marked up by hand
// in the real main window (the walk of MarkupWalkTestSupport.h), the markup finished, then
// the body reshaped with a slider dragged by the mouse, undone and redone, the section
// switched off and on, the project saved and opened again; and the keys that show the
// curves, the skeleton and the photograph as it came. Every picture compared is the right
// canvas as the window shows it, grabbed for a look by eye (TORVANE_TEST_PICTURES). Runs
// on any Qt platform; the build also runs it on an X server of its own (Xvfb).
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"

#include "AuthoringTools/Torvane/Draw/TorvaneDrawSkeletonEdit.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

namespace {

// Image rectangles of the drawn figure: the waist with the dress around it, and the
// strips of wall along the photograph's left and right edges, far from the body.
const QRectF waist_area(170, 230, 140, 110);
const QRectF left_wall(0, 0, 40, photo_height);
const QRectF right_wall(photo_width - 40, 0, 40, photo_height);

class ShapeEndToEnd : public MarkupWindowFixture
{
protected:
    // The hand markup, finished into the shape section.
    void reach_shape_section()
    {
        MarkupWalk walk;
        ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk));
        // The shape section's switch is not offered before the section is opened.
        QQuickItem* section_switch = find_item(QStringLiteral("section_switch_shape"));
        ASSERT_NE(section_switch, nullptr);
        EXPECT_FALSE(section_switch->isVisible());
        ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape());
        shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        ASSERT_NE(shape, nullptr);
        ASSERT_TRUE(settle_shape());
    }

    // Until the views rest, no re-warp waits and the canvas has painted it.
    bool settle_shape() { return settle() && wait_for_window_at_rest(window, main.get()); }

    QImage right_canvas_picture() const { return ::right_canvas_picture(window); }
    QRect canvas_rect_of(const QRectF& image) const { return right_canvas_rect_of(window, *main, image); }

    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    // Presses the slider's handle (in its middle at value 0) and drags it by the fraction
    // of its width, in four moves.
    void drag_slider(QQuickItem* slider, double fraction) { drag_slider_from_middle(window, slider, fraction); }

    // The pointer over the wall at the photograph's top-left corner: the right canvas has
    // the keys, nothing of the body is under the pointer.
    void point_at_wall()
    {
        QTest::mouseMove(window, window_point(QPointF(15, 15)));
        wait_for_window_at_rest(window, main.get());
    }

    void key_click(Qt::Key key)
    {
        QTest::keyClick(window, key);
        wait_for_window_at_rest(window, main.get());
    }

    // The waist slider's value as its row shows it.
    QString value_shown() const
    {
        const QQuickItem* text = find_item(QStringLiteral("shape_value_waist"));
        return text != nullptr ? text->property("text").toString() : QString();
    }

    TorvaneModeEditShape* shape = nullptr;
};

} // namespace

// The shape section opens on the whole photograph. The waist slider dragged with the mouse
// re-warps the right canvas on the body and nowhere near the photograph's edges, as one
// undo step; undo gives the first picture back pixel for pixel, redo the second; the
// section's switch shows the unreshaped photograph and the reshaped one again; saved and
// opened again, the slider shows its value and the canvas the reshaped photograph.
TEST_F(ShapeEndToEnd, SliderReshapesTheMarkedUpPhotographUndoesSwitchesAndIsSaved)
{
    ASSERT_NO_FATAL_FAILURE(reach_shape_section());
    const OrvixVisionLib::VRect visible = main->inq_view_manager()->inq_visible_rect();
    EXPECT_LE(visible.inq_leftmost(), 0.5);
    EXPECT_GE(visible.inq_rightmost(), photo_width - 0.5);
    EXPECT_LE(std::min(visible.inq_topmost(), visible.inq_bottommost()), 0.5);
    EXPECT_GE(std::max(visible.inq_topmost(), visible.inq_bottommost()), photo_height - 0.5);

    QQuickItem* waist_slider = find_item(QStringLiteral("shape_slider_waist"));
    ASSERT_NE(waist_slider, nullptr);
    EXPECT_DOUBLE_EQ(waist_slider->property("value").toDouble(), 0.0);
    QUndoStack* stack = main->inq_undo_stack();
    const int steps_before = stack->index();
    const QImage before = right_canvas_picture();
    save_test_picture(before, "shape_e2e_before");

    ASSERT_NO_FATAL_FAILURE(drag_slider(waist_slider, 0.3));
    ASSERT_TRUE(settle_shape());
    const double moved = shape->inq_slider_value(QStringLiteral("waist"));
    EXPECT_GT(moved, 0.3);
    EXPECT_NEAR(waist_slider->property("value").toDouble(), moved, 1e-9);
    EXPECT_EQ(value_shown(), QStringLiteral("+%1 %").arg(std::lround(moved * 100)));
    EXPECT_EQ(stack->index(), steps_before + 1);
    const QImage after = right_canvas_picture();
    grab_stage("shape_e2e_slider_moved");
    save_test_picture(after, "shape_e2e_after");
    ASSERT_EQ(after.size(), before.size());

    const QRect waist = canvas_rect_of(waist_area);
    ASSERT_GT(waist.width() * waist.height(), 2000);
    for (const QRectF& wall : {left_wall, right_wall}) {
        const QRect far = canvas_rect_of(wall);
        ASSERT_GT(far.width() * far.height(), 2000);
        EXPECT_EQ(changed_fraction(before, after, far), 0.0);
    }
    EXPECT_GT(changed_fraction(before, after, waist), 0.02);
    // The dress reaches out on both sides at the waist; the forearms hanging beside it keep
    // their width all along (they may swing, never bend).
    const double scale = main->inq_right_canvas()->inq_canvas()->inq_transform().m11();
    const double tolerance = 1.0 + 1.5 / scale;
    const auto [waist_left, waist_right] = right_canvas_colour_run(before, *main, QPointF(240, 300), dress_colour);
    const auto [wider_left, wider_right] = right_canvas_colour_run(after, *main, QPointF(240, 300), dress_colour);
    EXPECT_GT(waist_left - wider_left, 3.0);
    EXPECT_GT(wider_right - waist_right, 3.0);
    for (const auto& [elbow, wrist, outwards] : {std::tuple{7, 8, -1}, std::tuple{4, 5, 1}})
        for (const double y : {300.0, 330.0, 355.0}) {
            SCOPED_TRACE("elbow " + std::to_string(elbow) + " at " + std::to_string(y));
            const QPointF e = figure_joints.at(elbow), w = figure_joints.at(wrist);
            const QPointF on_bone(e.x() + (w.x() - e.x()) * (y - e.y()) / (w.y() - e.y()), y);
            const auto [l0, r0] = right_canvas_colour_run(before, *main, on_bone, skin_colour);
            ASSERT_GT(r0 - l0, 20.0);
            QPointF found = on_bone;
            for (int dx = 1; dx <= 12 && right_canvas_colour_run(after, *main, found, skin_colour).first == found.x(); ++dx)
                found = on_bone + QPointF(outwards * dx, 0);
            const auto [l1, r1] = right_canvas_colour_run(after, *main, found, skin_colour);
            EXPECT_NEAR(r1 - l1, r0 - l0, tolerance);
        }

    // Undo and redo from the keyboard, the pointer over the canvas.
    point_at_wall();
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(settle_shape());
    EXPECT_EQ(stack->index(), steps_before);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), before), 0);
    EXPECT_DOUBLE_EQ(waist_slider->property("value").toDouble(), 0.0);
    EXPECT_EQ(value_shown(), QStringLiteral("0"));
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(settle_shape());
    EXPECT_EQ(stack->index(), steps_before + 1);
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), after), 0);
    EXPECT_NEAR(waist_slider->property("value").toDouble(), moved, 1e-9);

    // The section's switch: off shows the photograph unreshaped, on reshaped again.
    QQuickItem* section_switch = find_item(QStringLiteral("section_switch_shape"));
    ASSERT_NE(section_switch, nullptr);
    ASSERT_TRUE(section_switch->isVisible());
    click_item(section_switch);
    ASSERT_TRUE(settle_shape());
    EXPECT_FALSE(shape->inq_section_on());
    EXPECT_FALSE(section_switch->property("checked").toBool());
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), before), 0);
    grab_stage("shape_e2e_section_off");
    click_item(section_switch);
    ASSERT_TRUE(settle_shape());
    EXPECT_TRUE(shape->inq_section_on());
    EXPECT_TRUE(section_switch->property("checked").toBool());
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), after), 0);

    // Saved and opened again: the slider shows its value, the canvas, in the same view,
    // the reshaped photograph (the file keeps the people in single precision: the warp
    // may move an edge pixel by a level or two, never visibly).
    const OrvixVisionLib::VRect view = main->inq_view_manager()->inq_visible_rect();
    ASSERT_NO_FATAL_FAILURE(save_and_reopen(folder.filePath(QStringLiteral("reshaped.kzb"))));
    ASSERT_TRUE(wait_for_mode("EDIT_SHAPE"));
    shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(settle_shape());
    main->inq_view_manager()->set_view_rect(BOUNDS_FROM_OTHER, view);
    ASSERT_TRUE(settle_shape());
    EXPECT_NEAR(shape->inq_slider_value(QStringLiteral("waist")), moved, 1e-9);
    waist_slider = find_item(QStringLiteral("shape_slider_waist"));
    ASSERT_NE(waist_slider, nullptr);
    EXPECT_TRUE(waist_slider->isVisible());
    EXPECT_NEAR(waist_slider->property("value").toDouble(), moved, 1e-9);
    EXPECT_EQ(value_shown(), QStringLiteral("+%1 %").arg(std::lround(moved * 100)));
    const QImage reopened = right_canvas_picture();
    grab_stage("shape_e2e_reopened");
    ASSERT_EQ(reopened.size(), after.size());
    EXPECT_EQ(changed_fraction(reopened, after, reopened.rect()), 0.0);
    EXPECT_LE(max_channel_difference(reopened, after), 24);
    EXPECT_GT(changed_fraction(reopened, before, waist), 0.02);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}

// Keys in the shape section, also right after a slider was moved: C shows the body
// curves and S the skeleton, each only on and around the body and gone again at the
// second press; Return held shows the photograph as it came, unreshaped, and says so
// over the canvas; released, the reshaped photograph is back.
TEST_F(ShapeEndToEnd, KeysShowCurvesSkeletonAndTheUnreshapedPhotograph)
{
    ASSERT_NO_FATAL_FAILURE(reach_shape_section());
    const QImage unreshaped = right_canvas_picture();
    ASSERT_NO_FATAL_FAILURE(drag_slider(find_item(QStringLiteral("shape_slider_waist")), 0.3));
    ASSERT_TRUE(settle_shape());
    // The pointer still over the slider just moved: the keys reach the mode all the same.
    key_click(Qt::Key_S);
    EXPECT_TRUE(shape->inq_show_skeleton());
    key_click(Qt::Key_S);
    EXPECT_FALSE(shape->inq_show_skeleton());
    point_at_wall();
    const QImage plain = right_canvas_picture();
    const QRect waist = canvas_rect_of(waist_area);
    ASSERT_GT(changed_fraction(unreshaped, plain, waist), 0.02);

    const struct {
        Qt::Key key;
        const char* picture;
        bool (TorvaneModeEditShape::*shown)() const;
    } overlays[] = {{Qt::Key_C, "shape_e2e_curves", &TorvaneModeEditShape::inq_show_curves},
                    {Qt::Key_S, "shape_e2e_skeleton", &TorvaneModeEditShape::inq_show_skeleton}};
    for (const auto& o : overlays) {
        SCOPED_TRACE(o.picture);
        EXPECT_FALSE((shape->*o.shown)());
        key_click(o.key);
        EXPECT_TRUE((shape->*o.shown)());
        const QImage shown = right_canvas_picture();
        grab_stage(o.picture);
        // Drawn over the figure (between the shoulders and the knees), not on the wall.
        const QRect body = canvas_rect_of(QRectF(100, 150, 280, 350));
        EXPECT_GT(changed_fraction(plain, shown, body), 0.003);
        for (const QRectF& wall : {left_wall, right_wall})
            EXPECT_EQ(changed_fraction(plain, shown, canvas_rect_of(wall)), 0.0);
        if (o.key == Qt::Key_S) {
            // The joints in proportion to the person, as the markup drew them: an elbow's
            // ring no more than half the height of the face box on screen.
            const double scale = main->inq_right_canvas()->inq_canvas()->inq_transform().m11();
            const double face = main->inq_session()->inq_current_target_body_model()->inq_face()->inq_face_rect().height;
            const double ring = 2.0 * shape->inq_skeleton_edit_draw()->inq_full_radius(7);
            EXPECT_GT(ring, 0.1 * face * scale);
            EXPECT_LT(ring, 0.5 * face * scale);
        }
        key_click(o.key);
        EXPECT_FALSE((shape->*o.shown)());
        EXPECT_EQ(max_channel_difference(right_canvas_picture(), plain), 0);
    }

    QQuickItem* badge = item("unenhanced_badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isVisible());
    QTest::keyPress(window, Qt::Key_Return);
    QTest::qWaitFor([&] { return !shape->inq_own_display_update() && badge->isVisible(); }, 10000);
    EXPECT_FALSE(shape->inq_own_display_update());
    EXPECT_TRUE(badge->isVisible());
    const QImage held = right_canvas_picture();
    grab_stage("shape_e2e_return_held");
    // The photograph drawn straight, not through the warp: the same up to resampling
    // (below the note at the top).
    const QRect whole = canvas_rect_of(QRectF(0, 50, photo_width, photo_height - 50));
    EXPECT_LT(changed_fraction(held, unreshaped, whole), 0.002);
    EXPECT_GT(changed_fraction(held, plain, waist), 0.02);
    QTest::keyRelease(window, Qt::Key_Return);
    QTest::qWaitFor([&] { return shape->inq_own_display_update() && !badge->isVisible(); }, 10000);
    EXPECT_TRUE(shape->inq_own_display_update());
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(max_channel_difference(right_canvas_picture(), plain), 0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
