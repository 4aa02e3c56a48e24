// The constraint section reached the way a user reaches it: a drawn photograph marked up
// by hand in the real main window (the walk of MarkupWalkTestSupport.h), the markup
// finished into the shape section, then the constraint section opened from its header in
// the control column. A patch painted with the mouse on the left picture over the dress's
// edge beside the waist holds those pixels while the waist slider reshapes the body, which
// moves them without it; undo takes the patch away. Runs on any Qt platform; the build
// also runs it on an X server of its own (Xvfb).
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VConstrainedWarpRegionBase.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VLineConstraintBuilder.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"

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

// A dark door frame on the wall beside the figure's left side: a vertical bar of the
// photograph, x from frame_left to frame_left + 4, over the rows frame_rows.
constexpr double frame_left = 398;
const std::pair<int, int> frame_rows(60, 620);

QImage figure_with_door_frame()
{
    QImage image = drawn_figure();
    QPainter p(&image);
    p.fillRect(QRectF(frame_left, frame_rows.first, 4, frame_rows.second - frame_rows.first), QColor(40, 36, 34));
    return image;
}

// How far the door frame the right canvas shows strays from a straight line, in
// photograph pixels: per canvas row the dark bar's centre (darkness-weighted over a band
// around it), a least-squares line through the centres, the largest distance from it.
double door_frame_bend(const QImage& picture, const TorvaneMain& main)
{
    const QTransform t = main.inq_right_canvas()->inq_canvas()->inq_transform();
    const double scale = std::hypot(t.m11(), t.m12());
    const QPointF top = t.map(QPointF(frame_left + 2, frame_rows.first + 20));
    const QPointF bottom = t.map(QPointF(frame_left + 2, frame_rows.second - 20));
    const int half_band = int(std::ceil(14 * scale));
    std::vector<std::pair<double, double>> centres;
    for (int y = int(std::ceil(top.y())); y <= int(bottom.y()); ++y) {
        if (y < 0 || y >= picture.height())
            continue;
        double weight = 0, sum = 0;
        for (int x = int(top.x()) - half_band; x <= int(top.x()) + half_band; ++x) {
            if (x < 0 || x >= picture.width())
                continue;
            const double darkness = std::max(0, 110 - qGray(picture.pixel(x, y)));
            weight += darkness;
            sum += darkness * x;
        }
        if (weight > 0)
            centres.emplace_back(y, sum / weight);
    }
    if (centres.size() < 20)
        return 1e9;
    double my = 0, mx = 0;
    for (const auto& [y, x] : centres) {
        my += y;
        mx += x;
    }
    my /= double(centres.size());
    mx /= double(centres.size());
    double syy = 0, syx = 0;
    for (const auto& [y, x] : centres) {
        syy += (y - my) * (y - my);
        syx += (y - my) * (x - mx);
    }
    const double slope = syx / syy;
    double worst = 0;
    for (const auto& [y, x] : centres)
        worst = std::max(worst, std::abs(x - (mx + slope * (y - my))));
    return worst / scale;
}

class ConstraintEndToEnd : public MarkupWindowFixture
{
protected:
    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    // Opens an editing section by a click on its header, as a user does.
    void open_section(const char* handle, const char* mode)
    {
        ASSERT_NO_FATAL_FAILURE(click_section_header(handle, mode));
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

// The automatic straight lines of the constraint section: the door frame beside the
// figure bends while the hips slider widens the body; with the section's "automatic
// straight lines" slider pulled up (a click on its right end) it becomes an automatic
// region and stays straight, also when the slider reshapes further; the regions, the
// groups and the slider's setting survive save and reopen; the slider down to off takes
// the regions away and the frame bends again.
TEST_F(ConstraintEndToEnd, AutomaticStraightLinesKeepTheDoorFrameStraight)
{
    MarkupFigure figure = drawn_figure_markup();
    figure.photograph = figure_with_door_frame();
    MarkupWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk, figure));
    ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape());
    ASSERT_NO_FATAL_FAILURE(open_section("constraints", "EDIT_CONSTRAINTS"));
    settle_constraints();
    TorvaneConstrainedWarpingInterface* cwi = constraints()->inq_constrained_warping_interface();
    const auto regions = [&] { return cwi->inq_constraint_manager_interface(); };
    ASSERT_NE(regions(), nullptr);
    // The constraint markup found the frame among the photograph's lines.
    const auto& lines = regions()->inq_detected_lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const OrvixVisionLib::VLineSegment2D& l) {
        return std::abs(l.inq_point_1().x - (frame_left + 2)) < 6 && std::abs(l.inq_point_2().x - (frame_left + 2)) < 6 &&
               std::abs(l.inq_point_1().y - l.inq_point_2().y) > 300;
    })) << lines.size() << " lines";
    const double straight = door_frame_bend(right_canvas_picture(window), *main);
    EXPECT_LT(straight, 0.75);

    const auto reshape = [&](double amount) {
        ASSERT_NO_FATAL_FAILURE(open_section("shape", "EDIT_SHAPE"));
        auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_main_mode());
        ASSERT_NE(shape, nullptr);
        shape->move_slider(QStringLiteral("hips"), amount);
        shape->update_targets_now();
        ASSERT_NO_FATAL_FAILURE(open_section("constraints", "EDIT_CONSTRAINTS"));
        settle_constraints();
    };
    ASSERT_NO_FATAL_FAILURE(reshape(0.5));
    const double bent = door_frame_bend(right_canvas_picture(window), *main);
    grab_stage("constraints_lines_bent");
    EXPECT_GT(bent, 0.9);
    EXPECT_EQ(cwi->inq_regions_model()->inq_count(), 0);

    // The slider: enabled, at the builder's own threshold, pulled to its right end.
    QQuickItem* slider = find_item(QStringLiteral("constraints_line_threshold"));
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.0);
    QQuickItem* column = slider->parentItem();
    while (column != nullptr && !column->inherits("QQuickFlickable"))
        column = column->parentItem();
    ASSERT_NE(column, nullptr);
    QQuickItem* content = column->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    column->setProperty("contentY", std::max(0.0, slider->mapToItem(content, QPointF(0, 0)).y() - 200));
    ASSERT_TRUE(wait_for_control_column_at_rest(window));
    click_at(slider->mapToScene(QPointF(slider->width() - 2, slider->height() / 2)).toPoint());
    settle_constraints();
    EXPECT_GT(slider->property("value").toDouble(), 0.95);
    EXPECT_GT(cwi->inq_line_threshold_position(), 0.95);
    const auto automatic_count = [&] {
        int n = 0;
        for (const auto& region : regions()->inq_warp_constraint_manager()->inq_constraints())
            n += region && region->inq_region_type() != 2 && !region->is_user_made();
        return n;
    };
    ASSERT_GE(automatic_count(), 1);
    // No automatic line lies on the person: the figure's own straight outlines are left
    // to the warp (lines of the wall and the frame are held).
    const OrvixVisionLib::VContourVec body = main->inq_session()->inq_project()->inq_body_model(0)->inq_region_contours();
    int held_lines = 0;
    for (const auto& region : regions()->inq_warp_constraint_manager()->inq_constraints())
        if (region && region->inq_region_type() != 2 && !region->is_user_made())
            for (const OrvixVisionLib::VLineSegment2D& s : region->inq_line_segments()) {
                ++held_lines;
                const OrvixVisionLib::VPoint2D middle = s.inq_mid_point();
                for (int c = 0; c < body.size(); ++c)
                    if (body[c].is_closed() && body[c].size() > 2)
                        EXPECT_GT(body[c].inq_dist_to_point(middle, false), 0.0)
                            << middle.x << " " << middle.y << " in body region " << c;
            }
    EXPECT_GE(held_lines, 1);
    const std::size_t groups = regions()->inq_line_builder().inq_constrained_groups().size();
    EXPECT_GE(groups, 1u);
    grab_stage("constraints_lines_held");
    EXPECT_LT(door_frame_bend(right_canvas_picture(window), *main), 0.75);
    EXPECT_TRUE(main->inq_session()->inq_modified());

    // The setting is one undo step: undone, the automatic regions and the groups go, the
    // slider is off and the frame bends; redone, all of it comes back.
    QUndoStack* stack = main->inq_undo_stack();
    const int steps = stack->index();
    const int held = automatic_count();
    window->requestActivate();
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    settle_constraints();
    EXPECT_EQ(stack->index(), steps - 1);
    EXPECT_EQ(automatic_count(), 0);
    EXPECT_TRUE(regions()->inq_line_builder().inq_constrained_groups().empty());
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.0);
    EXPECT_GT(door_frame_bend(right_canvas_picture(window), *main), 0.9);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle_constraints();
    EXPECT_EQ(stack->index(), steps);
    EXPECT_EQ(automatic_count(), held);
    EXPECT_EQ(regions()->inq_line_builder().inq_constrained_groups().size(), groups);
    EXPECT_GT(slider->property("value").toDouble(), 0.95);
    EXPECT_LT(door_frame_bend(right_canvas_picture(window), *main), 0.75);

    // Further reshaping keeps it straight.
    ASSERT_NO_FATAL_FAILURE(reshape(0.7));
    EXPECT_LT(door_frame_bend(right_canvas_picture(window), *main), 0.75);

    // Off: no automatic region is left and the frame bends with the body again.
    const auto slide_to = [&](double x) {
        column->setProperty("contentY", std::max(0.0, slider->mapToItem(content, QPointF(0, 0)).y() - 200));
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
        click_at(slider->mapToScene(QPointF(x, slider->height() / 2)).toPoint());
        settle_constraints();
    };
    ASSERT_NO_FATAL_FAILURE(slide_to(1));
    EXPECT_EQ(slider->property("value").toDouble(), 0.0);
    EXPECT_EQ(automatic_count(), 0);
    EXPECT_GT(door_frame_bend(right_canvas_picture(window), *main), 0.9);

    // On again, saved and opened again: the automatic regions are back, the frame straight.
    ASSERT_NO_FATAL_FAILURE(slide_to(slider->width() - 2));
    const int count = automatic_count();
    EXPECT_GE(count, 1);
    const std::size_t groups_on = regions()->inq_line_builder().inq_constrained_groups().size();
    const std::size_t candidates_on = regions()->inq_line_builder().inq_candidate_lines().size();
    const double position_on = cwi->inq_line_threshold_position();
    EXPECT_LT(door_frame_bend(right_canvas_picture(window), *main), 0.75);
    ASSERT_NO_FATAL_FAILURE(save_and_reopen(folder.filePath(QStringLiteral("lines.kzb"))));
    ASSERT_NO_FATAL_FAILURE(open_section("constraints", "EDIT_CONSTRAINTS"));
    settle_constraints();
    ASSERT_NE(regions(), nullptr);
    EXPECT_EQ(automatic_count(), count);
    grab_stage("constraints_lines_reopened");
    EXPECT_LT(door_frame_bend(right_canvas_picture(window), *main), 0.75);
    // The groups, the candidates and the setting came back with them.
    cwi = constraints()->inq_constrained_warping_interface();
    EXPECT_EQ(regions()->inq_line_builder().inq_constrained_groups().size(), groups_on);
    EXPECT_EQ(regions()->inq_line_builder().inq_candidate_lines().size(), candidates_on);
    EXPECT_NEAR(cwi->inq_line_threshold_position(), position_on, 1e-6);
    slider = find_item(QStringLiteral("constraints_line_threshold"));
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->property("value").toDouble(), position_on, 1e-6);
    if (!slider->isVisible()) {
        // The project reopened in this section, whose header click then folded it: a
        // second click unfolds it.
        QQuickItem* section = find_item(QStringLiteral("section_constraints"));
        ASSERT_NE(section, nullptr);
        click_at(section->mapToScene(QPointF(60, 17)).toPoint());
        settle_constraints();
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
    }
    ASSERT_TRUE(slider->isVisible());
    column = slider->parentItem();
    while (column != nullptr && !column->inherits("QQuickFlickable"))
        column = column->parentItem();
    ASSERT_NE(column, nullptr);
    content = column->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    // Off takes the reopened automatic regions away: the frame bends again.
    ASSERT_NO_FATAL_FAILURE(slide_to(1));
    EXPECT_EQ(slider->property("value").toDouble(), 0.0);
    EXPECT_EQ(automatic_count(), 0);
    grab_stage("constraints_lines_reopened_off");
    EXPECT_GT(door_frame_bend(right_canvas_picture(window), *main), 0.9);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
