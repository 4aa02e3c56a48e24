// The constraint section reached the way a user reaches it: a drawn photograph marked up
// by hand in the real main window (the walk of MarkupWalkTestSupport.h), the markup
// finished into the shape section, then the constraint section opened from its header in
// the control column. A patch painted with the mouse on the left picture over the dress's
// edge beside the waist holds those pixels while the waist slider reshapes the body, which
// moves them without it; undo takes the patch away. Runs on any Qt platform; the build
// also runs it on an X server of its own (xvfb-run).
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"

#include "AuthoringTools/Torvane/Constraints/ConstrainedRegionsModel.h"
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"
#include "AuthoringTools/Torvane/Constraints/TorvaneConstrainedWarpingInterface.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditConstraints.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QRect>
#include <QTest>
#include <QUndoStack>

namespace {

// The dress's right edge at the waist, with the wall beside it.
const QRectF waist_edge(284, 248, 26, 44);

class ConstraintEndToEnd : public MarkupWindowFixture
{
protected:
    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    // Opens an editing section by a click on its header, as a user does.
    void open_section(const char* handle, const char* mode)
    {
        QQuickItem* section = find_item(QStringLiteral("section_") + QLatin1String(handle));
        ASSERT_NE(section, nullptr) << handle;
        // The control column scrolled to the section's header first.
        QQuickItem* column = section->parentItem();
        while (column != nullptr && !column->inherits("QQuickFlickable"))
            column = column->parentItem();
        ASSERT_NE(column, nullptr);
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        column->setProperty("contentY", section->y());
        click_at(section->mapToScene(QPointF(60, 17)).toPoint());
        ASSERT_TRUE(wait_for_mode(mode)) << mode;
        // A view off half pixels, the same after every visit.
        main->inq_view_manager()->set_view_rect(BOUNDS_FROM_OTHER,
                                                OrvixVisionLib::VRect(OrvixVisionLib::VPoint2D(240.3, 320.3), 480, 640, 0));
        ASSERT_TRUE(settle());
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
    }

    TorvaneModeEditConstraints* constraints() const
    {
        return qobject_cast<TorvaneModeEditConstraints*>(main->inq_mode_by_name(QStringLiteral("EDIT_CONSTRAINTS")));
    }
    // Until no redraw of the right canvas waits and the window has painted it.
    void settle_constraints()
    {
        ASSERT_TRUE(settle());
        ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    }

    QPoint left_point(const QPointF& image) const
    {
        const QPointF widget = main->inq_left_canvas()->inq_canvas()->inq_transform().map(image);
        return main->inq_left_canvas()->mapToScene(widget).toPoint();
    }
    // Paints over the image rectangle on the left picture in horizontal strokes.
    void paint_over(const QRectF& area, double step)
    {
        for (double y = area.top(); y <= area.bottom(); y += step) {
            QTest::mouseMove(window, left_point(QPointF(area.left(), y)));
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, left_point(QPointF(area.left(), y)));
            for (int i = 1; i <= 6; ++i)
                QTest::mouseMove(window, left_point(QPointF(area.left() + area.width() * i / 6, y)));
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, left_point(QPointF(area.right(), y)));
        }
    }
};

} // namespace

TEST_F(ConstraintEndToEnd, PatchPaintedAfterTheMarkupHoldsItsPixels)
{
    MarkupWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk));
    ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape());
    ASSERT_NO_FATAL_FAILURE(open_section("constraints", "EDIT_CONSTRAINTS"));
    settle_constraints();
    const QImage unshaped = right_canvas_picture(window);
    grab_stage("constraints_e2e_opened");

    ASSERT_NO_FATAL_FAILURE(open_section("shape", "EDIT_SHAPE"));
    auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
    ASSERT_NE(shape, nullptr);
    shape->move_slider(QStringLiteral("waist"), 0.8);
    shape->update_targets_now();
    ASSERT_NO_FATAL_FAILURE(open_section("constraints", "EDIT_CONSTRAINTS"));
    settle_constraints();
    const QImage reshaped = right_canvas_picture(window);
    ASSERT_EQ(reshaped.size(), unshaped.size());
    const QRect held = right_canvas_rect_of(window, *main, waist_edge);
    ASSERT_GT(held.width() * held.height(), 200);
    EXPECT_GT(changed_fraction(unshaped, reshaped, held), 0.05);

    TorvaneConstrainedWarpingInterface* cwi = constraints()->inq_constrained_warping_interface();
    cwi->inq_config()->set_brush_size(0.2);
    QUndoStack* stack = main->inq_undo_stack();
    // Seven strokes: the stack keeps ten steps, the first stroke's among them.
    paint_over(waist_edge.adjusted(-14, -14, 14, 14), 12);
    settle_constraints();
    ASSERT_EQ(cwi->inq_regions_model()->inq_count(), 1);
    const QImage painted = right_canvas_picture(window);
    grab_stage("constraints_e2e_painted");
    EXPECT_LE(max_channel_difference(unshaped.copy(held), painted.copy(held)), 1);

    for (int stroke = 0; stroke < 7 && stack->canUndo(); ++stroke)
        main->undo();
    settle_constraints();
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 0);
    // The photograph's part of the canvas (a tool tip of the control column may reach over
    // the canvas's edge on an X server).
    const QRect photograph = right_canvas_rect_of(window, *main, QRectF(0, 0, photo_width, photo_height));
    EXPECT_EQ(max_channel_difference(right_canvas_picture(window).copy(photograph), reshaped.copy(photograph)), 0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
