// The shape tools' bulge buster on a figure drawn with a bulge on its hip and marked up
// by hand through the real window: the estimate finds the drawn edge around the bulge,
// the preview shows that outline under the pointer, and a press held until the preview
// has carried it to its target applies the command, which changes the picture at the
// bulge and undoes.
#include "AuthoringTools/Torvane/tests/MarkupWalkTestSupport.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Draw/TorvaneDrawBulgeBusterPreview.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditTools.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTest>
#include <QUndoStack>

#include <cmath>

namespace {

// A small bump on the dress's right side below the waist, where the drawn dress's edge
// runs from (290, 300) to (320, 440) (x = 300.7 at y = 350): the photograph's edge leaves
// the smooth outline there by 5 pixels over 18 rows, well within the band the search
// looks at (twice the outline's point spacing of about 7 pixels: up to 7 pixels on
// either side of an outline that lies on the dress's edge).
const QPointF bump_centre(300.7, 350);
constexpr double bump_rx = 5;
constexpr double bump_ry = 9;
// The bump's outermost point.
const OrvixVisionLib::VPoint2D bump_tip(300.7 + bump_rx, 350);

QImage figure_with_bulge()
{
    QImage image = drawn_figure();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(dress_colour);
    p.drawEllipse(bump_centre, bump_rx, bump_ry);
    return image;
}

class BulgeEndToEnd : public MarkupWindowFixture
{
protected:
    QQuickItem* find_item(const QString& name) const { return find_window_item(window, name); }

    // Opens an editing section by a click on its header, as a user does.
    void open_section(const char* handle, const char* mode)
    {
        ASSERT_NO_FATAL_FAILURE(click_section_header(handle, mode));
        ASSERT_TRUE(settle());
        ASSERT_TRUE(wait_for_control_column_at_rest(window));
    }

    // A photograph point on the right canvas, in window coordinates.
    QPoint right_point(const OrvixVisionLib::VPoint2D& image) const
    {
        const QPointF widget = main->inq_right_canvas()->inq_canvas()->inq_transform().map(QPointF(image.x, image.y));
        return main->inq_right_canvas()->mapToScene(widget).toPoint();
    }
};

} // namespace

TEST_F(BulgeEndToEnd, BulgeBusterFindsADrawnBulgeAndItsCommandUndoes)
{
    MarkupFigure figure = drawn_figure_markup();
    figure.photograph = figure_with_bulge();
    MarkupWalk walk;
    ASSERT_NO_FATAL_FAILURE(walk_markup_to_finish(walk, figure));
    ASSERT_NO_FATAL_FAILURE(finish_markup_into_shape());
    ASSERT_NO_FATAL_FAILURE(open_section("shape_tools", "EDIT_TOOLS"));
    auto* tools = qobject_cast<TorvaneModeEditTools*>(main->inq_main_mode());
    ASSERT_NE(tools, nullptr);

    // The estimate: one edge contour per outline contour of the person, and the edge it
    // found runs over the bump's outermost part.
    BodySculpting::BodyModelProject* project = main->inq_session()->inq_project();
    const BodySculpting::BodyModel* person = project->inq_body_model(0);
    BodySculpting::BodyModel* target = project->inq_target_body_model(0);
    ASSERT_TRUE(target->has_contours());
    const BodySculpting::BodyContours& record = target->inq_contours();
    EXPECT_EQ(record.inq_no_contours(), person->inq_side_contours(nullptr).size());
    // The distance from the tip to the nearest estimated edge polyline.
    double nearest = 1e9;
    for (const BodySculpting::BulgeContourRef& ref : record.inq_contour_refs())
        for (int k = 0; k + 1 < ref.estimated->size(); ++k)
            nearest = std::min(nearest, OrvixVisionLib::VLineSegment2D(ref.estimated->inq_point(static_cast<unsigned>(k)),
                                                                       ref.estimated->inq_point(static_cast<unsigned>(k + 1)))
                                            .inq_dist_to_point(bump_tip, false, false));
    EXPECT_LT(nearest, 3.5);

    // The bulge buster, chosen by its button, says nothing is missing.
    QQuickItem* group = find_item(QStringLiteral("tools_brush_group"));
    ASSERT_NE(group, nullptr);
    QQuickItem* button = find_window_item(window, QStringLiteral("ButtonBulgeBuster"), group);
    ASSERT_NE(button, nullptr);
    click_at(button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(settle());
    ASSERT_EQ(tools->inq_current_tool(), TorvaneModeEditTools::bulge_buster_tool);
    QQuickItem* note = find_item(QStringLiteral("tools_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    // The picture as it is, with the pointer away from the person.
    QTest::mouseMove(window, right_point(OrvixVisionLib::VPoint2D(40, 40)));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    const QImage before = right_canvas_picture(window);

    // The pointer over the bump: the preview shows the estimated outline there.
    const QPoint at = right_point(OrvixVisionLib::VPoint2D(bump_tip.x - 2, bump_tip.y));
    QTest::mouseMove(window, at);
    TorvaneDrawBulgeBusterPreview* preview = tools->inq_bulge_buster_preview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->inq_centre().valid; }, 30000));
    EXPECT_GT(preview->inq_current_contour().size(), 3);
    // The preview's outline keeps moving while the pointer is over the bump, so the window
    // never comes to rest here: the grab shows one of its frames.
    save_test_picture(grab_window_picture(window), "bulge_preview");

    // Pressed until the preview has carried the outline to its target, then released:
    // one undo step that changes the picture at the bump.
    QUndoStack* stack = main->inq_undo_stack();
    const int steps = stack->index();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->inq_progress() >= 1.0; }, 10000));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->index() >= steps + 1; }, 10000));
    EXPECT_EQ(stack->index(), steps + 1);
    // The pointer away, so that only the picture is compared.
    QTest::mouseMove(window, right_point(OrvixVisionLib::VPoint2D(40, 40)));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    grab_stage("bulge_applied");
    const QImage applied = right_canvas_picture(window);
    const QPoint tip = right_point(bump_tip) - main->inq_right_canvas()->mapToScene(QPointF(0, 0)).toPoint();
    const QRect around(tip - QPoint(20, 40), QSize(40, 80));
    // The largest grey change in the rectangle around the bump, and how many pixels
    // changed by more than 10 grey levels.
    const auto compare = [&](const QImage& a, const QImage& b, int& changed) {
        int largest = 0;
        changed = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                if (a.rect().contains(x, y) && b.rect().contains(x, y)) {
                    const int d = std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
                    largest = std::max(largest, d);
                    changed += d > 10 ? 1 : 0;
                }
        return largest;
    };
    int changed = 0;
    EXPECT_GT(compare(applied, before, changed), 15);
    EXPECT_GE(changed, 4) << "pixels of the bump changed";

    // Undone: the picture as before.
    window->requestActivate();
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(wait_for_window_at_rest(window, main.get()));
    EXPECT_EQ(stack->index(), steps);
    grab_stage("bulge_undone");
    EXPECT_LE(compare(right_canvas_picture(window), before, changed), 2);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(qml_warnings.isEmpty()) << qml_warnings.join(QLatin1Char('\n')).toStdString();
}
